#!/usr/bin/env bash
# How many "not used from anywhere" findings the first design of init holds
# on three monorepos, for one or more builds of gantrywell side by side: init
# on a fresh copy, its baseline moved aside, then `check --json`, counting the
# unreachable findings. The trees:
#   tldraw-published  tldraw 5.1.1 and its @tldraw/* packages as npm installs
#                     them (bench/corpora.sh), each in packages/<name>: src,
#                     dist-cjs, dist-esm and package.json as published
#   tldraw-pnpm       the same reshaped as a pnpm workspace that publishes
#                     only dist/ targets: dist-cjs and dist-esm removed,
#                     "source" dropped, main, module and exports pointed into
#                     ./dist, sibling dependencies as workspace:*
#   vite-shape        a small workspace shaped like vite's: a core package
#                     whose tsconfig extends one with "rootDir": "." and
#                     noEmit, a bin, exports into dist/ (a '*' pattern too),
#                     a plugin package, and an app package that imports a
#                     file of its sibling by a relative path
# With --list, each finding is printed under its count.
#
#   bench/founding/unused.sh [--list] GANTRYWELL... [-- CORPORA]
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
list=0
bins=()
corpora=/tmp/gw-corpora
while [ $# -gt 0 ]; do
  case $1 in
    --list) list=1; shift ;;
    --) corpora=$2; shift 2 ;;
    *) bins+=("$1"); shift ;;
  esac
done
[ ${#bins[@]} -gt 0 ] || { echo "usage: $0 [--list] GANTRYWELL... [-- CORPORA]" >&2; exit 2; }
"$top/bench/corpora.sh" "$corpora" >/dev/null
npm_modules=$corpora/npm/node_modules
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"  # init connects the AI tools of the home folder
mkdir -p "$HOME"

put() {  # file, text: the file with the text and a line feed
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$2" >"$1"
}

tldraw_packages() { (cd "$npm_modules" && ls -d tldraw @tldraw/*); }

lay_tldraw_published() {  # folder
  put "$1/package.json" '{"name": "tldraw-packages", "private": true, "workspaces": ["packages/*"]}'
  for p in $(tldraw_packages); do
    mkdir -p "$1/packages/${p#@tldraw/}"
    cp -r "$npm_modules/$p/." "$1/packages/${p#@tldraw/}/"
  done
}

lay_tldraw_pnpm() {  # folder
  lay_tldraw_published "$1"
  put "$1/pnpm-workspace.yaml" "packages:
  - 'packages/*'"
  for d in "$1"/packages/*; do
    rm -rf "$d/dist-cjs" "$d/dist-esm"
    python3 - "$d/package.json" <<'PY'
import json, sys
path = sys.argv[1]
pkg = json.load(open(path))
pkg.pop("source", None)
pkg["main"] = "./dist/index.js"
pkg["module"] = "./dist/index.mjs"
exports = {".": {"import": "./dist/index.mjs", "require": "./dist/index.js"}}
for key, value in pkg.get("exports", {}).items():
    if key != ".":
        exports[key] = value
pkg["exports"] = exports
pkg["files"] = ["dist"] + [f for f in pkg.get("files", []) if not f.startswith(("dist", "src"))]
for section in ("dependencies", "devDependencies", "peerDependencies"):
    for name in pkg.get(section, {}):
        if name == "tldraw" or name.startswith("@tldraw/"):
            pkg[section][name] = "workspace:*"
json.dump(pkg, open(path, "w"), indent=2)
PY
  done
}

lay_vite_shape() {  # folder
  local v=$1/packages/vite
  put "$1/package.json" '{"name": "vite-monorepo", "private": true}'
  put "$1/pnpm-workspace.yaml" "packages:
  - 'packages/*'"
  put "$v/package.json" '{"name": "vite", "bin": {"vite": "bin/vite.js"}, "main": "./dist/node/index.js",
  "types": "./dist/node/index.d.ts",
  "exports": {".": {"types": "./dist/node/index.d.ts", "default": "./dist/node/index.js"},
              "./client": {"types": "./client.d.ts"},
              "./module-runner": "./dist/node/module-runner.js",
              "./dist/client/*": "./dist/client/*",
              "./package.json": "./package.json"}}'
  put "$v/tsconfig.base.json" '{"compilerOptions": {"rootDir": ".", "noEmit": true, "strict": true}}'
  put "$v/tsconfig.json" '{"extends": "./tsconfig.base.json", "include": ["src"]}'
  # The bin loads the built cli, which no walk of the sources finds.
  put "$v/bin/vite.js" "#!/usr/bin/env node
import('../dist/node/cli.js')"
  put "$v/rolldown.config.ts" "import { VERSION } from './src/node/constants';
export default { input: 'src/node/index.ts', define: { VERSION } };"
  put "$v/src/node/index.ts" "export { createServer } from './server';
export { resolveConfig } from './config';
export { build } from './build';
export { normalizePath } from './publicUtils';"
  put "$v/src/node/server/index.ts" "import { resolveConfig } from '../config';
import { serveStatic } from './middlewares/static';
export const createServer = () => serveStatic(resolveConfig());"
  put "$v/src/node/server/middlewares/static.ts" 'export const serveStatic = (c: unknown) => c;'
  put "$v/src/node/config.ts" "import { VERSION } from './constants';
import { plugins } from './plugins';
export const resolveConfig = () => ({ VERSION, plugins });"
  put "$v/src/node/plugins/index.ts" "import { css } from './css';
export const plugins = [css];"
  put "$v/src/node/plugins/css.ts" 'export const css = 1;'
  put "$v/src/node/build.ts" "import { resolveConfig } from './config';
export const build = () => resolveConfig();"
  put "$v/src/node/constants.ts" "import { slash } from '../shared/utils';
export const VERSION = slash('6');"
  put "$v/src/node/publicUtils.ts" "import { slash } from '../shared/utils';
export const normalizePath = slash;"
  put "$v/src/node/cli.ts" "import { createServer } from './server';
import { build } from './build';
export const cli = [createServer, build];"
  put "$v/src/node/unused.ts" 'export const nobody = 1;'
  put "$v/src/node/__tests__/config.spec.ts" "import { resolveConfig } from '../config';
resolveConfig();"
  put "$v/src/module-runner/index.ts" "export { ModuleRunner } from './runner';"
  put "$v/src/module-runner/runner.ts" 'export class ModuleRunner {}'
  put "$v/src/client/client.ts" "import { overlay } from './overlay';
import { slash } from '../shared/utils';
export const client = [overlay, slash];"
  put "$v/src/client/overlay.ts" 'export const overlay = 1;'
  put "$v/src/shared/utils.ts" 'export const slash = (p: string) => p;'
  put "$v/src/shared/hmr.ts" 'export class HMRClient {}'
  put "$1/packages/plugin-legacy/package.json" '{"name": "@vitejs/plugin-legacy",
  "exports": {".": {"import": "./dist/index.mjs", "require": "./dist/index.cjs"}}}'
  put "$1/packages/plugin-legacy/src/index.ts" "import { snippets } from './snippets';
export default snippets;"
  put "$1/packages/plugin-legacy/src/snippets.ts" 'export const snippets = 1;'
  put "$1/packages/app/package.json" '{"name": "app", "private": true}'
  put "$1/packages/app/src/main.ts" "import { HMRClient } from '../../vite/src/shared/hmr';
new HMRClient();"
}

held_unused() {  # bin, folder: init, baseline aside, the unreachable paths of check --json
  "$1" init "$2" >"$work/init.out" 2>&1 || { echo "init failed on $2" >&2; tail -3 "$work/init.out" >&2; return 1; }
  mv "$2/.gantrywell/baseline.toml" "$work/baseline.toml"
  "$1" --json check "$2" >"$work/check.json" 2>/dev/null
  python3 -c '
import json, sys
for v in json.load(open(sys.argv[1]))["data"]["violations"]:
    if v["detail"]["type"] == "unreachable":
        print(v["detail"]["path"])
' "$work/check.json"
}

for tree in tldraw-published tldraw-pnpm vite-shape; do
  for bin in "${bins[@]}"; do
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    "lay_${tree//-/_}" "$work/tree"
    held_unused "$bin" "$work/tree" >"$work/found" || exit 1
    printf '%-18s %5d  %s\n' "$tree" "$(grep -c . "$work/found")" "$bin"
    [ "$list" = 1 ] && sed 's/^/    /' "$work/found"
  done
done
exit 0
