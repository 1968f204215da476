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

layers_project() {  # folder: the layers ui, domain and infra as spec and modules, and one clean file in each
  mkdir -p "$1/.gantrywell" "$1/src/ui" "$1/src/domain" "$1/src/infra"
  cat > "$1/.gantrywell/spec.toml" <<'TOML'
[project]
name = "layers"
intent = "Three layers"

[[layer]]
name = "ui"
paths = ["src/ui/**"]

[[layer]]
name = "domain"
paths = ["src/domain/**"]

[[layer]]
name = "infra"
paths = ["src/infra/**"]

[[module]]
name = "ui"
paths = ["src/ui/**"]

[[module]]
name = "domain"
paths = ["src/domain/**"]

[[module]]
name = "infra"
paths = ["src/infra/**"]
TOML
  printf 'export const button = 1;\n' > "$1/src/ui/button.ts"
  printf "import { db } from '../infra/db';\nexport const order = db;\n" > "$1/src/domain/order.ts"
  printf 'export const db = 1;\n' > "$1/src/infra/db.ts"
}

same() {  # name, file: the last command's standard output is exactly the file
  diff -u "$2" "$work/out" >"$work/diff" || { echo "FAIL $1: output differs"; cat "$work/diff"; fail=1; }
}

snapshot() {  # every file under .gantrywell of a project, with its digest
  (cd "$1" && find .gantrywell -type f | sort | xargs md5sum)
}

unchanged() {  # name, project: nothing under .gantrywell changed since $work/before
  snapshot "$2" >"$work/after"
  cmp -s "$work/before" "$work/after" || { echo "FAIL $1: files changed"; diff "$work/before" "$work/after"; fail=1; }
}
