#!/usr/bin/env bash
# A project reached through a linked folder (the project folder itself, or a
# folder on the way to it, as a linked home or work folder is): check, stopped,
# decide and past through the linked path find the records made through the
# real one, and add to them; nothing warns that the database cannot be used.
set -u
bin=$1
. "$(dirname "$0")/steps.sh"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com

q() {  # project, sql
  sqlite3 "$1/.gantrywell/gantrywell.db" "$2"
}
json_has() {  # name, python expression over `d`, the last --json output
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(0 if eval(sys.argv[2]) else 1)' \
    "$work/out" "$2" || { echo "FAIL $1: not $2"; head -c 600 "$work/out"; echo; fail=1; }
}
no_warning() {  # name: nothing on standard error
  [ -s "$work/err" ] && { echo "FAIL $1: warned"; cat "$work/err"; fail=1; }
}

# Each row: name, the real project folder, and the linked path that leads to it.
while IFS='|' read -r name real linked; do
  real="$work/$real"
  linked="$work/$linked"
  layers_project "$real"
  printf 'export function total(a: number, b: number): number {\n  return a + b;\n}\n' >"$real/src/domain/total.ts"
  printf 'export const session = 1;\n' >"$real/src/ui/session.ts"
  git -C "$real" init -q && git -C "$real" add -A && git -C "$real" commit -q -m first
  case $name in
    root) ln -s "$real" "$linked" ;;
    middle) ln -s "$work/real-home" "$work/home" ;;
  esac

  # Through the real path: a layer breach opens a stopped record, a changed
  # body gets a ledger row, a changed session file interrupts.
  printf "import { button } from '../ui/button';\nexport const db = button;\n" >"$real/src/infra/db.ts"
  printf 'export function total(a: number, b: number): number {\n  return b + a;\n}\n' >"$real/src/domain/total.ts"
  printf 'export const session = 2;\n' >"$real/src/ui/session.ts"
  expect "$name-check-real" 1 "$bin" check "$real"
  expect "$name-decide-real" 0 "$bin" --json decide "$real"
  json_has "$name-decide-real" 'd["data"]["action"] == "interrupt" and d["data"]["cause"] == "auth"'

  # Through the linked path the same memory answers.
  expect "$name-stopped" 0 "$bin" --json stopped "$linked"
  no_warning "$name-stopped"
  json_has "$name-stopped" '[(s["kind"], s["closed_ts"]) for s in d["stopped"]] == [("layer-breach", None)]'
  expect "$name-decide" 0 "$bin" --json decide "$linked"
  no_warning "$name-decide"
  json_has "$name-decide" 'd["data"]["because"] == {"kind": "already-said", "cause": "auth"}'
  expect "$name-past" 0 "$bin" past total "$linked"
  no_warning "$name-past"
  has "$name-past" '^total  $'
  has "$name-past" 'who did this is not known'
  expect "$name-check" 1 "$bin" check "$linked"
  no_warning "$name-check"
  [ "$(q "$real" 'SELECT count(*) FROM snapshot')" = 2 ] ||
    { echo "FAIL $name-check: $(q "$real" 'SELECT count(*) FROM snapshot') snapshots, want 2"; fail=1; }
  [ "$(q "$real" 'SELECT count(*) FROM stopped')" = 1 ] ||
    { echo "FAIL $name-check: the stopped record was opened again"; fail=1; }
done <<'ROWS'
root|real|p
middle|real-home/proj|home/proj
ROWS
exit $fail
