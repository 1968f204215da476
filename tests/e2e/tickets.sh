#!/usr/bin/env bash
# Work tickets through the built binary on a git project: start hands out the
# contract, finish holds against the ticket only what it added, tasks lists
# what is not closed; then the JSON forms, an unknown ticket, a project
# without a spec and one without git.
set -u
bin=$1
. "$(dirname "$0")/steps.sh"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GANTRYWELL_LANG=en
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com

lacks() {  # name, pattern: not on the last command's standard output
  grep -q -- "$2" "$work/out" && { echo "FAIL $1: '$2' in output"; fail=1; }
}
err_has() {  # name, text: on the last command's standard error
  grep -qF -- "$2" "$work/err" || { echo "FAIL $1: no '$2' on stderr"; cat "$work/err"; fail=1; }
}
quiet() {  # name: nothing on the last command's standard output
  [ -s "$work/out" ] && { echo "FAIL $1: wrote to stdout"; head -3 "$work/out"; fail=1; }
}
state() {  # project, ticket: its state in the database
  sqlite3 "$1/.gantrywell/gantrywell.db" "SELECT state FROM task WHERE id = $2"
}

spec() {  # template id
  cat <<EOF
[project]
name = "tickets"
intent = "Keep the core inside"
template = "$1"

[[layer]]
name = "app"
paths = ["src/app/**"]

[[layer]]
name = "core"
paths = ["src/core/**"]

[[module]]
name = "app"
paths = ["src/app/**"]

[[module]]
name = "core"
paths = ["src/core/**"]
EOF
}

files() {  # folder: the app uses the core; src/misc/x.ts belongs to no module
  mkdir -p "$1/src/app" "$1/src/core" "$1/src/misc"
  printf ".gantrywell/\n" > "$1/.gitignore"
  printf "import { c } from '../core/c';\nexport const a = c(1);\n" > "$1/src/app/a.ts"
  printf 'export function c(x: number): number { return x; }\n' > "$1/src/core/c.ts"
  printf 'export const m = 1;\n' > "$1/src/misc/x.ts"
}

project() {  # folder, template id: the files and the spec, committed
  files "$1"
  mkdir -p "$1/.gantrywell"
  spec "$2" > "$1/.gantrywell/spec.toml"
  git -C "$1" init -q -b main && git -C "$1" add -A && git -C "$1" commit -q -m first
}

breach='import { a } from "../app/a";\nexport const d = a;\n'

# The road of one ticket. The unspecified file is there before it opens.
p=$work/p
project "$p" ""
expect start 0 "$bin" start "add export" "$p"
has start-opened '^Opened work ticket 1\. The 1 violations already present are not this task’s doing\.$'
[ "$(sed -n 2p "$work/out")" = "" ] || { echo "FAIL start: no blank line after the opened line"; fail=1; }
[ "$(sed -n 3p "$work/out")" = "# Gantrywell work contract" ] || { echo "FAIL start: no contract"; fail=1; }
has start-task '^add export$'

printf "$breach" > "$p/src/core/d.ts"
expect finish-failing 1 "$bin" finish 1 "$p"
has finish-failed '^Work ticket 1 did not pass (attempt 1)\. Only what this task added is listed\.$'
has finish-inherited '^1 were already there and remain (not this task’s doing)$'
has finish-breach '^  ✗ .*src/core/d\.ts'
has finish-instruction '^      Remove the import from `src/core/d\.ts`'
has finish-next '^Once fixed, run `gantrywell finish 1` again\.$'
lacks finish-inherited-listed 'src/misc/x\.ts'
[ "$(state "$p" 1)" = failed ] || { echo "FAIL finish-failing: state $(state "$p" 1)"; fail=1; }

expect tasks-failed 0 "$bin" tasks "$p"
has tasks-head '^1 work tickets are not closed$'
has tasks-ticket '^  ✗ 1 — add export$'
has tasks-time '^      [0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z$'
has tasks-why '^      .*src/core/d\.ts'

rm "$p/src/core/d.ts"
expect finish-passing 0 "$bin" finish 1 "$p"
has finish-passed '^Work ticket 1 passed (attempt 2)\.$'
has finish-passed-inherited '^1 were already there and remain'
lacks finish-passed-items '✗'
[ "$(state "$p" 1)" = done ] || { echo "FAIL finish-passing: state $(state "$p" 1)"; fail=1; }
expect tasks-none 0 "$bin" tasks "$p"
has tasks-none '^No work ticket is open\.$'

# One more file in a finding that was there is the ticket's: it blocks when the
# spec follows a template, and is listed without blocking otherwise.
for t in none clean; do
  g=$work/grown-$t
  project "$g" "$([ $t = none ] || echo $t)"
  expect "grown-$t-start" 0 "$bin" start "more" "$g"
  printf 'export const n = 1;\n' > "$g/src/misc/y.ts"
  if [ $t = none ]; then
    expect grown-none 0 "$bin" finish 1 "$g"
    has grown-none-listed '^  ・ .*src/misc/y\.ts'
  else
    expect grown-clean 1 "$bin" finish 1 "$g"
    has grown-clean-listed '^  ✗ .*src/misc/y\.ts'
  fi
  lacks "grown-$t-inherited" 'already there'
done

# The JSON forms print envelopes and exit 0, a failing finish included.
j=$work/json
project "$j" ""
expect json-start 0 "$bin" --json start "add export" "$j"
has json-start-op '^  "op": "start",$'
has json-start-ok '^  "ok": true,$'
has json-start-contract '^    "contract": "# Gantrywell work contract'
has json-start-id '^    "id": 1,$'
has json-start-known '^    "known": 1$'
lacks json-start-handoff '"handoff"'
printf "$breach" > "$j/src/core/d.ts"
expect json-finish 0 "$bin" --json finish 1 "$j"
has json-finish-op '^  "op": "finish",$'
has json-finish-attempts '^    "attempts": 1,$'
has json-finish-inherited '^    "inherited": 1,$'
has json-finish-blocking '^        "blocking": true,$'
has json-finish-data-ok '^    "ok": false$'
has json-finish-count '^  "blocking": 1,$'
expect json-tasks 0 "$bin" --json tasks "$j"
has json-tasks-op '^  "op": "tasks",$'
has json-tasks-state '"state": "failed"'
has json-tasks-count '^  "blocking": 1,$'
has json-tasks-sha '"base_sha": "[0-9a-f]\{40\}"'
expect json-unknown 0 "$bin" --json finish 42 "$j"
has json-unknown-ok '^  "ok": false,$'
has json-unknown-error '"error": "The spec of record is written wrongly: There is no work ticket number 42"'

# An unknown ticket at the terminal.
expect unknown 2 "$bin" finish 42 "$j"
quiet unknown
err_has unknown 'Error: The spec of record is written wrongly: There is no work ticket number 42'

# No spec: nothing opens.
n=$work/nospec
files "$n"
git -C "$n" init -q -b main && git -C "$n" add -A && git -C "$n" commit -q -m first
expect nospec 2 "$bin" start "add export" "$n"
quiet nospec
err_has nospec 'There is no design yet. Run init or adopt first. Shares are not decided on your behalf.'
expect nospec-json 0 "$bin" --json start "add export" "$n"
has nospec-json-ok '^  "ok": false,$'
has nospec-json-error 'There is no design yet'
expect nospec-tasks 0 "$bin" tasks "$n"
has nospec-tasks '^No work ticket is open\.$'

# No git: the ticket opens without a base.
w=$work/nogit
files "$w"
mkdir -p "$w/.gantrywell"
spec "" > "$w/.gantrywell/spec.toml"
expect nogit-start 0 "$bin" start "add export" "$w"
expect nogit-tasks 0 "$bin" --json tasks "$w"
has nogit-sha '"base_sha": null'

exit $fail
