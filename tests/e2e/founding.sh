#!/usr/bin/env bash
# Templates, fit, adopt and init of the real binary: the templates listing
# against golden texts (English, Japanese), one synthetic tree per template
# (fit ranks it first, adopt writes its rules and report, check passes right
# after), adopting over a revision chain, and init twice.
#
#   founding.sh BIN FIXTURE_WRITER GOLDEN_DIR
set -u
bin=$1
writer=$2
golden=$3
. "$(dirname "$0")/steps.sh"
# init connects the AI tools of the home folder: one of its own, with none.
export HOME="$work/home"
unset USERPROFILE APPDATA
mkdir -p "$HOME"

expect templates 0 "$bin" templates
same templates "$golden/templates.en.golden"
expect templates-ja 0 "$bin" --lang ja templates
same templates-ja "$golden/templates.ja.golden"
expect templates-json 0 "$bin" --json templates
same templates-json "$golden/templates.en.golden"

files() {  # folder, paths...: each file exports one constant
  local dir=$1
  shift
  for f in "$@"; do
    mkdir -p "$(dirname "$dir/$f")"
    printf 'export const x = 1;\n' >"$dir/$f"
  done
}

# id, folder for the 11 extra files, whether the tree has a test, paths...
tree() {
  local id=$1 extra=$2 tested=$3
  shift 3
  local p="$work/$id"
  files "$p" "$@"

  expect "fit-json $id" 0 "$bin" --json fit "$p"
  python3 - "$work/out" "$id" <<'PY' || fail=1
import json, sys
fits = json.load(open(sys.argv[1]))
best = fits[0]
want = {"template": sys.argv[2], "ratio": 1.0, "unplaced": 0}
got = {k: best[k] for k in want}
if got != want:
    print("FAIL fit-json %s: first is %s" % (sys.argv[2], got))
    sys.exit(1)
PY
  expect "fit $id" 0 "$bin" fit "$p"
  has "fit $id" "^  $id "

  for i in 0 1 2 3 4 5 6 7 8 9 10; do files "$p" "$extra/m$i.ts"; done
  expect "adopt $id" 0 "$bin" adopt "$id" "$p"
  has "adopt $id" "^Adopted .*: $p/.gantrywell/spec.toml$"
  has "adopt $id" "^11 files fit nowhere in the template:$"
  [ "$(grep -c "^  $extra/m" "$work/out")" = 8 ] || { echo "FAIL adopt $id: not 8 paths listed"; fail=1; }
  has "adopt $id" "^… and 3 more$"
  if [ "$tested" = yes ]; then
    grep -q 'This project has no tests at all' "$work/out" && { echo "FAIL adopt $id: no-tests notice"; fail=1; }
  else
    has "adopt $id" '^  This project has no tests at all.$'
  fi
  expect "check after adopt $id" 0 "$bin" check "$p"
  cp "$p/.gantrywell/spec.toml" "$work/spec-$id.toml"
}

tree feature-sliced src/misc no \
  src/app/main.ts src/pages/home/index.ts src/widgets/header/index.ts src/features/login/index.ts \
  src/entities/user/index.ts src/shared/ui/button.ts
tree bulletproof-react src/misc no \
  src/app/routes.ts src/features/cart/api/get.ts src/components/button.ts src/hooks/use.ts src/utils/format.ts
tree nx-workspace tools no \
  apps/web/src/main.ts libs/feature/cart/src/index.ts libs/ui/button/src/index.ts \
  libs/data-access/api/src/index.ts libs/util/format/src/index.ts
tree clean src/misc yes \
  src/adapters/http/server.ts src/application/place_order.ts src/domain/order.ts src/domain/order.test.ts

# feature-sliced under src with no manifest: exactly the template's rules.
python3 - "$work/spec-feature-sliced.toml" <<'PY' || fail=1
import sys, tomllib
spec = tomllib.load(open(sys.argv[1], "rb"))
rules = [(r["kind"], r.get("scope") or r.get("path")) for r in spec["rule"]]
want = [("acyclic", "**")]
for layer in ["pages", "widgets", "features", "entities"]:
    want += [(k, "src/%s/**" % layer) for k in ["slice-entry", "slice-isolation", "segments"]]
want += [("require", "src/%s/**" % l) for l in ["app", "pages", "widgets", "features", "entities", "shared"]]
if rules != want:
    print("FAIL feature-sliced rules:", rules)
    sys.exit(1)
entries = [r["entry"] for r in spec["rule"] if r["kind"] == "slice-entry"]
allows = [r["allow"] for r in spec["rule"] if r["kind"] == "segments"]
if entries != [["index.ts", "index.tsx", "index.js"]] * 4 or allows != [["ui", "api", "model", "lib", "config"]] * 4:
    print("FAIL feature-sliced lists:", entries, allows)
    sys.exit(1)
PY

expect unknown-template 2 "$bin" adopt Clean "$work/feature-sliced"
grep -qx 'Error: The spec of record is written wrongly: Template `Clean` is not one we know' "$work/err" \
  || { echo "FAIL unknown-template: $(cat "$work/err")"; fail=1; }

# Adopting over a chain of revisions stacks one more, which spec show prints.
shop="$work/shop"
"$writer" "$shop" || { echo "FAIL: the fixture chain could not be written"; exit 1; }
files "$shop" src/domain/order.ts
expect adopt-chain 0 "$bin" adopt clean "$shop"
[ "$(ls "$shop/.gantrywell/spec" | wc -l)" = 5 ] || { echo "FAIL adopt-chain: $(ls "$shop/.gantrywell/spec")"; fail=1; }
expect adopt-chain-show 0 "$bin" spec show "$shop"
head -1 "$work/out" | grep -Eq '^# revision 4   digest [0-9a-f]{32}$' || { echo "FAIL adopt-chain-show: $(head -1 "$work/out")"; fail=1; }
has adopt-chain-show '^template = "clean"$'
expect adopt-chain-check 0 "$bin" check "$shop"
expect adopt-chain-log 0 "$bin" spec log "$shop"
has adopt-chain-log '^revision 4  Adopted the template clean  (you'

# init: a first draft, then a refusal that changes nothing.
app_and_lib "$work/two"
rmdir "$work/two/.gantrywell"
files "$work/two" src/util/c.ts
expect init 0 "$bin" init "$work/two"
has init '^Groups found: 3$'
[ "$(wc -c <"$work/two/.gantrywell/.gitignore")" = 72 ] || { echo "FAIL init: .gitignore"; fail=1; }
expect init-check 0 "$bin" check "$work/two"
snapshot "$work/two" >"$work/before"
expect init-again 2 "$bin" init "$work/two"
grep -qx "Error: The spec of record is written wrongly: cannot overwrite: $work/two/.gantrywell/spec.toml already exists" "$work/err" \
  || { echo "FAIL init-again: $(cat "$work/err")"; fail=1; }
[ -s "$work/out" ] && { echo "FAIL init-again: printed on standard output"; fail=1; }
unchanged init-again "$work/two"
exit $fail
