#!/usr/bin/env bash
# The MCP server under the official TypeScript SDK's client (npm
# @modelcontextprotocol/sdk from the test peers, run by node): it lists the
# tools, compiles every input schema with ajv, and calls every tool once on a
# scratch project, writing tools included, the SDK validating each answer.
# Then the client started exactly as connect registered the server in
# .mcp.json, and what the doctor makes of it.
#
#   mcp_sdk.sh BIN PEERS
set -u
bin=$1
peers=$2
. "$(dirname "$0")/steps.sh"
export GANTRYWELL_LANG=en
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com

# Operations whose work is not in this build yet: their tools answer a tool
# result that says so, which the client accepts for these names only.
not_yet='[]'

put() {  # file, text
  mkdir -p "$(dirname "$1")"
  printf '%b' "$2" >"$1"
}

# A small Feature-Sliced shop under git, adopted at the terminal by a person.
proj=$work/proj
put "$proj/src/shared/lib/format.ts" 'export const format = (n: number) => String(n);\n'
put "$proj/src/shared/lib/index.ts" "export { format } from './format';\n"
put "$proj/src/entities/product/model/product.ts" 'export interface Product { price: number }\n'
put "$proj/src/entities/product/index.ts" "export type { Product } from './model/product';\n"
put "$proj/src/features/cart/model/cart.ts" "import type { Product } from '../../../entities/product';\nimport { format } from '../../../shared/lib';\nexport const total = (ps: Product[]) => format(ps.reduce((a, p) => a + p.price, 0));\n"
put "$proj/src/features/cart/index.ts" "export { total } from './model/cart';\n"
put "$proj/src/app/index.ts" "import { total } from '../features/cart';\nexport const main = () => total([]);\n"
git init -q -b main "$proj"
# Two blank projects nested in it, for found and adopt: a tool reaches only
# folders inside the server's project. Its own git leaves them out.
printf '/blank/\n/blank2/\n' >"$proj/.gitignore"
expect adopt 0 "$bin" adopt feature-sliced "$proj"
git -C "$proj" add -A && git -C "$proj" commit -q -m start
mkdir -p "$proj/blank" "$proj/blank2" "$work/outside"

design='template = \"feature-sliced\"\nwhy = \"screens by feature\"\n\n[[part]]\nname = \"cart\"\ndoes = \"the cart\"\n\n[[part]]\nname = \"catalog\"\ndoes = \"the products\"\n'
cat >"$work/plan.json" <<JSON
{"command": "$bin", "args": ["mcp", "$proj"], "env": {"GANTRYWELL_LANG": "en"}, "tools": 19, "notYet": $not_yet,
 "calls": [
  {"name": "gantrywell_check", "arguments": {}, "isError": false, "text": "envelope", "op": "check"},
  {"name": "gantrywell_brief", "arguments": {"intent": "a small shop"}, "isError": false},
  {"name": "gantrywell_found", "arguments": {"path": "blank", "name": "shop", "intent": "a small shop", "design": "$design"}, "isError": false, "op": "found"},
  {"name": "gantrywell_emit", "arguments": {}, "isError": false, "op": "emit"},
  {"name": "gantrywell_context", "arguments": {"paths": ["src/features/cart/model/cart.ts"]}, "isError": false, "op": "context"},
  {"name": "gantrywell_contract", "arguments": {"task": "add a discount"}, "isError": false, "text": "markdown"},
  {"name": "gantrywell_place", "arguments": {"kind": "action", "name": "checkout"}, "isError": false, "op": "place"},
  {"name": "gantrywell_start", "arguments": {"task": "add a discount"}, "isError": false, "op": "start"},
  {"name": "gantrywell_tasks", "arguments": {}, "isError": false, "op": "tasks"},
  {"name": "gantrywell_decided", "arguments": {"what": "discounts live in the cart", "why": "only the cart knows the total", "about": ["total"], "region": "cart"}, "isError": false, "op": "decided"},
  {"name": "gantrywell_park", "arguments": {"next": "write the discount", "done": ["looked at the cart"], "region": "cart"}, "isError": false, "op": "park"},
  {"name": "gantrywell_finish", "arguments": {"id": 1}, "isError": false, "op": "finish"},
  {"name": "gantrywell_behavior", "arguments": {}, "isError": false, "op": "behavior"},
  {"name": "gantrywell_fit", "arguments": {}, "isError": false, "op": "fit"},
  {"name": "gantrywell_templates", "arguments": {}, "isError": false, "op": "templates"},
  {"name": "gantrywell_scan", "arguments": {}, "isError": false, "op": "scan"},
  {"name": "gantrywell_diverged", "arguments": {}, "isError": false, "op": "diverged"},
  {"name": "gantrywell_stopped", "arguments": {}, "isError": false, "op": "stopped"},
  {"name": "gantrywell_adopt", "arguments": {"template": "clean"}, "isError": true, "op": "adopt"},
  {"name": "gantrywell_adopt", "arguments": {"template": "clean", "path": "blank2"}, "isError": false, "op": "adopt"},
  {"name": "gantrywell_adopt", "arguments": {"template": "clean", "path": "$work/outside"}, "isError": true, "op": "adopt"}
 ]}
JSON
node "$peers/mcp_client.mjs" "$work/plan.json" >"$work/report" 2>"$work/err" || { echo "FAIL sdk: the client failed"; fail=1; }
grep '^FAIL' "$work/report"
cat "$work/err"
python3 - "$work/report" "$proj" "$work" <<'PY' || fail=1
import json, os, sys
report = json.loads(open(sys.argv[1]).read().splitlines()[-1])
proj, work = sys.argv[2], sys.argv[3]
ok = True
def check(cond, what):
    global ok
    if not cond:
        print("FAIL sdk:", what)
        ok = False
if report["unavailable"]:
    print("NOTE sdk: operations not in this build:", " ".join(report["unavailable"]))
seen = json.load(open(os.path.join(proj, ".gantrywell/seen.json")))
check(seen["client"] == "gantrywell-e2e" and seen["version"] == "1.2.3", "seen.json %s" % seen)
decided = os.path.join(proj, ".gantrywell/decided/cart")
check(os.path.isdir(decided) and any(f.startswith("0001-") for f in os.listdir(decided)), "no decided record")
check(os.path.isfile(os.path.join(proj, ".gantrywell/handoff/cart.toml")), "no handoff")
check(os.path.isfile(os.path.join(proj, "blank2/.gantrywell/spec.toml")), "adopt wrote no spec in the blank project")
check(not os.path.exists(os.path.join(work, "outside/.gantrywell")), "adopt wrote outside the project")
if "gantrywell_found" not in report["unavailable"]:
    check(os.path.isfile(os.path.join(proj, "blank/.gantrywell/spec.toml")), "found wrote no spec")
sys.exit(0 if ok else 1)
PY

# The client started from exactly the command and arguments that connect
# registered for Claude Code in the project's .mcp.json, under a home folder
# of its own; then the doctor names the client. A project without a
# .gantrywell folder gets no seen.json.
export HOME=$work/home
mkdir -p "$HOME/.claude"
unset USERPROFILE
mkdir -p "$work/bare/src"
printf 'export const a = 1;\n' >"$work/bare/src/a.ts"
for p in "$proj" "$work/bare"; do
  rm -f "$p/.gantrywell/seen.json"
  expect "connect $p" 0 "$bin" connect "$p"
  has "connect $p" "Connected to Claude Code"
  printf '{"mcpJson": "%s", "env": {"GANTRYWELL_LANG": "en"}, "tools": 19}' "$p/.mcp.json" >"$work/plan-connect.json"
  node "$peers/mcp_client.mjs" "$work/plan-connect.json" >"$work/report" 2>"$work/err" ||
    { echo "FAIL connect $p: the client failed"; grep '^FAIL' "$work/report"; cat "$work/err"; fail=1; }
done
python3 - "$proj" <<'PY' || { echo "FAIL connect: seen.json"; fail=1; }
import json, sys
seen = json.load(open(sys.argv[1] + "/.gantrywell/seen.json"))
assert seen["client"] == "gantrywell-e2e" and seen["version"] == "1.2.3", seen
PY
[ -e "$work/bare/.gantrywell" ] && { echo "FAIL connect: a .gantrywell folder appeared in a project without one"; fail=1; }
# Other rows may be bad here (no hooks installed); only the mcp row is read.
"$bin" --json doctor "$proj" >"$work/out" 2>"$work/err"
python3 - "$work/out" <<'PY' || { echo "FAIL doctor: the mcp row"; fail=1; }
import json, sys
report = json.load(open(sys.argv[1]))
rows = [c for c in report["checks"] if c["id"] == "mcp"]
assert len(rows) == 1 and rows[0]["verdict"] == "ok" and "gantrywell-e2e" in rows[0]["says"], rows
PY
"$bin" doctor "$proj" >"$work/out" 2>"$work/err"
has "doctor" "gantrywell-e2e"

exit $fail
