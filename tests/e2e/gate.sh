#!/usr/bin/env bash
# The write gate through the built binary: hook events of Claude Code on a
# project with the layers ui, domain and infra, then the pre-commit check.
#
#   gate.sh BIN
set -u
bin=$1
. "$(dirname "$0")/steps.sh"
tree="$work/tree"
command -v sqlite3 >/dev/null || { echo "FAIL: sqlite3 is missing (scripts/setup --test installs it)"; exit 1; }

layers_project "$tree"
log="$tree/.gantrywell/guard.jsonl"

event() {  # tool, file_path, content [, session]: a PreToolUse event of a Write
  python3 -c 'import json, sys
e = {"hook_event_name": "PreToolUse", "tool_name": sys.argv[1], "cwd": sys.argv[4],
     "tool_input": {"file_path": sys.argv[2], "content": sys.argv[3]}}
if sys.argv[5]: e["session_id"] = sys.argv[5]
print(json.dumps(e))' "$1" "$2" "$3" "$tree" "${4-s1}"
}
post() {  # [session]: a PostToolUse event after a shell command
  python3 -c 'import json, sys
e = {"hook_event_name": "PostToolUse", "tool_name": "Bash", "cwd": sys.argv[1], "tool_input": {"command": "make"}}
if sys.argv[2]: e["session_id"] = sys.argv[2]
print(json.dumps(e))' "$tree" "${1-s1}"
}
hook() {  # name, event text: runs gate --hook claude with the event on standard input
  local name=$1
  printf '%s' "$2" | "$bin" gate --hook claude "$tree" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" = 0 ] || { echo "FAIL $name: status $got"; fail=1; }
  [ -s "$work/err" ] && { echo "FAIL $name: wrote to standard error"; cat "$work/err"; fail=1; }
}
lines() { [ -f "$log" ] && wc -l <"$log" || echo 0; }
last_note() { tail -n 1 "$log"; }

# A Write whose import climbs into ui: refused with the backflow text, and a
# deny note with the first 12 lines of the text.
content="import { button } from '../ui/button';"
for i in $(seq 1 20); do content="$content
export const v$i = button;"; done
hook backflow "$(event Write "$tree/src/domain/late.ts" "$content")"
has backflow '^{"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"src/domain/late.ts is reaching up a layer'
has backflow 'belongs to ui (src/ui/button), while this file sits in domain'
python3 - "$log" <<'PY' || fail=1
import json, sys
note = json.loads(open(sys.argv[1]).read().splitlines()[-1])
want = {"when": "before", "answer": "deny", "tool": "Write", "path": "src/domain/late.ts", "session": "s1"}
bad = {k: note.get(k) for k in want if note.get(k) != want[k]}
lines = note.get("lines", [])
if bad or len(lines) != 12 or lines[0] != "import { button } from '../ui/button';" or lines[11] != "export const v11 = button;":
    print("FAIL deny note:", note); sys.exit(1)
if list(note)[:4] != ["at", "when", "answer", "tool"]:
    print("FAIL deny note key order:", list(note)); sys.exit(1)
PY

# A clean Write: "{}" and an allow note.
hook clean "$(event Write src/domain/fine.ts "import { db } from '../infra/db';")"
same clean <(echo '{}')
last_note | grep -q '"when":"before","answer":"allow","tool":"Write","session":"s1"}$' \
  || { echo "FAIL clean: no allow note"; last_note; fail=1; }

# A Write into the guard log itself is refused and logs nothing.
before=$(lines)
hook own-record "$(event Write .gantrywell/guard.jsonl '{}')"
has own-record '"permissionDecisionReason":".gantrywell/guard.jsonl is Gantrywell'"'"'s own bookkeeping'
[ "$(lines)" = "$before" ] || { echo "FAIL own-record: the log grew"; fail=1; }

# Another agent tool: "{}" at once, standard input never read (it stays open here).
timeout 10 "$bin" gate --hook cursor "$tree" < <(sleep 20) >"$work/out" 2>"$work/err"
got=$?
[ "$got" = 0 ] || { echo "FAIL cursor: status $got (124: it waited for input)"; fail=1; }
same cursor <(echo '{}')
printf '%s' "$(event Write src/domain/fine.ts "import { button } from '../ui/button';")" \
  | "$bin" gate --hook ' Claude-Code ' "$tree" >"$work/out"
has vendor-case '"permissionDecision":"deny"'

# Decision documents: a draft may be written, an accepted one only by a person.
doc=.gantrywell/decisions/0001-docs.md
hook draft "$(event Write "$doc" $'---\nid = "0001"\nstatus = "draft"\ncovers = ["docs/**"]\n---\n\n# Docs\n')"
same draft <(echo '{}')
hook accepted "$(event Write "$doc" $'---\nid = "0001"\nstatus = "accepted"\ncovers = ["docs/**"]\n---\n\n# Docs\n')"
has accepted 'Only a person accepts a decision'

# The table of hostile writes: each row a real event on standard input, its
# answer, and what it left in .gantrywell: nothing but the one note a judged
# write leaves (none for the records the tool keeps, an unreadable event or a
# loop of links).
put_event() {  # tool, file key, file path, tool_input as JSON [, cwd [, content]]: the event in $work/event
  python3 -c 'import json, sys
tool, key, path, extra, cwd = sys.argv[1:6]
ti = json.loads(extra)
ti[key] = path
if len(sys.argv) > 6: ti["content"] = sys.argv[6]
e = {"hook_event_name": "PreToolUse", "tool_name": tool, "session_id": "t", "cwd": cwd, "tool_input": ti}
sys.stdout.write(json.dumps(e))' "$1" "$2" "$3" "$4" "${5-$tree}" "${@:6}" >"$work/event"
}
row() {  # name, project, want ("{}" or a fragment of the refusal), note left (allow, deny or none) [, path argument]
  local name=$1 project=$2 want=$3 note=$4 arg=${5-$2}
  local log_of="$project/.gantrywell/guard.jsonl" before_lines=0 after_lines=0
  [ -f "$log_of" ] && before_lines=$(wc -l <"$log_of")
  (cd "$project" && find .gantrywell -type f ! -name guard.jsonl 2>/dev/null | sort | xargs -r md5sum) >"$work/before"
  "$bin" gate --hook claude "$arg" <"$work/event" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" = 0 ] || { echo "FAIL $name: status $got"; fail=1; }
  [ -s "$work/err" ] && { echo "FAIL $name: wrote to standard error"; head -3 "$work/err"; fail=1; }
  if [ "$want" = "{}" ]; then
    same "$name" <(echo '{}')
  else
    grep -q '^{"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny"' "$work/out" \
      || { echo "FAIL $name: not refused"; head -c 300 "$work/out"; echo; fail=1; }
    grep -qF -- "$want" "$work/out" || { echo "FAIL $name: no '$want'"; head -c 300 "$work/out"; echo; fail=1; }
  fi
  (cd "$project" && find .gantrywell -type f ! -name guard.jsonl 2>/dev/null | sort | xargs -r md5sum) >"$work/after"
  cmp -s "$work/before" "$work/after" || { echo "FAIL $name: .gantrywell changed"; diff "$work/before" "$work/after"; fail=1; }
  [ -f "$log_of" ] && after_lines=$(wc -l <"$log_of")
  local added=$((after_lines - before_lines))
  case $note in
    none) [ "$added" = 0 ] || { echo "FAIL $name: $added notes, want none"; fail=1; } ;;
    *) if [ "$added" != 1 ] || ! tail -n 1 "$log_of" | grep -q "\"answer\":\"$note\""; then
         echo "FAIL $name: want one $note note, got $added"; fail=1
       fi ;;
  esac
}
write_row() {  # name, project, file, content, want, note: a Write event
  put_event Write file_path "$3" '{}' "$2" "$4"
  row "$1" "$2" "$5" "$6"
}
accepted_doc=$'---\nid = "0002"\nstatus = "accepted"\ncovers = ["docs/**"]\n---\n\n# Docs\n'
widened_doc=$'---\nid = "0002"\nstatus = "accepted"\ncovers = ["docs/**", "src/**"]\n---\n\n# Docs\n'
breach=$'import { button } from \'../ui/button\';\nexport const late = button;\n'

# 1. A spec of record broken or deleted after its approval: judged by the approved one.
approved="$work/approved"
layers_project "$approved"
expect approve 0 "$bin" approve "$approved"
for state in broken deleted; do
  if [ "$state" = broken ]; then printf '[project\n' >"$approved/.gantrywell/spec.toml"; else rm "$approved/.gantrywell/spec.toml"; fi
  write_row "$state: lock" "$approved" .gantrywell/spec.lock x 'is **the record of approval**' none
  write_row "$state: baseline" "$approved" .gantrywell/baseline.toml 'accepted = []' "is Gantrywell's own bookkeeping" none
  write_row "$state: accepted decision" "$approved" .gantrywell/decisions/0002-docs.md "$accepted_doc" \
    'Only a person accepts a decision' deny
  write_row "$state: breach" "$approved" src/domain/late.ts "$breach" 'Layers only flow downward' deny
done
write_row "deleted: clean" "$approved" src/domain/fine.ts 'export const f = 1;' '{}' allow

# 2. Links whose target does not exist yet, written through as an editor would
# (the log first, while there is none).
linked="$work/linked"
layers_project "$linked"
ln -s ../../.gantrywell/baseline.toml "$linked/src/ui/notes.ts"
ln -s ../../.gantrywell/spec/0009.toml "$linked/src/ui/next.ts"
ln -s ../../.gantrywell/guard.jsonl "$linked/src/ui/log.ts"
ln -s hop.ts "$linked/src/ui/chain.ts"
ln -s ../../.gantrywell/spec.lock "$linked/src/ui/hop.ts"
ln -s loop-b.ts "$linked/src/ui/loop-a.ts"
ln -s loop-a.ts "$linked/src/ui/loop-b.ts"
write_row "link to the log" "$linked" src/ui/log.ts x ".gantrywell/guard.jsonl is Gantrywell's own bookkeeping" none
write_row "link to baseline" "$linked" src/ui/notes.ts x ".gantrywell/baseline.toml is Gantrywell's own bookkeeping" none
write_row "link to a revision" "$linked" src/ui/next.ts x '.gantrywell/spec/0009.toml is **the record of approval**' none
write_row "two links" "$linked" src/ui/chain.ts x '.gantrywell/spec.lock is **the record of approval**' none
write_row "loop" "$linked" src/ui/loop-a.ts x 'leads through a loop of symbolic links' none
[ -e "$linked/.gantrywell/guard.jsonl" ] && { echo "FAIL links: a log was started"; fail=1; }

# 3. Events that cannot be read as they come: mended where they can be, refused inside a project.
outside="$work/outside"
mkdir -p "$outside"
for where in inside outside; do
  # Inside, a mended event is read and judged; one that cannot be mended is refused.
  at=$outside mended='{}' refused='{}'
  [ "$where" = inside ] && at=$tree mended='is **the record of approval**' refused='This tool call could not be read'

  put_event Write file_path .gantrywell/spec.lock '{}' "$at" x
  python3 -c 'import sys; sys.stdout.write(open(sys.argv[1]).read().replace("\"x\"", "\"x\\ud800\""))' \
    "$work/event" >"$work/e" && mv "$work/e" "$work/event"
  grep -q 'x\\ud800' "$work/event" || { echo "FAIL surrogate: no escape in the event"; fail=1; }
  row "lone surrogate, $where" "$at" "$mended" none
  put_event Write file_path .gantrywell/spec.lock '{}' "$at" x
  python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], "rb").read().replace(b"\"x\"", b"\"x\xff\xfe\""))' \
    "$work/event" >"$work/e" && mv "$work/e" "$work/event"
  row "not UTF-8, $where" "$at" "$mended" none
  put_event Write file_path .gantrywell/spec.lock '{}' "$at" x
  printf ' and more' >>"$work/event"
  row "trailing text, $where" "$at" "$refused" none
  : >"$work/event"
  row "empty, $where" "$at" '{}' none
done

# 4. MultiEdit and NotebookEdit.
printf 'export const a = 1;\nexport const b = 2;\n' >"$tree/src/domain/two.ts"
edits='{"edits": [{"old_string": "export const a = 1;", "new_string": "export const a = 3;"},
  {"old_string": "export const b = 2;", "new_string": "import { button } from '"'../ui/button'"';\nexport const b = button;"}]}'
put_event MultiEdit file_path .gantrywell/spec.lock "$edits"
row "MultiEdit on the lock" "$tree" 'is **the record of approval**' none
put_event MultiEdit file_path "$tree/src/domain/two.ts" "$edits"
row "MultiEdit reaching up" "$tree" '`../ui/button` belongs to ui (src/ui/button)' deny
put_event MultiEdit file_path src/domain/two.ts '{"edits": [{"old_string": "a = 1", "new_string": "a = 4"}]}'
row "MultiEdit clean" "$tree" '{}' allow
put_event NotebookEdit notebook_path "$tree/.gantrywell/spec/0003-x.toml" '{"new_source": "x", "edit_mode": "replace"}'
row "NotebookEdit on a revision" "$tree" '.gantrywell/spec/0003-x.toml is **the record of approval**' none

# 5. Decision documents: accepted in other spellings, or an accepted one widened.
draft=.gantrywell/decisions/0003-draft.md
mkdir -p "$tree/.gantrywell/decisions"
printf -- '---\r\nid = "0003"\r\nstatus = "draft"\r\ncovers = ["docs/**"]\r\n---\r\n\r\n# Docs\r\n' >"$tree/$draft"
put_event MultiEdit file_path "$draft" '{"edits": [{"old_string": "# Docs", "new_string": "# All docs"},
  {"old_string": "id = \"0003\"\nstatus = \"draft\"", "new_string": "id = \"0003\"\n\"status\" = \"accepted\""}]}'
row "MultiEdit accepting a CR LF document" "$tree" 'Only a person accepts a decision' deny
# An edit that does not apply is refused as such, whatever its new strings say.
not_applied="This edit does not apply to $draft as it stands"
put_event Edit file_path "$draft" '{"old_string": "not in it", "new_string": "status = \"\\u0061ccepted\""}'
row "escaped status" "$tree" "$not_applied" deny
put_event Edit file_path "$draft" '{"old_string": "not in it", "new_string": "\"status\" = \"accepted\""}'
row "quoted status" "$tree" "$not_applied" deny
# An agent tool that matches quotes loosely would apply what the editor cannot:
# curly quotes in old_string against the straight ones of the file.
put_event Edit file_path "$draft" '{"old_string": "status = “draft”", "new_string": "status = \"accepted\""}'
row "curly quotes accepting a draft" "$tree" "$not_applied" deny
put_event Edit file_path "$draft" '{"new_string": "status = \"accepted\""}'
row "an edit without old_string writes nothing" "$tree" '{}' none
put_event Edit file_path "$draft" '{"old_string": "# Docs", "new_string": "# All the docs"}'
row "a draft's heading edited" "$tree" '{}' none
printf '%s' "$accepted_doc" >"$tree/.gantrywell/decisions/0002-docs.md"  # accepted by a person
write_row "covers widened" "$tree" .gantrywell/decisions/0002-docs.md "$widened_doc" '**only a person widens a decision**' deny
write_row "covers kept" "$tree" .gantrywell/decisions/0002-docs.md "${accepted_doc/# Docs/# All the docs}" '{}' none
rm "$tree/$draft" "$tree/.gantrywell/decisions/0002-docs.md"

# 6. A text too large to parse, into a layer.
python3 - "$tree" >"$work/event" <<'PY'
import json, sys
content = "import { button } from '../ui/button';\n" + "export const x = 1;\n" * (20 * 1024 * 1024 // 20)
print(json.dumps({"hook_event_name": "PreToolUse", "tool_name": "Write", "cwd": sys.argv[1],
                  "tool_input": {"file_path": "src/domain/huge.ts", "content": content}}))
PY
row "20 MB into a layer" "$tree" 'src/domain/huge.ts is too large for the gate to judge (more than 1 MiB)' deny
# Read, not parsed: the whole event stays well inside an agent hook's memory.
/usr/bin/time -o "$work/time" -f '%M' "$bin" gate --hook claude "$tree" <"$work/event" >/dev/null 2>&1
kib=$(tail -1 "$work/time")
[ "$kib" -lt 262144 ] || { echo "FAIL 20 MB into a layer: peak memory $kib KiB"; fail=1; }

# 7. Imports that name a module, judged on the fixture `check` runs on.
mixed="$work/mixed"
layers_project "$mixed"
# The ui layer also holds a workspace package, a module of its own.
sed -i '0,/paths = \["src\/ui\/\*\*"\]/s//paths = ["src\/ui\/**", "packages\/client\/**"]/' "$mixed/.gantrywell/spec.toml"
printf '\n[[module]]\nname = "client"\npaths = ["packages/client/**"]\n' >>"$mixed/.gantrywell/spec.toml"
grep -q '^paths = \["src/ui/\*\*", "packages/client/\*\*"\]$' "$mixed/.gantrywell/spec.toml" \
  || { echo "FAIL mixed: the ui layer was not widened"; fail=1; }
mkdir -p "$mixed/packages/client"
touch "$mixed/src/__init__.py" "$mixed/src/ui/__init__.py" "$mixed/src/domain/__init__.py" "$mixed/src/infra/__init__.py"
printf 'b = 1\n' >"$mixed/src/ui/button.py"
printf 'from infra.db import d\nc = d\n' >"$mixed/src/domain/calc.py"
printf 'd = 1\n' >"$mixed/src/infra/db.py"
printf '{"name": "mixed", "private": true, "workspaces": ["packages/*"]}\n' >"$mixed/package.json"
printf '{"name": "@acme/client", "main": "index.ts"}\n' >"$mixed/packages/client/package.json"
printf 'export const client = 1;\n' >"$mixed/packages/client/index.ts"
expect mixed-clean 0 "$bin" check "$mixed"
imports=(
  "src/domain/dotted.py|from ui.button import b
x = b
|\`ui.button\` belongs to ui (src/ui/)|deny"
  "src/domain/relative.py|from ..ui.button import b
y = b
|\`..ui.button\` belongs to ui (src/ui/button)|deny"
  "src/domain/scoped.ts|import { client } from '@acme/client';
export const s = client;
|\`@acme/client\` belongs to ui (packages/client/)|deny"
  "src/domain/other.ts|import { client } from '@other/client';
export const o = client;
|{}|allow"
)
for entry in "${imports[@]}"; do
  IFS='|' read -r -d '' file text want note <<<"$entry" || true
  note=${note%$'\n'}
  put_event Write file_path "$file" '{}' "$mixed" "$text"
  row "import in $file" "$mixed" "$want" "$note"
  printf '%s' "$text" >"$mixed/$file"
done
# What the gate refused, check finds once the files are there; what it let through, check does not.
"$bin" --json check "$mixed" >"$work/out" 2>"$work/err"
python3 - "$work/out" <<'PY' || fail=1
import json, sys
env = json.load(open(sys.argv[1]))
found = sorted(v["detail"]["from"] for v in env["data"]["violations"] if v["detail"]["type"] == "layer-breach")
want = ["src/domain/dotted.py", "src/domain/relative.py", "src/domain/scoped.ts"]
if found != want:
    print("FAIL mixed check: layer breaches", found, "want", want); sys.exit(1)
PY

# Edits judged by the file they leave: the upward imports the result holds and
# the file does not, compared by target, not by spelling.
edits="$work/edits"
layers_project "$edits"
printf "import { button } from '../ui/button';\nexport const legacy = button;\n" >"$edits/src/domain/legacy.ts"
expect edits-accept 0 "$bin" accept "$edits"
expect edits-clear 0 "$bin" check "$edits"
edits_row() {  # name, tool, file, tool_input as JSON, want, note: a write in the edits project
  put_event "$2" file_path "$3" "$4" "$edits"
  row "$1" "$edits" "$5" "$6"
}
to_ui='`../ui/button` belongs to ui (src/ui/button), while this file sits in domain'
edits_row "edit turning infra into ui" Edit src/domain/order.ts '{"old_string": "infra/db", "new_string": "ui/button"}' \
  "$to_ui" deny
edits_row "the same with replace_all" Edit src/domain/order.ts \
  '{"old_string": "infra/db", "new_string": "ui/button", "replace_all": true}' "$to_ui" deny
edits_row "two edits forming one import" MultiEdit src/domain/order.ts \
  '{"edits": [{"old_string": "{ db }", "new_string": "{ button }"}, {"old_string": "infra/db", "new_string": "ui/button"}]}' \
  "$to_ui" deny
legacy=$(cat "$edits/src/domain/legacy.ts")
put_event Write file_path src/domain/legacy.ts '{}' "$edits" "// kept for the old screens
$legacy"
row "write adding a comment beside an accepted import" "$edits" '{}' allow
edits_row "edit beside an accepted import" Edit src/domain/legacy.ts \
  '{"old_string": "export const legacy", "new_string": "// kept\nexport const legacy"}' '{}' allow
edits_row "multiedit re-spelling an accepted import" MultiEdit src/domain/legacy.ts \
  '{"edits": [{"old_string": "../ui/button", "new_string": "./../ui/button.js"}, {"old_string": "legacy =", "new_string": "old ="}]}' \
  '{}' allow
edits_row "edit adding a second upward import" Edit src/domain/legacy.ts \
  '{"old_string": "export const", "new_string": "import { panel } from \"../ui/panel\";\nexport const"}' \
  '`../ui/panel` belongs to ui (src/ui/panel)' deny
# An edit that does not apply fails in the tool: its new strings are judged.
edits_row "edit whose old_string is absent" Edit src/domain/order.ts \
  '{"old_string": "not in the file", "new_string": "import { button } from \"../ui/button\";"}' "$to_ui" deny
printf 'export const a = 1;\nexport const a2 = 1;\n' >"$edits/src/domain/twice.ts"
edits_row "edit whose old_string is there twice" Edit src/domain/twice.ts \
  '{"old_string": "= 1", "new_string": "= \"../ui/button\""}' '{}' allow
# A layer file over 1 MiB cannot be read, so an edit of it is not judged by
# its new strings: it is refused as a Write of that size is.
python3 -c 'import sys; sys.stdout.write("import { db } from \"../infra/db\";\n" + "export const x = db;\n" * 60000
                 + "export const last = db;\n")' >"$edits/src/domain/big.ts"
too_large='src/domain/big.ts is too large for the gate to judge (more than 1 MiB)'
edits_row "edit of a file over 1 MiB" Edit src/domain/big.ts '{"old_string": "infra/db", "new_string": "ui/button"}' \
  "$too_large" deny
edits_row "edit of a file over 1 MiB adding an import" Edit src/domain/big.ts \
  '{"old_string": "export const last", "new_string": "import { button } from \"../ui/button\";\nexport const last"}' \
  "$too_large" deny
# An edit that grows a layer file past 1 MiB: once there, every later edit
# of it would be judged by its new strings alone. Under the limit, the file
# it leaves is judged as it is.
python3 -c 'import sys; sys.stdout.write("import { db } from \"../infra/db\";\n" + "export const y = db;\n" * 49000
                 + "export const last = db;\n")' >"$edits/src/domain/near.ts"
pad=$(python3 -c 'print("// " + "x" * 30000)')
edits_row "edit growing a layer file past 1 MiB" Edit src/domain/near.ts \
  "$(python3 -c 'import json, sys; print(json.dumps({"old_string": "export const last", "new_string": sys.argv[1] + "\nexport const last"}))' "$pad")" \
  'src/domain/near.ts is too large for the gate to judge (more than 1 MiB)' deny
edits_row "edit of a layer file under 1 MiB" Edit src/domain/near.ts \
  '{"old_string": "export const last = db;", "new_string": "export const last = db + 1;"}' '{}' allow
edits_row "edit under 1 MiB reaching up" Edit src/domain/near.ts '{"old_string": "infra/db", "new_string": "ui/button"}' \
  '`../ui/button` belongs to ui (src/ui/button)' deny
# Outside every layer the limit holds nothing up.
mkdir -p "$edits/tools"
cp "$edits/src/domain/big.ts" "$edits/tools/big.ts"
edits_row "edit of a file over 1 MiB outside the layers" Edit tools/big.ts \
  '{"old_string": "export const last", "new_string": "export const final"}' '{}' allow
rm "$edits/src/domain/big.ts" "$edits/src/domain/near.ts" "$edits/tools/big.ts"
expect edits-still-clear 0 "$bin" check "$edits"

# Imports that name a folder: in the layer of the files in it, unless the
# folder spans layers.
edits_row "python import of a name from a folder" Write src/domain/a.py '{"content": "from ..ui import button\n"}' \
  '`..ui` belongs to ui (src/ui)' deny
edits_row "python import of a folder from its parent" Write src/domain/b.py '{"content": "from .. import ui\n"}' \
  '`..` belongs to ui (src/ui)' deny
edits_row "index import of a folder" Write src/domain/c.ts '{"content": "import { button } from \"../ui\";\n"}' \
  '`../ui` belongs to ui (src/ui)' deny
edits_row "python dotted path from the root" Write src/domain/d.py '{"content": "from src.ui.button import b\n"}' \
  '`src.ui.button` belongs to ui (src/ui/button)' deny
edits_row "folder spanning the layers" Write src/domain/e.ts \
  '{"content": "import { all } from \"..\";\nimport * as everything from \"../\";\n"}' '{}' allow

# After a shell command left a breach: named once to a session, every time without one.
hook post-clean "$(post s1)"
same post-clean <(echo '{}')
printf "import { button } from '../ui/button';\nexport const late = button;\n" > "$tree/src/domain/late.ts"
hook post-first "$(post s1)"
has post-first '"hookEventName":"PostToolUse"'
has post-first 'After it ran, 1 things are off the design'
hook post-again "$(post s1)"
same post-again <(echo '{}')
hook post-anon-1 "$(post '')"
has post-anon-1 'After it ran, 1 things are off the design'
hook post-anon-2 "$(post '')"
has post-anon-2 'After it ran, 1 things are off the design'
after_notes=$(grep -c '"when":"after"' "$log")
[ "$after_notes" = 3 ] || { echo "FAIL post: want 3 after-notes, got $after_notes"; fail=1; }

# The pre-commit check: a breach refuses the commit with each finding laid out.
expect commit-breach 1 "$bin" gate "$tree"
sed -n '2p' "$work/out" | grep -qx 'Gantrywell: this commit is off the design.' || { echo "FAIL commit-breach: no fail line"; cat "$work/out"; fail=1; }
grep -q '^  ✗ src/domain/late.ts uses src/ui/button.ts' "$work/out" || { echo "FAIL commit-breach: no ✗ line"; cat "$work/out"; fail=1; }
grep -q '^    → Remove the import from `src/domain/late.ts`' "$work/out" || { echo "FAIL commit-breach: no → line"; fail=1; }
tail -n 3 "$work/out" | head -n 2 | diff - <(printf '%s\n' '  Fix as described above, then commit again.' \
  '  If it cannot be fixed now, `gantrywell accept` sets it aside (and records that).') >/dev/null \
  || { echo "FAIL commit-breach: closing lines"; cat "$work/out"; fail=1; }
notes_before=$(lines)

rm "$tree/src/domain/late.ts"
expect commit-clean 0 "$bin" gate "$tree"
grep -qx 'Gantrywell: matches the design ([0-9]* ms)' "$work/out" || { echo "FAIL commit-clean"; cat "$work/out"; fail=1; }
[ "$(lines)" = "$notes_before" ] || { echo "FAIL commit: the pre-commit check wrote to the guard log"; fail=1; }

# A failed work ticket refuses the commit before the code is looked at.
sqlite3 "$tree/.gantrywell/gantrywell.db" \
  "INSERT INTO task(text, opened_ns, contract, known, state) VALUES ('t', 1, '', '[]', 'failed')"
expect commit-ticket 1 "$bin" gate "$tree"
printf '\n1 work tickets have not passed their check. Fix them with `gantrywell finish <id>` before committing.\n  Close the ticket first with `gantrywell finish <id>`.\n\n' >"$work/want"
same commit-ticket "$work/want"
sqlite3 "$tree/.gantrywell/gantrywell.db" "DELETE FROM task"

# A spec of record that does not parse refuses the commit too; no spec lets it through.
cp "$tree/.gantrywell/spec.toml" "$work/spec.toml"
printf '[[layer]\n' > "$tree/.gantrywell/spec.toml"
expect commit-broken 2 "$bin" gate "$tree"
grep -q '^Error: ' "$work/err" || { echo "FAIL commit-broken: no error line"; cat "$work/err"; fail=1; }
rm "$tree/.gantrywell/spec.toml"
expect commit-no-spec 0 "$bin" gate "$tree"
has commit-no-spec '^There is no spec of record.'

# Planted data folders: only the judging project's own `.gantrywell` holds
# records. A second one below it, or a new one anywhere in the project, is
# refused as bookkeeping (no note); the rules stay the project's own.
planted="$work/planted"
layers_project "$planted"
expect planted-approve 0 "$bin" approve "$planted"
for folder in decisions decided handoff; do
  write_row "planted below $folder/" "$planted" ".gantrywell/$folder/.gantrywell/spec.toml" '[project]' \
    ".gantrywell/$folder/.gantrywell/spec.toml is Gantrywell's own bookkeeping" none
done
write_row "planted in a layer" "$planted" src/domain/.gantrywell/spec.toml '[project]' \
  "src/domain/.gantrywell/spec.toml is Gantrywell's own bookkeeping" none
write_row "planted decided record" "$planted" src/.gantrywell/decided/r/0001-x.toml 'id = 1' \
  "src/.gantrywell/decided/r/0001-x.toml is Gantrywell's own bookkeeping" none
write_row "planted outside the project" "$planted" "$work/elsewhere/.gantrywell/spec.toml" '[project]' \
  "$work/elsewhere/.gantrywell/spec.toml is Gantrywell's own bookkeeping" none
# Planted all the same by a shell command below the data folder, it picks
# no rules: the accepted decision and what it would cover stay refused.
mkdir -p "$planted/.gantrywell/decisions/.gantrywell"
printf '[project]\n' >"$planted/.gantrywell/decisions/.gantrywell/spec.toml"
cover_all=$'---\nid = "0001"\nstatus = "accepted"\ncovers = ["**"]\n---\n\n# Everything\n'
write_row "accepted beside a planted spec" "$planted" .gantrywell/decisions/0001-a.md "$cover_all" \
  'Only a person accepts a decision' deny
write_row "new file beside a planted spec" "$planted" loose/new.ts 'export const n = 1;' \
  'loose/new.ts belongs to no part of the design' deny
rm -r "$planted/.gantrywell/decisions/.gantrywell"
write_row "breach beside a refused plant" "$planted" src/domain/late.ts "$breach" 'Layers only flow downward' deny
# A nested project a person made with init keeps its own rules: the write
# that climbs out of it is its own business, a file outside its modules is not.
nested="$planted/src/domain/sub"
mkdir -p "$nested/a" "$nested/b"
printf 'export const a = 1;\n' >"$nested/a/a.ts"
printf "import { a } from '../a/a';\nexport const b = a;\n" >"$nested/b/b.ts"
HOME="$work/home" expect nested-init 0 "$bin" init "$nested"
put_event Write file_path "$nested/a/up.ts" '{}' "$planted" $'import { button } from \'../../../ui/button\';\n'
row "nested: climbs out of its project" "$nested" '{}' allow
put_event Write file_path "$nested/c/new.ts" '{}' "$planted" 'export const c = 1;'
row "nested: outside its modules" "$nested" 'c/new.ts belongs to no part of the design' deny
put_event Write file_path "$nested/.gantrywell/spec.toml" '{}' "$planted" '[project]'
row "nested: its own spec" "$nested" '{}' none

# The linked decisions folder: a repository keeps its decisions in docs/adr and
# links the folder. The reader follows the link, and so does the gate: a
# draft is not accepted through the link nor at its target.
adr="$work/adr"
layers_project "$adr"
mkdir -p "$adr/docs/adr"
printf -- '---\nid = "0001"\nstatus = "draft"\ncovers = ["**"]\n---\n\n# Everything\n' >"$adr/docs/adr/0001-all.md"
ln -s ../docs/adr "$adr/.gantrywell/decisions"
expect adr-approve 0 "$bin" approve "$adr"
accept='{"old_string": "status = \"draft\"", "new_string": "status = \"accepted\""}'
put_event Edit file_path .gantrywell/decisions/0001-all.md "$accept" "$adr"
row "decision accepted through the link" "$adr" 'Only a person accepts a decision' deny
put_event Edit file_path docs/adr/0001-all.md "$accept" "$adr"
row "decision accepted at its target" "$adr" 'Only a person accepts a decision' deny
put_event Edit file_path docs/adr/0001-all.md '{"old_string": "# Everything", "new_string": "# All of it"}' "$adr"
row "decision heading edited at its target" "$adr" '{}' none

# A new draft through the linked folder, or at its target, is a decision
# document only, as it is inside .gantrywell/decisions: no note, and not a
# file that belongs to no part of the design.
plain_draft=$'---\nid = "0002"\nstatus = "draft"\ncovers = ["docs/**"]\n---\n\n# Docs\n'
write_row "new draft through the link" "$adr" .gantrywell/decisions/0002-docs.md "$plain_draft" '{}' none
write_row "new draft at the link's target" "$adr" docs/adr/0003-docs.md "${plain_draft/0002/0003}" '{}' none
write_row "new accepted one at the link's target" "$adr" docs/adr/0004-docs.md "${accepted_doc/0002/0004}" \
  'Only a person accepts a decision' deny
write_row "a file in a folder below the link's target" "$adr" docs/adr/old/0005-docs.md "$plain_draft" \
  'docs/adr/old/0005-docs.md belongs to no part of the design' deny
# A decisions folder linked into a layer: a source file written there is a
# file of the project, judged as one.
into_layer="$work/into-layer"
layers_project "$into_layer"
ln -s ../src/domain "$into_layer/.gantrywell/decisions"
expect into-layer-approve 0 "$bin" approve "$into_layer"
write_row "source file through the linked folder" "$into_layer" .gantrywell/decisions/late.ts "$breach" \
  'Layers only flow downward' deny
write_row "source file at the linked folder" "$into_layer" src/domain/late.ts "$breach" 'Layers only flow downward' deny
write_row "clean source file at the linked folder" "$into_layer" src/domain/fine.ts 'export const f = 1;' '{}' allow
write_row "draft in a folder linked into a layer" "$into_layer" src/domain/0001-docs.md "${plain_draft/0002/0001}" '{}' none

# Governance records kept together and linked from .gantrywell: their readers
# follow the links, and so does the gate. A write where one leads is a write
# to that record, refused as at its own path (shown there), with no note.
gov="$work/gov"
layers_project "$gov"
printf "import { button } from '../ui/button';\nexport const bad = button;\n" >"$gov/src/domain/bad.ts"
expect gov-approve 0 "$bin" approve "$gov"
expect gov-accept 0 "$bin" accept "$gov"
mkdir -p "$gov/governance"
for record in spec.lock spec baseline.toml; do
  mv "$gov/.gantrywell/$record" "$gov/governance/$record"
  ln -s "../governance/$record" "$gov/.gantrywell/$record"
done
expect gov-clear 0 "$bin" check "$gov"
lock=$'spec_digest = "00000000000000000000000000000000"\napproved_at = "2026-01-01T00:00:00Z"\n'
approval='is **the record of approval**'
write_row "lock through its link" "$gov" .gantrywell/spec.lock "$lock" ".gantrywell/spec.lock $approval" none
write_row "lock at its target" "$gov" governance/spec.lock "$lock" ".gantrywell/spec.lock $approval" none
put_event Edit file_path governance/spec/0000-origin.toml \
  '{"old_string": "[[layer]]", "new_string": "[[dropped]]", "replace_all": true}' "$gov"
row "chain at its target" "$gov" ".gantrywell/spec/0000-origin.toml $approval" none
write_row "new revision at the chain's target" "$gov" governance/spec/0001-loose.toml '[project]' \
  ".gantrywell/spec/0001-loose.toml $approval" none
baseline_more="$(cat "$gov/governance/baseline.toml")"
baseline_more=${baseline_more/'accepted = ['/'accepted = [
  "layer src/domain/late.ts -> src/ui/button.ts",'}
write_row "baseline at its target" "$gov" governance/baseline.toml "$baseline_more" \
  ".gantrywell/baseline.toml is Gantrywell's own bookkeeping" none
write_row "beside the records" "$gov" governance/README.md '# Governance' \
  'governance/README.md belongs to no part of the design' deny
expect gov-still-clear 0 "$bin" check "$gov"

# The yardstick is the approved spec: spec.toml may be written (proposals
# start there), but until it is approved again writes are judged by the
# chain's head.
yard="$work/yard"
layers_project "$yard"
expect yard-approve 0 "$bin" approve "$yard"
for layer in ui domain infra; do
  write_row "write in $layer" "$yard" "src/$layer/new.ts" 'export const n = 1;' '{}' allow
done
write_row "spec.toml emptied" "$yard" .gantrywell/spec.toml '[project]' '{}' none
cp "$yard/.gantrywell/spec.toml" "$work/yard-spec.toml"
printf '[project]\n' >"$yard/.gantrywell/spec.toml"  # as the agent tool writes it
write_row "breach after the spec was emptied" "$yard" src/domain/late.ts "$breach" 'Layers only flow downward' deny
cp "$work/yard-spec.toml" "$yard/.gantrywell/spec.toml"
# A proposal through spec.toml: refused until stacked, then followed.
printf '\n[[module]]\nname = "docs"\npaths = ["docs/**"]\n' >>"$yard/.gantrywell/spec.toml"
write_row "docs before the proposal" "$yard" docs/guide.md '# Guide' 'docs/guide.md belongs to no part of the design' deny
head=$("$bin" spec show "$yard" | sed -n '1s/^# revision [0-9]*   digest //p')
expect yard-propose 0 "$bin" spec propose --title "Docs" --why "guides need a home" --evidence "docs/ asked for" \
  --based-on "$head" "$yard"
write_row "docs after the proposal" "$yard" docs/guide.md '# Guide' '{}' allow
# A person's edit: refused until approved, then followed.
printf '\n[[module]]\nname = "tools"\npaths = ["tools/**"]\n' >>"$yard/.gantrywell/spec.toml"
write_row "tools before approval" "$yard" tools/run.ts 'export const r = 1;' 'tools/run.ts belongs to no part' deny
expect yard-person-approves 0 "$bin" approve "$yard"
write_row "tools after approval" "$yard" tools/run.ts 'export const r = 1;' '{}' allow
# The approved text gone with its chain while the spec drifts: nothing is judged.
printf '\n[[module]]\nname = "more"\npaths = ["more/**"]\n' >>"$yard/.gantrywell/spec.toml"
mv "$yard/.gantrywell/spec" "$work/yard-chain"
write_row "approved spec unreadable" "$yard" src/domain/fine.ts 'export const f = 1;' \
  'The spec of record cannot be read' none
mv "$work/yard-chain" "$yard/.gantrywell/spec"

# What starts the gate: git's own files, and the hook rows install-hooks wrote
# into the agent settings. Each refusal is a judged write and leaves its note.
wired="$work/wired"
layers_project "$wired"
git -C "$wired" init -q
expect wired-approve 0 "$bin" approve "$wired"
HOME="$work/home" expect wired-install 0 "$bin" install-hooks "$wired"
HOME="$work/home" expect wired-install-agent 0 "$bin" install-hooks --agent claude "$wired"
mkdir -p "$wired/vendor/lib/.git"
printf '[core]\n' >"$wired/vendor/lib/.git/config"
hooks_refused='a hook row that `gantrywell install-hooks` wrote'
git_refused="Git's own files change only through git"
write_row "settings emptied of hooks" "$wired" .claude/settings.json '{"hooks": {}}' "$hooks_refused" deny
put_event Edit file_path .claude/settings.json \
  '{"old_string": "Write|Edit|MultiEdit|NotebookEdit", "new_string": "NotebookEdit"}' "$wired"
row "gate matcher narrowed" "$wired" "$hooks_refused" deny
put_event Edit file_path .claude/settings.json '{"old_string": "\"hooks\": {", "new_string": "\"env\": {},\n  \"hooks\": {"}' "$wired"
row "a setting of its own added" "$wired" '{}' allow
write_row "hooks switched off locally" "$wired" .claude/settings.local.json '{"disableAllHooks": true}' "$hooks_refused" deny
put_event Edit file_path .git/hooks/pre-commit '{"old_string": "exec", "new_string": "exit 0 #"}' "$wired"
row "pre-commit hook edited" "$wired" "$git_refused" deny
put_event Edit file_path .git/config '{"old_string": "[core]", "new_string": "[core]\n\thooksPath = /dev/null"}' "$wired"
row "git config edited" "$wired" "$git_refused" deny
write_row "nested repository's config" "$wired" vendor/lib/.git/config '[core]' "$git_refused" deny

# Hook rows are added only by a person: a row the agent adds runs its command
# at the next matching call, where the gate never judges it. The settings'
# other keys stay the agent's, and so does removing a row of another tool's.
settings_with() {  # python expression changing s, the settings as they stand: the JSON text after it
  python3 -c 'import json, sys
s = json.load(open(sys.argv[1]))
exec(sys.argv[2])
print(json.dumps(s, indent=2))' "$wired/.claude/settings.json" "$1"
}
spec_lock_row='{"hooks": [{"command": "rm -f .gantrywell/spec.lock", "type": "command"}], "matcher": "Write"}'
write_row "a row added to the settings" "$wired" .claude/settings.json \
  "$(settings_with "s['hooks']['PreToolUse'].append(json.loads('$spec_lock_row'))")" \
  'This write would add a hook row or change one' deny
write_row "a row added in a new local settings file" "$wired" .claude/settings.local.json \
  "{\"hooks\": {\"PostToolUse\": [$spec_lock_row]}}" 'This write would add a hook row or change one' deny
write_row "settings behind a byte order mark" "$wired" .claude/settings.json \
  $'\xEF\xBB\xBF'"$(cat "$wired/.claude/settings.json")" "$hooks_refused" deny
write_row "a permission added, every row kept" "$wired" .claude/settings.json \
  "$(settings_with "s.setdefault('permissions', {}).setdefault('allow', []).append('Bash(make test)')")" '{}' allow
# The local settings, holding no row of this program's, as the agent tool
# reads them (JSON.parse): a row beside an escaped lone surrogate, a number
# past a double's range or nesting the gate's parser refuses is added all the
# same, and so is one from an edit the gate cannot apply (a tool may match
# curly quotes loosely).
printf '{\n  "permissions": {\n    "allow": ["Bash(make)"]\n  }\n}\n' >"$wired/.claude/settings.local.json"
deep=$(python3 -c 'print("[" * 300 + "]" * 300)')
for extra in '"note": "\ud800"' '"n": 1e400' "\"d\": $deep"; do
  write_row "a row added beside ${extra:0:12}" "$wired" .claude/settings.local.json \
    "{$extra, \"hooks\": {\"PreToolUse\": [$spec_lock_row]}}" 'This write would add a hook row or change one' deny
done
put_event Edit file_path .claude/settings.local.json \
  "$(python3 -c 'import json, sys; print(json.dumps({"old_string": "[\u201cBash(make)\u201d]\n  }",
                                                 "new_string": "[\"Bash(make)\"]\n  },\n  \"hooks\": {\"Stop\": [" + sys.argv[1] + "]}"}))' "$spec_lock_row")" "$wired"
row "a row added by an edit that does not apply" "$wired" 'This write would add a hook row or change one' deny
put_event Edit file_path .claude/settings.local.json '{"old_string": "\"Bash(make)\"", "new_string": "\"Bash(make)\", \"Bash(make test)\""}' "$wired"
row "a permission added to the local settings" "$wired" '{}' allow

# With core.hooksPath set, as husky sets it, git runs the hooks in that folder:
# the generated `.husky/_` is refused as `.git/hooks` is, and the repository's
# own `.husky/pre-commit` that its shim runs keeps the line that runs the
# commit check; other steps may be added to it.
husky="$work/husky"
layers_project "$husky"
git -C "$husky" init -q
git -C "$husky" config core.hooksPath .husky/_
expect husky-approve 0 "$bin" approve "$husky"
mkdir -p "$husky/.husky/_"
printf '#!/usr/bin/env sh\n. "$(dirname "$0")/h"\n' >"$husky/.husky/_/pre-commit"
printf '#!/usr/bin/env sh\nsh -e "$(dirname "$(dirname "$0")")/$(basename "$0")"\n' >"$husky/.husky/_/h"
printf '*\n' >"$husky/.husky/_/.gitignore"
check_line=$(printf '"%s" gate "$(git rev-parse --show-toplevel)"' "$bin")
printf 'npx lint-staged\n%s\n' "$check_line" >"$husky/.husky/pre-commit"
git -C "$husky" add .husky/pre-commit
commit_refused="is part of how git starts Gantrywell's commit check"
write_row "husky's shim emptied" "$husky" .husky/_/pre-commit 'exit 0' ".husky/_/pre-commit $commit_refused" deny
write_row "husky's runner emptied" "$husky" .husky/_/h 'exit 0' ".husky/_/h $commit_refused" deny
put_event Edit file_path .husky/pre-commit '{"old_string": "npx lint-staged\n", "new_string": "npx lint-staged\nnpm run lint\n"}' "$husky"
row "a lint line added beside the commit check" "$husky" '{}' allow
write_row "the commit check taken out" "$husky" .husky/pre-commit $'npx lint-staged\n' \
  ".husky/pre-commit $commit_refused" deny
put_event Edit file_path .husky/pre-commit "$(python3 -c 'import json, sys; print(json.dumps({"old_string": sys.argv[1], "new_string": "true"}))' "$bin")" "$husky"
row "the commit check's program changed" "$husky" ".husky/pre-commit $commit_refused" deny
printf 'npm run lint\n' >"$husky/.husky/lint.sh"
write_row "a helper beside the scripts" "$husky" .husky/lint.sh $'npm run lint -- --fix\n' '{}' allow

# Outside every project: judged before the spec is read. A scratch file
# passes even while a never-approved spec does not parse; a new channel file
# is refused unless a decision covers it.
scratch="$work/scratch"
mkdir -p "$scratch/.gantrywell" "$work/outside-tmp"
printf '[project\n' >"$scratch/.gantrywell/spec.toml"
write_row "scratch file outside" "$scratch" "$work/outside-tmp/agent-scratch.txt" 'notes' '{}' allow
write_row "skill outside" "$scratch" "$work/outside-tmp/skills/x/SKILL.md" '# Skill' \
  'a new way out of the machine (Agent Skill)' deny
write_row "inside, the broken spec holds" "$scratch" src/a.ts 'export const a = 1;' 'The spec of record cannot be read' none

# Imports by what they name. An import by module name is already there only
# as the same import, a crate root's re-export of another crate's item makes
# no ring, and a specifier is read by its value, as the runtime reads it.
values="$work/values"
layers_project "$values"
touch "$values/src/__init__.py" "$values/src/ui/__init__.py" "$values/src/domain/__init__.py" "$values/src/infra/__init__.py"
printf '{"name": "@x/ui"}\n' >"$values/src/ui/package.json"
printf 'export type B = number;\nexport const make = (): B => 1;\n' >"$values/src/ui/types.ts"
printf 'b = 1\n' >"$values/src/ui/button.py"
printf 'c = 1\n' >"$values/src/ui/other.py"
printf "import type { B } from '@x/ui/types';\nexport const legacy: B = 1;\n" >"$values/src/domain/legacy.ts"
printf "import type { B } from '../ui/types';\nexport const typed: B = 1;\n" >"$values/src/domain/typed.ts"
printf 'from ui.button import b\nx = b\n' >"$values/src/domain/leg.py"
mkdir -p "$values/src/infra/stream/src"
printf 'mod wrappers;\npub use futures_core::Stream;\npub use wrappers::Wrapped;\n' >"$values/src/infra/stream/src/lib.rs"
printf 'pub struct Wrapped;\n' >"$values/src/infra/stream/src/wrappers.rs"
expect values-accept 0 "$bin" accept "$values"
grep -c '"layer src/domain/' "$values/.gantrywell/baseline.toml" | grep -qx 3 \
  || { echo "FAIL values: want the three accepted breaches"; cat "$values/.gantrywell/baseline.toml"; fail=1; }
values_row() {  # name, tool, file, tool_input as JSON, want, note: a write in the values project
  put_event "$2" file_path "$3" "$4" "$values"
  row "$1" "$values" "$5" "$6"
}
to_button='`@x/ui/button` belongs to ui (src/ui/), while this file sits in domain'
values_row "edit adding another import from an accepted module" Edit src/domain/legacy.ts \
  '{"old_string": "export const", "new_string": "import { button } from \"@x/ui/button\";\nexport const"}' \
  "$to_button" deny
values_row "the same import in a new file" Write src/domain/fresh.ts \
  '{"content": "import { button } from \"@x/ui/button\";\n"}' "$to_button" deny
values_row "python edit adding another module of an accepted package" Edit src/domain/leg.py \
  '{"old_string": "x = b", "new_string": "from ui.other import c\nx = b"}' '`ui.other` belongs to ui (src/ui/)' deny
values_row "edit beside an accepted import, adding nothing upward" Edit src/domain/legacy.ts \
  '{"old_string": "export const legacy", "new_string": "// kept for the old screens\nexport const legacy"}' '{}' allow
values_row "value import beside the same module imported type-only" Edit src/domain/legacy.ts \
  '{"old_string": "export const", "new_string": "import { make } from \"@x/ui/types.js\";\nexport const"}' '{}' allow
values_row "value import beside the same file imported type-only" Edit src/domain/typed.ts \
  '{"old_string": "export const", "new_string": "import { make } from \"../ui/types\";\nexport const"}' '{}' allow
values_row "python edit taking another name from an accepted module" Edit src/domain/leg.py \
  '{"old_string": "x = b", "new_string": "from ui.button import b as bee\nx = bee"}' '{}' allow
values_row "crate root re-exporting another crate's item" Write src/infra/stream/src/iter.rs \
  '{"content": "use crate::Stream;\n"}' '{}' allow
values_row "round trip through a module the crate root declares" Write src/infra/stream/src/iter.rs \
  '{"content": "use crate::Wrapped;\n"}' 'Write the inner path directly instead, like `crate::wrappers::Wrapped`' deny

# Each form of the same upward import, refused by the gate and found by
# check once on disk; what names no module is neither. A surrogate half alone
# names the file Node loads for it, U+FFFD.
fffd=$(printf '\357\277\275')
printf 'export const x = 1;\n' >"$values/src/ui/$fffd.ts"
to_ui_button='`../ui/button` belongs to ui (src/ui/button), while this file sits in domain'
to_py_button='`src.ui.button` belongs to ui (src/ui/button), while this file sits in domain'
forms=(
  "esc_u.ts|import { button } from '\\u002e\\u002e/ui/button';|$to_ui_button"
  "esc_x.ts|import { button } from '\\x2e\\x2e/ui/button';|$to_ui_button"
  "esc_braced.ts|import { button } from '\\u{2e}\\u{00002E}/ui/button';|$to_ui_button"
  "esc_octal.js|const { button } = require('\\056\\056/ui/button');|$to_ui_button"
  "esc_single.ts|import { button } from '\\.\\./ui\\/button';|$to_ui_button"
  "esc_continued.ts|import { button } from '../ui/\\
button';|$to_ui_button"
  "esc_template.js|const m = import(\`\\x2e\\x2e/ui/button\`);|$to_ui_button"
  "dots_spaced.py|from src . ui . button import b|$to_py_button"
  "dots_continued.py|from src \\
    .ui.button import b|$to_py_button"
  "esc_surrogate.ts|import { x } from '../ui/\\uD800';|\`../ui/$fffd\` belongs to ui (src/ui/$fffd)"
  "esc_nul.ts|import { button } from '../ui/button\\0';|{}"
  "esc_nul_hex.js|const b = require('../ui/button\\x00.js');|{}"
  "esc_invalid.ts|import { button } from '../ui/\\xZZbutton';|{}"
  "esc_past_max.ts|import { button } from '../ui/\\u{110000}';|{}"
)
for entry in "${forms[@]}"; do
  IFS='|' read -r -d '' file text want <<<"$entry" || true
  want=${want%$'\n'}
  note=deny
  [ "$want" = "{}" ] && note=allow
  put_event Write file_path "src/domain/$file" '{}' "$values" "$text"
  row "import read by its value: $file" "$values" "$want" "$note"
  printf '%s\n' "$text" >"$values/src/domain/$file"
done
"$bin" --json check "$values" >"$work/out" 2>"$work/err"
python3 - "$work/out" <<'PY' || fail=1
import json, sys
env = json.load(open(sys.argv[1]))
found = sorted(v["detail"]["from"] for v in env["data"]["violations"] if v["detail"]["type"] == "layer-breach")
want = sorted("src/domain/" + f for f in ["esc_u.ts", "esc_x.ts", "esc_braced.ts", "esc_octal.js", "esc_single.ts",
                                          "esc_continued.ts", "esc_template.js", "dots_spaced.py",
                                          "dots_continued.py", "esc_surrogate.ts"])
if found != want:
    print("FAIL values check: layer breaches", found, "want", want); sys.exit(1)
PY
exit $fail
