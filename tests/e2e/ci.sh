#!/usr/bin/env bash
# ci of the real binary on scripted repositories with a local bare origin: a
# branch that moves governance files and breaks a layer, one with warnings
# only, the same in a project below the repository's top, a project without a
# spec, and annotation lines held against GitHub's own toolkit (npm
# @actions/core from the test peers, run by node).
set -u
bin=$1
peers=$2
. "$(dirname "$0")/steps.sh"
export GANTRYWELL_LANG=en
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com

layers_spec='[project]
name = "two"

[[layer]]
name = "ui"
paths = ["ui/**"]

[[layer]]
name = "core"
paths = ["core/**"]

[[module]]
name = "ui"
paths = ["ui/**"]

[[module]]
name = "core"
paths = ["core/**"]
'

commit() {  # repo, message
  git -C "$1" add -A && git -C "$1" commit -q -m "$2"
}

# A repository whose main, pushed to a bare origin, holds an approved project
# at the place given ("" for the top; else ending in "/").
make_repo() {  # repo, place
  local repo=$1 proj=$1/$2
  git init -q --bare "$repo.git"
  git init -q -b main "$repo"
  git -C "$repo" remote add origin "$repo.git"
  mkdir -p "$proj/ui" "$proj/core" "$proj/.gantrywell"
  printf 'gantrywell.db*\n' > "$repo/.gitignore"
  printf '%s' "$layers_spec" > "$proj/.gantrywell/spec.toml"
  printf "import { c } from '../core/c';\nexport const v = c;\n" > "$proj/ui/view.ts"
  printf 'export const c = 1;\n' > "$proj/core/c.ts"
  "$bin" approve "$proj" >/dev/null || { echo "FAIL approve in $repo"; fail=1; }
  commit "$repo" start
  git -C "$repo" push -q origin main
}

json_field() {  # python expression over the envelope d, on the last output
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$work/out" "$1"
}

starts() {  # name, prefix...: the last output has one line per prefix, each beginning with its own
  local name=$1 n=0
  shift
  while IFS= read -r line; do
    n=$((n + 1))
    [ $n -le $# ] && [ "${line#"${!n}"}" != "$line" ] && continue
    echo "FAIL $name: line $n: $line"; fail=1
  done < "$work/out"
  [ $n = $# ] || { echo "FAIL $name: $n lines, want $#"; fail=1; }
}

check_equal() {  # name, got, want
  [ "$2" = "$3" ] || { echo "FAIL $1: got [$2], want [$3]"; fail=1; }
}

branch_scenario() {  # name, place
  local name=$1 place=$2 repo=$work/$1 proj
  proj=$repo/$place
  make_repo "$repo" "$place"
  git -C "$repo" checkout -q -b topic
  printf '\n[[module]]\nname = "extra"\npaths = ["extra/**"]\n' >> "$proj/.gantrywell/spec.toml"
  mkdir -p "$proj/.gantrywell/decided"
  printf '# decided\n' > "$proj/.gantrywell/decided/web.toml"
  printf '# board\n' > "$proj/.gantrywell/board.toml"
  printf "import { v } from '../ui/view';\nexport const c = 1;\n" > "$proj/core/c.ts"
  commit "$repo" "branch work"

  expect "$name-json" 1 "$bin" ci "$proj" --base origin/main --json
  check_equal "$name-rows" "$(json_field '[(g["path"], g["blocking"]) for g in d["data"]["governance"]]')" \
    "[('${place}.gantrywell/decided/web.toml', False), ('${place}.gantrywell/spec.toml', True)]"
  check_equal "$name-base" "$(json_field 'd["data"]["base"]')" "$(git -C "$repo" rev-parse origin/main | cut -c1-12)"
  check_equal "$name-chain" "$(json_field 'len(d["data"]["chain"]) == 1 and "rewritten after its approval" in d["data"]["chain"][0]')" True
  check_equal "$name-breach" "$(json_field '[v["files"] for v in d["data"]["violations"]]')" "[['core/c.ts', 'ui/view.ts']]"
  check_equal "$name-counts" "$(json_field '(d["ok"], d["data"]["ok"], d["blocking"], d["warnings"])')" "(True, False, 2, 2)"

  expect "$name-report" 1 "$bin" ci "$proj" --base origin/main
  has "$name-report" "^  Compared against: "
  has "$name-report" "^This branch moves governance files"
  has "$name-report" "^  ！ ${place}.gantrywell/spec.toml$"
  has "$name-report" "^  ・ ${place}.gantrywell/decided/web.toml$"
  has "$name-report" "^  ✗ The spec of record was rewritten after its approval at "
  has "$name-report" "^  ✗ core/c.ts uses ui/view.ts"
  has "$name-report" "^Not safe to merge. Fix from the top.$"
  grep -q board "$work/out" && { echo "FAIL $name-report: the board is a governance row"; fail=1; }

  expect "$name-github" 1 "$bin" ci "$proj" --base origin/main --github
  starts "$name-github" "::warning file=${place}.gantrywell/decided/web.toml::The decision ledger grew" \
    "::warning file=${place}.gantrywell/spec.toml::The spec of record changed." \
    "::error::The spec of record was rewritten after its approval at " \
    "::error file=${place}core/c.ts::core/c.ts uses ui/view.ts"

  # A branch with warnings only: a file in no module.
  git -C "$repo" checkout -q -b calm main
  mkdir -p "$proj/tools"
  printf 'export const g = 1;\n' > "$proj/tools/gen.ts"
  commit "$repo" "a tool"
  expect "$name-calm" 0 "$bin" ci "$proj" --base origin/main
  has "$name-calm" "^  △ "
  check_equal "$name-calm-last" "$(tail -1 "$work/out")" "Safe to merge."
  expect "$name-calm-json" 0 "$bin" ci "$proj" --base origin/main --json
  expect "$name-calm-github" 0 "$bin" ci "$proj" --base origin/main --github
  starts "$name-calm-github" "::warning file=${place}tools/gen.ts::1 file is not written down in the design"

  # Without a base: no governance section.
  git -C "$repo" checkout -q topic
  expect "$name-no-base" 1 "$bin" ci "$proj"
  has "$name-no-base" "^  No base branch was given (--base origin/main)"
  grep -q "Start the review here" "$work/out" && { echo "FAIL $name-no-base: governance section"; fail=1; }
}

branch_scenario top ""
branch_scenario sub "apps/web/"

# No spec: the no-spec entry in chain, no findings, exit 1 in all three forms.
repo=$work/bare
mkdir -p "$repo"
printf 'export const a = 1;\n' > "$repo/a.ts"
expect no-spec-json 1 "$bin" ci "$repo" --json
check_equal no-spec-chain "$(json_field '(d["data"]["chain"], d["data"]["violations"], d["data"]["ok"])')" \
  "(['There is no spec of record. Raise one with \`gantrywell init .\`, or start from \`gantrywell found \"<what you want to build>\"\`.'], [], False)"
expect no-spec-report 1 "$bin" ci "$repo"
has no-spec-report "^  ✗ There is no spec of record"
expect no-spec-github 1 "$bin" ci "$repo" --github
has no-spec-github "^::error::There is no spec of record"

# Annotation lines against the toolkit: a file whose name holds LF, CR, a
# workflow command, '%', ':' and ',' breaks the layer rule and sits in the
# decided folder; its finding's text runs over two lines. A second one holds
# ESC, BEL and a tab, which the toolkit lets through raw and ci writes as %XX.
repo=$work/escapes
make_repo "$repo" ""
git -C "$repo" checkout -q -b evil
evil=$'x\n\r::error::50%:a,b.ts'
ctl=$'y\e]0;title\a\e[2J\t.ts'
printf "import { v } from '../ui/view';\nexport const x = 1;\n" > "$repo/core/$evil"
printf "import { v } from '../ui/view';\nexport const y = 1;\n" > "$repo/core/$ctl"
mkdir -p "$repo/.gantrywell/decided"
printf '# decided\n' > "$repo/.gantrywell/decided/$evil"
printf 'export const c = 2;\n' > "$repo/core/c.ts"
commit "$repo" "evil names"
expect escapes-json 1 "$bin" ci "$repo" --base origin/main --json
cp "$work/out" "$work/envelope.json"
python3 - "$work/envelope.json" "$work/calls.json" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))["data"]
calls = [["warning", g["why"], g["path"]] for g in d["governance"]]
calls += [["error", c, None] for c in d.get("chain", [])]
calls += [["error" if v["blocking"] else "warning", v["human"], (v.get("files") or [None])[0]] for v in d["violations"]]
calls += [["notice", "The body of %s changed and no test confirms it" % u, None] for u in d["unguarded"]]
json.dump(calls, open(sys.argv[2], "w"))
EOF
grep -q 'x\\n\\r::error::50%:a,b.ts' "$work/calls.json" || { echo "FAIL escapes: the planted name is in no entry"; fail=1; }
node "$peers/github_annotations.mjs" "$work/calls.json" > "$work/toolkit.raw" || { echo "FAIL escapes: node could not run the toolkit"; fail=1; }
grep -q $'\e' "$work/toolkit.raw" || { echo "FAIL escapes: the toolkit escaped ESC itself"; fail=1; }
# What the toolkit prints with each control character it lets through (all
# but the line ends between its lines) written %XX: every other byte equal.
python3 - "$work/toolkit.raw" "$work/toolkit" <<'EOF'
import re, sys
raw = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(re.sub(rb'[\x00-\x09\x0b-\x1f]', lambda m: b'%%%02X' % m.group()[0], raw))
EOF
expect escapes-github 1 "$bin" ci "$repo" --base origin/main --github
same escapes-github "$work/toolkit"
if LC_ALL=C grep -q '[[:cntrl:]]' "$work/out"; then echo "FAIL escapes: a control character reached the log"; fail=1; fi
grep -qF '::error file=core/y%1B]0;title%07%1B[2J%09.ts::core/y%1B]0;title%07%1B[2J%09.ts uses' "$work/out" ||
  { echo "FAIL escapes: ESC and BEL not escaped"; cat -v "$work/out"; fail=1; }
entries=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$work/calls.json")
check_equal escapes-lines "$(wc -l < "$work/out")" "$entries"
grep -qF '::error file=core/x%0A%0D%3A%3Aerror%3A%3A50%25%3Aa%2Cb.ts::core/x%0A%0D::error::50%25:a,b.ts uses' "$work/out" ||
  { echo "FAIL escapes: no escaped file property"; cat "$work/out"; fail=1; }
exit $fail
