#!/usr/bin/env bash
# init and adopt on small monorepos whose packages publish what their builds
# make: after init, with the baseline moved aside, check names no published
# entry, no file only a published entry reaches and no file used from outside
# its package; a file nothing uses is named once, also under an earlier spec
# whose reachable rules overlap.
#
#   monorepo.sh BIN
set -u
bin=$1
. "$(dirname "$0")/steps.sh"
# init connects the AI tools of the home folder: one of its own, with none.
export HOME="$work/home"
unset USERPROFILE APPDATA
mkdir -p "$HOME"

put() {  # file, text: the file with the text and a line feed
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$2" >"$1"
}

unused() {  # the paths of the unreachable findings of the last check --json, one a line, in its order
  python3 -c '
import json, sys
for v in json.load(open(sys.argv[1]))["data"]["violations"]:
    if v["detail"]["type"] == "unreachable":
        print(v["detail"]["path"])
' "$work/out"
}

only_unused() {  # name, project, wanted paths...: init, baseline aside, and check --json reports just those
  local name=$1 p=$2
  shift 2
  expect "init $name" 0 "$bin" init "$p"
  mv "$p/.gantrywell/baseline.toml" "$work/baseline-$name.toml"
  expect "check $name" 0 "$bin" --json check "$p"
  local want
  want=$(printf '%s\n' "$@")
  [ "$(unused)" = "$want" ] || { echo "FAIL $name: not used, got:"; unused; echo "want:"; echo "$want"; fail=1; }
}

# A root package with a command beside a nested package: the root gets no
# unit, so the nested package's own entries are no findings, and its one
# file that nothing uses is one finding.
rootbin() {  # folder
  put "$1/package.json" '{"name": "rootpkg", "private": true, "bin": {"tool": "./scripts/tool.js"}}'
  put "$1/scripts/tool.js" 'console.log(1);'
  put "$1/packages/a/package.json" '{"name": "a", "exports": {".": "./dist/index.js", "./extra": "./dist/extra.js"}}'
  put "$1/packages/a/src/index.ts" "import { h } from './helper';
export const a = h;"
  put "$1/packages/a/src/helper.ts" 'export const h = 1;'
  put "$1/packages/a/src/extra.ts" 'export const e = 1;'
  put "$1/packages/a/src/orphan.ts" 'export const o = 1;'
}
rootbin "$work/rootbin"
only_unused rootbin "$work/rootbin" packages/a/src/orphan.ts

# adopt learns the same rules from the code.
rootbin "$work/adopted"
expect adopt 0 "$bin" adopt clean "$work/adopted"
python3 - "$work/adopted/.gantrywell/spec.toml" <<'PY' || fail=1
import sys, tomllib
rules = tomllib.load(open(sys.argv[1], "rb"))["rule"]
scopes = [(r["scope"], r["entries"]) for r in rules if r["kind"] == "reachable"]
if scopes != [("packages/a/**", ["packages/a/src/extra.ts", "packages/a/src/index.ts"])]:
    print("FAIL adopt: reachable rules", scopes)
    sys.exit(1)
PY

# A spec written before, with the root's "**" rule beside the package's:
# the rule stays, but the file both find unused is told and counted once.
rm -rf "$work/rootbin/.gantrywell"
mkdir -p "$work/rootbin/.gantrywell"
cat >"$work/rootbin/.gantrywell/spec.toml" <<'TOML'
[project]
name = "rootbin"

[[rule]]
kind = "reachable"
scope = "**"
entries = ["scripts/tool.js"]

[[rule]]
kind = "reachable"
scope = "packages/a/**"
entries = ["packages/a/src/extra.ts", "packages/a/src/index.ts"]

[policy]
forbid_unspecified_files = false
TOML
expect overlapping 0 "$bin" --json check "$work/rootbin"
want='packages/a/src/extra.ts
packages/a/src/helper.ts
packages/a/src/index.ts
packages/a/src/orphan.ts'
[ "$(unused)" = "$want" ] || { echo "FAIL overlapping: not used, got:"; unused; fail=1; }
expect overlapping-text 0 "$bin" check "$work/rootbin"
has overlapping-text "4 new things are worth a look"

# Every condition's target is a way in: import and require, browser and node,
# nested conditions; a condition mapped to null opens nothing.
dual="$work/dual"
put "$dual/package.json" '{"name": "dual-workspace", "private": true}'
put "$dual/packages/dual/package.json" '{"name": "dual", "exports": {
  ".": "./index.js",
  "./x": {"import": "./x.mjs", "require": "./x.cjs"},
  "./y": {"browser": "./y.browser.js", "node": "./y.node.js"},
  "./z": {"node": {"import": "./z.node.mjs", "require": "./z.node.cjs"}, "default": "./z.js"},
  "./w": {"require": null, "default": "./w.js"},
  "./closed": null}}'
for f in index.js x.mjs x.cjs y.browser.js y.node.js z.node.mjs z.node.cjs z.js w.js closed.js; do
  put "$dual/packages/dual/$f" 'export const v = 1;'
done
put "$dual/packages/other/package.json" '{"name": "other", "main": "./main.js"}'
put "$dual/packages/other/main.js" "import { v } from 'dual/x';
export const o = v;"
only_unused dual "$dual" packages/dual/closed.js

# Targets in build folders are found from the sources they are built from:
# a command's dist/bin.js from src/bin/index.ts, an export's dist/node/index.js
# from src/node/index.ts, an outDir and rootDir from the package's tsconfig
# and the base it extends; a package whose lib holds its sources keeps them.
built="$work/built"
put "$built/package.json" '{"name": "built-workspace", "private": true, "workspaces": ["packages/*"]}'
put "$built/tsconfig.base.json" '{"compilerOptions": {"outDir": "${configDir}/esm", "strict": true}}'
put "$built/packages/upgrade/package.json" '{"name": "@acme/upgrade", "bin": {"upgrade": "./dist/bin.js"}}'
put "$built/packages/upgrade/src/bin/index.ts" "import { run } from './run';
run();"
put "$built/packages/upgrade/src/bin/run.ts" 'export const run = () => 1;'
put "$built/packages/upgrade/src/forgotten.ts" 'export const f = 1;'
put "$built/packages/core/package.json" '{"name": "@acme/core", "main": "./dist/node/index.js",
  "exports": {".": {"types": "./dist/node/index.d.ts", "import": "./dist/node/index.js"},
              "./browser": {"default": "./dist/browser/index.mjs"}}}'
put "$built/packages/core/src/node/index.ts" "import { serve } from './serve';
export const core = serve;"
put "$built/packages/core/src/node/serve.ts" 'export const serve = 1;'
put "$built/packages/core/src/browser/index.ts" 'export const browser = 1;'
put "$built/packages/kit/package.json" '{"name": "@acme/kit", "exports": {".": "./esm/index.js"}}'
put "$built/packages/kit/tsconfig.json" '{"extends": "../../tsconfig.base.json", "compilerOptions": {"rootDir": "./source"}}'
put "$built/packages/kit/source/index.ts" "import { u } from './util';
export const kit = u;"
put "$built/packages/kit/source/util.ts" 'export const u = 1;'
put "$built/packages/legacy/package.json" '{"name": "legacy", "main": "./lib/index.js", "bin": {"legacy": "./lib/cli.js"}}'
put "$built/packages/legacy/lib/index.js" "const u = require('./util');
module.exports = u;"
put "$built/packages/legacy/lib/util.js" 'module.exports = 1;'
put "$built/packages/legacy/lib/cli.js" "require('./index');"
put "$built/packages/legacy/src/cli.ts" 'export const leftover = 1;'
only_unused built "$built" packages/legacy/src/cli.ts packages/upgrade/src/forgotten.ts

# A tsconfig that only type-checks ("rootDir": ".", noEmit) beside a build
# into dist: the export's source is looked for in rootDir, then in src.
rootdir="$work/rootdir"
put "$rootdir/packages/core/package.json" '{"name":"core","bin":{"core":"bin/core.js"},"exports":{".":"./dist/node/index.js"}}'
put "$rootdir/packages/core/tsconfig.json" '{"compilerOptions":{"rootDir":".","noEmit":true}}'
put "$rootdir/packages/core/src/node/index.ts" "import { h } from './helper';
export const core = h;"
put "$rootdir/packages/core/src/node/helper.ts" 'export const h = 1;'
put "$rootdir/packages/core/src/node/dead.ts" 'export const d = 1;'
put "$rootdir/packages/core/bin/core.js" 'console.log(1);'
only_unused rootdir "$rootdir" packages/core/src/node/dead.ts

# What another package imports by a relative path, and what a script at the
# root requires, is used; what only a test elsewhere imports is not.
outside="$work/outside"
put "$outside/package.json" '{"name": "outside-workspace", "private": true}'
put "$outside/packages/a/package.json" '{"name": "a", "main": "./src/index.ts"}'
put "$outside/packages/a/src/index.ts" 'export const a = 1;'
put "$outside/packages/a/src/LinkButton.tsx" "import { label } from './label';
export const LinkButton = label;"
put "$outside/packages/a/src/label.ts" 'export const label = 1;'
put "$outside/packages/a/src/tested.ts" 'export const t = 1;'
put "$outside/packages/a/src/dead.ts" 'export const d = 1;'
put "$outside/packages/a/env.cjs" 'module.exports = {};'
put "$outside/packages/app/package.json" '{"name": "app", "private": true}'
put "$outside/packages/app/src/main.tsx" "import { LinkButton } from '../../a/src/LinkButton';
console.log(LinkButton);"
put "$outside/packages/app/tests/tested.test.ts" "import { t } from '../../a/src/tested';
console.log(t);"
put "$outside/scripts/buildPackage.js" "const env = require('../packages/a/env.cjs');
console.log(env);"
only_unused outside "$outside" packages/a/src/dead.ts packages/a/src/tested.ts

# A subpath whose build keeps its source's own path below src, beside a file
# the subpath's name guesses: both are ways in.
both="$work/both"
put "$both/packages/kit/package.json" '{"name": "kit", "exports": {".": "./dist/index.js", "./server": "./dist/adapters/server/index.js"}}'
put "$both/packages/kit/src/index.ts" 'export const k = 1;'
put "$both/packages/kit/src/server.ts" 'export const s = 1;'
put "$both/packages/kit/src/adapters/server/index.ts" "import { handle } from './handle';
export const server = handle;"
put "$both/packages/kit/src/adapters/server/handle.ts" 'export const handle = 1;'
put "$both/packages/kit/src/dead.ts" 'export const d = 1;'
only_unused both "$both" packages/kit/src/dead.ts
exit $fail
