#!/usr/bin/env bash
# Wiring and health through the built binary, copied into a folder whose name
# has a blank, under a home folder of its own: the pre-commit hook run by a
# real git commit, the agent hook commands run through sh as the agent tool
# runs them, connect, doctor and init.
#
#   wiring.sh BIN
set -u
. "$(dirname "$0")/steps.sh"
export HOME="$work/home"
unset USERPROFILE APPDATA XDG_CONFIG_HOME GIT_DIR GIT_WORK_TREE
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t \
  GIT_COMMITTER_EMAIL=t@example.com
mkdir -p "$HOME"
bindir="$work/bin dir"
mkdir -p "$bindir"
cp "$1" "$bindir/gantrywell"
bin="$bindir/gantrywell"

tree="$work/tree"
layers_project "$tree"
printf '# Layers\n\nThree layers that only ever look downward.\n' > "$tree/README.md"
git -C "$tree" init -q -b main
git -C "$tree" add -A && git -C "$tree" commit -q -m start

# An earlier hook of another tool, which leaves a mark each time it runs.
marker="$work/marker"
printf '#!/bin/sh\necho ran >> "%s"\n' "$marker" > "$tree/.git/hooks/pre-commit"
chmod +x "$tree/.git/hooks/pre-commit"

expect install-hooks 0 "$bin" install-hooks "$tree"
same install-hooks <(printf 'The pre-commit check is in place: %s\nFrom here on, commits that leave the design are stopped.\n' \
  "$tree/.git/hooks/pre-commit")
[ -x "$tree/.git/hooks/pre-commit.local" ] || { echo "FAIL install-hooks: the earlier hook was not kept"; fail=1; }

commit() {  # name, want (0 passes, 1 refused), message
  git -C "$tree" add -A
  git -C "$tree" commit -q -m "$3" >"$work/out" 2>&1
  local got=$?
  if { [ "$2" = 0 ] && [ "$got" != 0 ]; } || { [ "$2" = 1 ] && [ "$got" = 0 ]; }; then
    echo "FAIL $1: git commit status $got"; cat "$work/out"; fail=1
  fi
}
printf "import { button } from '../ui/button';\nexport const late = button;\n" > "$tree/src/domain/late.ts"
commit breach 1 "a layer breach"
has breach 'Gantrywell: this commit is off the design.'
[ "$(wc -l <"$marker")" = 1 ] || { echo "FAIL breach: the earlier hook did not run first"; fail=1; }
git -C "$tree" log --oneline | grep -q 'a layer breach' && { echo "FAIL breach: committed"; fail=1; }
rm "$tree/src/domain/late.ts"
printf "import { db } from '../infra/db';\nexport const late = db;\n" > "$tree/src/domain/late.ts"
commit clean 0 "a clean change"
[ "$(wc -l <"$marker")" = 2 ] || { echo "FAIL clean: the earlier hook did not run"; fail=1; }
# The earlier hook's refusal refuses the commit, even a clean one.
printf '#!/bin/sh\necho ran >> "%s"\nexit 1\n' "$marker" > "$tree/.git/hooks/pre-commit.local"
printf 'export const more = 1;\n' > "$tree/src/infra/more.ts"
commit kept-refuses 1 "refused by the earlier hook"
printf '#!/bin/sh\necho ran >> "%s"\n' "$marker" > "$tree/.git/hooks/pre-commit.local"
commit kept-passes 0 "passed by both"

# The agent hooks, then a second round of both installers changes no byte.
expect install-agent 0 "$bin" install-hooks --agent claude "$tree"
has install-agent '^The gate is set.'
digest() { (cd "$tree" && md5sum .git/hooks/pre-commit .git/hooks/pre-commit.local .claude/settings.json; \
  stat -c '%a %Y %n' .git/hooks/pre-commit .claude/settings.json); }
digest >"$work/before"
expect install-again 0 "$bin" install-hooks "$tree"
expect install-agent-again 0 "$bin" install-hooks --agent claude "$tree"
has install-agent-again '^The gate was already set. Nothing changed.$'
digest | cmp -s - "$work/before" || { echo "FAIL install-again: bytes changed"; digest | diff "$work/before" -; fail=1; }
grep -c 'gate "\$(git rev-parse --show-toplevel)"' "$tree/.git/hooks/pre-commit" | grep -qx 1 \
  || { echo "FAIL install-again: the hook runs the gate more than once"; fail=1; }
grep -q 'pre-commit.local' "$tree/.git/hooks/pre-commit.local" && { echo "FAIL install-again: ours chained to ours"; fail=1; }

# Each command written into the settings, run through sh with a recorded
# event on standard input, from the project folder, as Claude Code runs it.
command_of() {  # event name: the command of its entry
  python3 -c 'import json, sys
print(json.load(open(sys.argv[1]))["hooks"][sys.argv[2]][0]["hooks"][0]["command"])' "$tree/.claude/settings.json" "$1"
}
run_hook() {  # name, event name, event text
  local cmd
  cmd=$(command_of "$2")
  case $cmd in "'$bindir/gantrywell' "*) ;; *) echo "FAIL $1: command not quoted: $cmd"; fail=1 ;; esac
  (cd "$tree" && printf '%s' "$3" | sh -c "$cmd") >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" = 0 ] || { echo "FAIL $1: status $got"; cat "$work/err"; fail=1; }
  [ -s "$work/err" ] && { echo "FAIL $1: wrote to standard error"; cat "$work/err"; fail=1; }
}
write_event=$(python3 -c 'import json, sys
print(json.dumps({"hook_event_name": "PreToolUse", "tool_name": "Write", "cwd": sys.argv[1], "session_id": "s1",
  "tool_input": {"file_path": sys.argv[1] + "/src/domain/up.ts", "content": "import { button } from \"../ui/button\";\n"}}))' "$tree")
run_hook pre-tool PreToolUse "$write_event"
has pre-tool '"permissionDecision":"deny"'
bash_event=$(python3 -c 'import json, sys
print(json.dumps({"hook_event_name": "PostToolUse", "tool_name": "Bash", "cwd": sys.argv[1], "session_id": "s1",
  "tool_input": {"command": "make"}}))' "$tree")
run_hook post-tool-clean PostToolUse "$bash_event"
same post-tool-clean <(echo '{}')
printf "import { button } from '../ui/button';\nexport const up = button;\n" > "$tree/src/domain/up.ts"
run_hook post-tool-breach PostToolUse "$bash_event"
has post-tool-breach '"hookEventName":"PostToolUse"'
session_event=$(python3 -c 'import json, sys
print(json.dumps({"hook_event_name": "SessionStart", "source": "startup", "cwd": sys.argv[1], "session_id": "s2"}))' "$tree")
run_hook session-start SessionStart "$session_event"
has session-start 'README.md'
"$bin" check "$tree" >/dev/null 2>&1
prompt_event=$(python3 -c 'import json, sys
print(json.dumps({"hook_event_name": "UserPromptSubmit", "prompt": "go on", "cwd": sys.argv[1], "session_id": "s2"}))' "$tree")
run_hook prompt UserPromptSubmit "$prompt_event"
has prompt '"hookEventName":"UserPromptSubmit"'
rm "$tree/src/domain/up.ts"

# The doctor of the wired project: hooks, the program in the folder with a
# blank, the gate calls, the pre-commit hook; a plugin file beside the program.
touch "$bindir/gantrywell.plugin"
expect doctor 0 "$bin" --json doctor "$tree"
python3 - "$work/out" "$bin" <<'PY' || fail=1
import json, sys
report = json.load(open(sys.argv[1]))
rows = {c["id"]: c for c in report["checks"]}
want = {"hooks": "ok", "exe": "ok", "called": "ok", "commit": "ok", "sources": "ok", "cowork": "ok", "judge": "ok"}
bad = {k: rows.get(k, {}).get("verdict") for k in want if rows.get(k, {}).get("verdict") != want[k]}
if bad or rows["exe"]["says"] != "present at " + sys.argv[2] or sys.argv[2] not in rows["cowork"]["says"]:
    print("FAIL doctor:", bad, rows.get("exe"), rows.get("cowork")); sys.exit(1)
if list(report) != ["checks", "sources", "bad", "warn", "root"] or list(report["checks"][0]) != ["id", "name", "verdict", "says", "fix"][:len(report["checks"][0])]:
    print("FAIL doctor: key order", list(report)); sys.exit(1)
PY
rm "$bindir/gantrywell.plugin"

# The gate's matcher in the three forms the agent tool documents: the doctor's
# hooks row for each, and install-hooks mending its own entry where a write
# tool is left out or the matcher is no pattern; then the doctor is content.
python3 - "$bin" "$tree" <<'PY' || fail=1
import json, subprocess, sys
bin, tree = sys.argv[1], sys.argv[2]
path = tree + "/.claude/settings.json"
kept = open(path).read()
NONE = None
rows = [  # matcher (None: no matcher), doctor verdict, words of its text, the matcher after install-hooks
    ("*", "ok", "All four are wired", "*"),
    ("", "ok", "All four are wired", ""),
    (NONE, "ok", "All four are wired", NONE),
    ("Write|Edit|NotebookEdit", "warn", "leaves out MultiEdit.", "Write|Edit|NotebookEdit|MultiEdit"),
    ("Write|Edit|MultiEdit", "warn", "leaves out NotebookEdit.", "Write|Edit|MultiEdit|NotebookEdit"),
    (".*", "ok", "All four are wired", ".*"),
    ("Write|.*Edit", "ok", "All four are wired", "Write|.*Edit"),
    ("Write|Edit|MultiEdit|NotebookEdit)", "bad", "is not a valid pattern", "Write|Edit|MultiEdit|NotebookEdit"),
]
def hooks_row():
    done = subprocess.run([bin, "--json", "doctor", tree], capture_output=True, text=True)
    row = next(c for c in json.loads(done.stdout)["checks"] if c["id"] == "hooks")
    return done.returncode, row
failed = False
for matcher, verdict, says, mended in rows:
    settings = json.loads(kept)
    gate = settings["hooks"]["PreToolUse"][0]
    gate.pop("matcher", None)
    if matcher is not NONE:
        gate["matcher"] = matcher
    open(path, "w").write(json.dumps(settings))
    status, row = hooks_row()
    if row["verdict"] != verdict or says not in row["says"] or status != (1 if verdict == "bad" else 0):
        print(f"FAIL matcher {matcher!r}: doctor status {status}, {row}"); failed = True
    done = subprocess.run([bin, "install-hooks", "--agent", "claude", tree], capture_output=True, text=True)
    after = json.load(open(path))["hooks"]["PreToolUse"]
    if done.returncode != 0 or len(after) != 1 or after[0].get("matcher", NONE) != mended:
        print(f"FAIL matcher {matcher!r}: install-hooks status {done.returncode}, {after}"); failed = True
    status, row = hooks_row()
    if row["verdict"] != "ok":
        print(f"FAIL matcher {matcher!r}: after install-hooks {row}"); failed = True
open(path, "w").write(kept)
sys.exit(1 if failed else 0)
PY

# An empty folder: two bad rows, five warnings, status 1 in both forms.
mkdir "$work/empty"
expect doctor-empty 1 "$bin" --json doctor "$work/empty"
python3 - "$work/out" <<'PY' || fail=1
import json, sys
r = json.load(open(sys.argv[1]))
got = [(c["id"], c["verdict"]) for c in r["checks"]]
want = [("spec", "bad"), ("lock", "ok"), ("baseline", "warn"), ("judge", "warn"), ("hooks", "bad"), ("called", "warn"),
        ("mcp", "warn"), ("commit", "ok"), ("sources", "warn")]
if got != want or r["bad"] != 2 or r["warn"] != 5:
    print("FAIL doctor-empty:", got, r["bad"], r["warn"]); sys.exit(1)
PY
expect doctor-empty-text 1 "$bin" doctor "$work/empty"
has doctor-empty-text '^  ✗ Spec of record$'
has doctor-empty-text '^2 things are not working. Fix them from the top.$'
[ -z "$(ls -A "$work/empty")" ] || { echo "FAIL doctor-empty: it wrote"; fail=1; }

# Connect: no tool, then Cursor, a dry run, a second run, an unreadable file.
mkdir "$work/proj"
expect connect-none 1 "$bin" connect "$work/proj"
expect connect-none-json 1 "$bin" --json connect "$work/proj"
same connect-none-json <(echo '[]')
mkdir -p "$HOME/.cursor"
expect connect-dry 0 "$bin" connect --dry-run "$work/proj"
[ -e "$work/proj/.cursor" ] && { echo "FAIL connect-dry: created a file"; fail=1; }
has connect-dry '^This was a dry run. Nothing was written.$'
expect connect 0 "$bin" connect "$work/proj"
has connect "^  Connected to Cursor ($work/proj/.cursor/mcp.json)$"
cp "$work/proj/.cursor/mcp.json" "$work/mcp.before"
expect connect-again 0 "$bin" --json connect "$work/proj"
has connect-again '"outcome": "same"'
cmp -s "$work/mcp.before" "$work/proj/.cursor/mcp.json" || { echo "FAIL connect-again: the file changed"; fail=1; }
printf '[]' > "$work/proj/.cursor/mcp.json"
expect connect-unreadable 1 "$bin" connect "$work/proj"
expect connect-unreadable-json 0 "$bin" --json connect "$work/proj"
has connect-unreadable-json '"outcome": "unreadable"'

# Init on a git project with a README, then check; a second init changes nothing.
app_and_lib "$work/init"
rmdir "$work/init/.gantrywell"
mkdir -p "$work/init/src/util" && printf 'export const c = 1;\n' > "$work/init/src/util/c.ts"
printf '# Two\n\nAn app and the library it leans on.\n' > "$work/init/README.md"
git -C "$work/init" init -q -b main
expect init 0 "$bin" init "$work/init"
printf '%s\n' \
  "A first draft of the design was written: $work/init/.gantrywell/spec.toml" \
  "" \
  "" \
  "Where the design came from" \
  "  README.md                     what you want to build" \
  >"$work/want"
head -5 "$work/out" | diff "$work/want" - || { echo "FAIL init: head"; fail=1; }
has init '^Groups found: 3$'
has init "^  - app (src/app/\*\*)$"
has init "^  Connected to Cursor ($work/init/.cursor/mcp.json)$"
has init '^The gate is set.'
has init "^The pre-commit check is in place: $work/init/.git/hooks/pre-commit$"
has init '^      An app and the library it leans on.$'
expect init-check 0 "$bin" check "$work/init"
(cd "$work/init" && find . -path ./.git/objects -prune -o -type f -print | sort | xargs md5sum) >"$work/before"
expect init-again 2 "$bin" init "$work/init"
[ -s "$work/out" ] && { echo "FAIL init-again: printed on standard output"; fail=1; }
(cd "$work/init" && find . -path ./.git/objects -prune -o -type f -print | sort | xargs md5sum) \
  | cmp -s - "$work/before" || { echo "FAIL init-again: files changed"; fail=1; }
exit $fail
