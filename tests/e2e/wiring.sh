#!/usr/bin/env bash
# Wiring and health through the built binary, copied into a folder whose name
# has a blank, under a home folder of its own: the pre-commit hook run by a
# real git commit, the agent hook commands run through sh as the agent tool
# runs them, git running hooks from husky's folder (husky from the test peers)
# or from the user's own, connect, doctor and init.
#
#   wiring.sh BIN PEERS
set -u
peers=$2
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
OWN = "Write|Edit|MultiEdit|NotebookEdit"
rows = [  # matcher (None: no matcher), doctor verdict, words of its text, the matcher after install-hooks
    ("*", "ok", "All four are wired", "*"),
    ("", "ok", "All four are wired", ""),
    (NONE, "ok", "All four are wired", NONE),
    ("Write|Edit|NotebookEdit", "warn", "leaves out MultiEdit.", "Write|Edit|NotebookEdit|MultiEdit"),
    ("Write|Edit|MultiEdit", "warn", "leaves out NotebookEdit.", "Write|Edit|MultiEdit|NotebookEdit"),
    (".*", "ok", "All four are wired", ".*"),
    ("Write|.*Edit", "ok", "All four are wired", "Write|.*Edit"),
    ("Write|Edit|MultiEdit|NotebookEdit)", "bad", "is not a valid pattern", OWN),
    # Read alike by RE2 and JavaScript: kept.
    ("^(?:Write|Edit|MultiEdit|NotebookEdit)$", "ok", "All four are wired", "^(?:Write|Edit|MultiEdit|NotebookEdit)$"),
    ("(Write|Edit)|[MN]\\w+Edit", "ok", "All four are wired", "(Write|Edit)|[MN]\\w+Edit"),
    ("W.{3}e|(Multi|Notebook)?Edi[st]", "ok", "All four are wired", "W.{3}e|(Multi|Notebook)?Edi[st]"),
    # Read by RE2 alone: JavaScript refuses them or reads other letters, so no
    # write reaches the gate. Replaced by the installer's own.
    ("[[:alpha:]]+", "bad", "is not a valid pattern", OWN),
    ("\\pL+", "bad", "is not a valid pattern", OWN),
    ("\\C*", "bad", "is not a valid pattern", OWN),
    ("(?i)write|edit|multiedit|notebookedit", "bad", "is not a valid pattern", OWN),
    ("(?P<n>Write|Edit|MultiEdit|NotebookEdit)", "bad", "is not a valid pattern", OWN),
    ("\\AWrite|Edit|MultiEdit|NotebookEdit\\z", "bad", "is not a valid pattern", OWN),
    ("\\QWrite\\E|Edit|MultiEdit|NotebookEdit", "bad", "is not a valid pattern", OWN),
    ("\\x{57}rite|Edit|MultiEdit|NotebookEdit", "bad", "is not a valid pattern", OWN),
]
# JavaScript's own reading, each tool name held whole: what the doctor calls
# sound lets every write tool through there as well; what it calls broken
# does not, or does not compile at all.
js = subprocess.run(["node", "-e", """
const tools = ['Write', 'Edit', 'MultiEdit', 'NotebookEdit'];
const out = JSON.parse(process.argv[1]).map((m) => {
  try { const re = new RegExp('^(?:' + m + ')$'); return tools.every((t) => re.test(t)) ? 'all' : 'not all'; }
  catch (e) { return 'throws'; }
});
console.log(JSON.stringify(out));""", json.dumps([r[0] for r in rows if r[0] not in (NONE, "", "*")])],
                    capture_output=True, text=True)
js_reads = dict(zip([r[0] for r in rows if r[0] not in (NONE, "", "*")], json.loads(js.stdout)))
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
    if matcher not in (NONE, "", "*") and (js_reads[matcher] == "all") != (verdict == "ok"):
        print(f"FAIL matcher {matcher!r}: JavaScript's reading {js_reads[matcher]}, the doctor's {verdict}"); failed = True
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

# Git running hooks from husky's folder: husky's own install (core.hooksPath
# .husky/_, its generated shims), the tracked .husky/pre-commit that its shim
# runs. install-hooks changes nothing there, exits 1 and prints the line; the
# doctor says not wired. Once the line is in .husky/pre-commit, husky's own
# script runs the check: a commit that leaves the design is refused, and the
# doctor says wired.
snap() {  # folder: every file below it with its bytes and permission bits
  (cd "$1" && find . -type f -printf '%m %p\n' | sort && find . -type f | sort | xargs -r md5sum)
}
husky_marker="$work/husky-marker"
hk="$work/husky"
layers_project "$hk"
printf '{"name": "layers", "private": true}\n' > "$hk/package.json"
git -C "$hk" init -q -b main
(cd "$hk" && node "$peers/node_modules/husky/bin.js") >"$work/out" 2>&1 || { echo "FAIL husky: its install failed"; cat "$work/out"; fail=1; }
[ "$(git -C "$hk" config core.hooksPath)" = .husky/_ ] || { echo "FAIL husky: core.hooksPath not set by husky"; fail=1; }
printf 'echo lint >> "%s"\n' "$husky_marker" > "$hk/.husky/pre-commit"
git -C "$hk" add -A && git -C "$hk" commit -q -m start
git -C "$hk" ls-files --error-unmatch .husky/pre-commit >/dev/null 2>&1 || { echo "FAIL husky: .husky/pre-commit untracked"; fail=1; }
[ "$(wc -l <"$husky_marker")" = 1 ] || { echo "FAIL husky: its script did not run"; fail=1; }
# The agent hooks too, so that the doctor's only finding is the commit row.
"$bin" install-hooks --agent claude "$hk" >/dev/null
line="\"$bin\" gate \"\$(git rev-parse --show-toplevel)\""

hooks_elsewhere() {  # name, tree, hooks folder, script
  snap "$3" >"$work/snap-before"
  ls -A "$2/.git/hooks" >"$work/git-hooks-before"
  expect "$1" 1 "$bin" install-hooks "$2"
  same "$1" <(printf "Git runs this repository's hooks from %s, which belongs to another tool or to you, so nothing was written there. For the pre-commit check, add this line to %s:\n%s\n" "$3" "$4" "$line")
  snap "$3" | cmp -s - "$work/snap-before" || { echo "FAIL $1: the hooks folder changed"; snap "$3" | diff "$work/snap-before" -; fail=1; }
  ls -A "$2/.git/hooks" | cmp -s - "$work/git-hooks-before" || { echo "FAIL $1: .git/hooks changed"; fail=1; }
  expect "$1-doctor" 0 "$bin" --json doctor "$2"
  python3 - "$work/out" "$4" "$line" "$1" <<'PY' || fail=1
import json, sys
commit = next(c for c in json.load(open(sys.argv[1]))["checks"] if c["id"] == "commit")
if commit["verdict"] != "warn" or not commit["says"].startswith("Not wired") or sys.argv[2] not in commit["fix"] \
        or "`" + sys.argv[3] + "`" not in commit["fix"]:
    print(f"FAIL {sys.argv[4]}-doctor:", commit); sys.exit(1)
PY
}
hooks_wired() {  # name, tree, script, marker lines after the refused commit
  expect "$1-doctor" 0 "$bin" --json doctor "$2"
  python3 - "$work/out" "$1" <<'PY' || fail=1
import json, sys
commit = next(c for c in json.load(open(sys.argv[1]))["checks"] if c["id"] == "commit")
if commit["verdict"] != "ok" or commit["says"] != "wired":
    print(f"FAIL {sys.argv[2]}-doctor:", commit); sys.exit(1)
PY
  printf "import { button } from '../ui/button';\nexport const late = button;\n" > "$2/src/domain/late.ts"
  git -C "$2" add -A
  git -C "$2" commit -q -m "a layer breach" >"$work/out" 2>&1 && { echo "FAIL $1: a breach was committed"; fail=1; }
  has "$1" 'Gantrywell: this commit is off the design.'
  [ "$(wc -l <"$husky_marker")" = "$4" ] || { echo "FAIL $1: the repository's own script did not run"; fail=1; }
  rm "$2/src/domain/late.ts"
  expect "$1-install" 0 "$bin" install-hooks "$2"
  same "$1-install" <(printf 'The pre-commit check is in place: %s\nFrom here on, commits that leave the design are stopped.\n' "$3")
}
hooks_elsewhere husky "$hk" "$hk/.husky/_" "$hk/.husky/pre-commit"
# The line as install-hooks printed it, added as a person would.
"$bin" install-hooks "$hk" | tail -n 1 >> "$hk/.husky/pre-commit"
hooks_wired husky-wired "$hk" "$hk/.husky/pre-commit" 2
[ ! -e "$hk/.git/hooks/pre-commit" ] || { echo "FAIL husky: a hook git never runs was written"; fail=1; }

# An older husky: core.hooksPath .husky, the tracked scripts themselves there.
printf '#!/usr/bin/env sh\necho lint >> "%s"\n' "$husky_marker" > "$hk/.husky/pre-commit"
chmod +x "$hk/.husky/pre-commit"
git -C "$hk" config core.hooksPath .husky
hooks_elsewhere older-husky "$hk" "$hk/.husky" "$hk/.husky/pre-commit"
"$bin" install-hooks "$hk" | tail -n 1 >> "$hk/.husky/pre-commit"
hooks_wired older-husky-wired "$hk" "$hk/.husky/pre-commit" 3

# A core.hooksPath of the user's own configuration, outside the repository:
# it reaches every repository they have, and is left untouched.
own="$work/own-hooks"
mkdir -p "$own"
printf '#!/bin/sh\necho mine\n' > "$own/pre-commit"
chmod +x "$own/pre-commit"
git config --global core.hooksPath "$own"
plain="$work/plain"
layers_project "$plain"
git -C "$plain" init -q -b main
"$bin" install-hooks --agent claude "$plain" >/dev/null
hooks_elsewhere global "$plain" "$own" "$own/pre-commit"
[ ! -e "$plain/.git/hooks/pre-commit" ] || { echo "FAIL global: a hook git never runs was written"; fail=1; }
git config --global --unset core.hooksPath

# A hooks folder of the work tree whose script holds the line, but that git
# may not execute: git passes over it and a commit that leaves the design goes
# through. install-hooks (exit 1) and the doctor say so and give the command;
# run as printed, it lets git run the script, and such a commit is refused.
wt="$work/tree-hooks"
layers_project "$wt"
git -C "$wt" init -q -b main
git -C "$wt" config core.hooksPath .githooks
mkdir "$wt/.githooks"
printf 'echo lint >> "%s"\n%s\n' "$husky_marker" "$line" > "$wt/.githooks/pre-commit"
git -C "$wt" add -A && git -C "$wt" commit -q -m start
"$bin" install-hooks --agent claude "$wt" >/dev/null
expect skipped 1 "$bin" install-hooks "$wt"
has skipped "^$wt/.githooks/pre-commit holds the line that runs the pre-commit check, but git passes over it because it is not executable. To let git run it:$"
tail -n 1 "$work/out" >"$work/command"
expect skipped-doctor 0 "$bin" --json doctor "$wt"
python3 - "$work/out" "$(cat "$work/command")" <<'PY' || fail=1
import json, sys
commit = next(c for c in json.load(open(sys.argv[1]))["checks"] if c["id"] == "commit")
if commit["verdict"] != "warn" or "is not executable" not in commit["fix"] or "`" + sys.argv[2] + "`" not in commit["fix"]:
    print("FAIL skipped-doctor:", commit); sys.exit(1)
PY
printf "import { button } from '../ui/button';\nexport const late = button;\n" > "$wt/src/domain/late.ts"
git -C "$wt" add -A
git -C "$wt" commit -q -m "passed over" >/dev/null 2>&1 || { echo "FAIL skipped: git ran a hook it may not execute"; fail=1; }
git -C "$wt" rm -q src/domain/late.ts && git -C "$wt" commit -q --no-verify -m "taken back"
sh -c "$(cat "$work/command")" || { echo "FAIL skipped: the printed command failed"; fail=1; }
hooks_wired skipped-run "$wt" "$wt/.githooks/pre-commit" 4

# A lock whose deletion was committed past the commit check, with no revision
# stacked: no approval is on record, and the doctor says the spec is unguarded.
lk="$work/lock"
layers_project "$lk"
git -C "$lk" init -q -b main
"$bin" install-hooks --agent claude "$lk" >/dev/null
expect lock-approve 0 "$bin" approve "$lk"
git -C "$lk" add -A && git -C "$lk" commit -q -m approved
git -C "$lk" rm -q .gantrywell/spec.lock
lock_row() {  # name, verdict, words of its text, fix
  expect "$1" "$5" "$bin" --json doctor "$lk"
  python3 - "$work/out" "$1" "$2" "$3" "$4" <<'PY' || fail=1
import json, sys
lock = next(c for c in json.load(open(sys.argv[1]))["checks"] if c["id"] == "lock")
if lock["verdict"] != sys.argv[3] or sys.argv[4] not in lock["says"] or lock.get("fix", "") != sys.argv[5]:
    print(f"FAIL {sys.argv[2]}:", lock); sys.exit(1)
PY
}
lock_row lock-deleted bad "" 'If you recognise the change, run `gantrywell spec accept --why "<why>" .`; if not, read the diff' 1
git -C "$lk" commit -q --no-verify -m "the lock goes"
lock_row lock-gone warn "The spec has no approval lock." 'Run `gantrywell approve .`' 0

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

# Init where git runs hooks from husky's older folder: it says what to add
# there, changes nothing in it, and goes on to its closing notices.
app_and_lib "$work/init-husky"
rmdir "$work/init-husky/.gantrywell"
git -C "$work/init-husky" init -q -b main
git -C "$work/init-husky" config core.hooksPath .husky
mkdir "$work/init-husky/.husky"
printf '#!/usr/bin/env sh\nnpx lint-staged\n' > "$work/init-husky/.husky/pre-commit"
snap "$work/init-husky/.husky" >"$work/snap-before"
expect init-husky 0 "$bin" init "$work/init-husky"
has init-husky "^Git runs this repository's hooks from $work/init-husky/.husky, "
grep -qxF "$line" "$work/out" || { echo "FAIL init-husky: the line is not printed"; fail=1; }
has init-husky 'module responsibilities are still blank'
grep -q 'The pre-commit check is in place' "$work/out" && { echo "FAIL init-husky: says the check is in place"; fail=1; }
snap "$work/init-husky/.husky" | cmp -s - "$work/snap-before" || { echo "FAIL init-husky: .husky changed"; fail=1; }
exit $fail
