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
exit $fail
