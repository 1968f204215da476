# Shared steps of the end-to-end scripts. Source it first: it sets fail=0 and
# $work, a scratch folder removed on exit. Each step prints FAIL lines and sets
# fail=1.
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {  # name, want status, command...: runs it, output in $work/out and $work/err
  local name=$1 want=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: status $got, want $want"; head -5 "$work/out"; cat "$work/err"; fail=1
  fi
}

has() {  # name, pattern (on the last command's standard output)
  grep -q -- "$2" "$work/out" || { echo "FAIL $1: no '$2' in output"; head -5 "$work/out"; fail=1; }
}

# The spec of app_and_lib's tree: one module for each folder, nothing broken.
app_and_lib_spec='[project]
name = "two"
intent = "Keep app and lib apart"

[[module]]
name = "app"
paths = ["src/app/**"]

[[module]]
name = "lib"
paths = ["src/lib/**"]
'

app_and_lib() {  # folder [name]: src/app/<name, a.ts> importing src/lib/b.ts, and an empty .gantrywell
  mkdir -p "$1/src/app" "$1/src/lib" "$1/.gantrywell"
  printf "import { b } from '../lib/b';\nexport const a = b;\n" > "$1/src/app/${2:-a.ts}"
  printf 'export const b = 1;\n' > "$1/src/lib/b.ts"
}
