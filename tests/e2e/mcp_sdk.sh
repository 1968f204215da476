#!/usr/bin/env bash
# The MCP server under the official TypeScript SDK's client (npm
# @modelcontextprotocol/sdk from the test peers, run by node): it lists the
# tools, compiles every input schema with ajv, and calls every tool once on a
# scratch project, writing tools included, the SDK validating each answer.
# Then the rule a tool's path must pass: records and a nested blank folder
# out of reach, a path holding a lone surrogate (JSON.stringify writes it as
# an escape) answered with its request's own id, a second repository read but
# never written, found laying out an empty folder beside the project. Then the client started exactly as
# connect registered the server in .mcp.json, and what the doctor makes of it.
#
#   mcp_sdk.sh BIN PEERS
set -u
bin=$1
peers=$2
. "$(dirname "$0")/steps.sh"
export GANTRYWELL_LANG=en
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
export HOME=$work/home
unset USERPROFILE
mkdir -p "$HOME/.claude"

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
# A blank folder nested in it, left out of its git: founding a project there
# stays a person's act.
printf '/blank2/\n' >"$proj/.gitignore"
expect adopt 0 "$bin" adopt feature-sliced "$proj"
git -C "$proj" add -A && git -C "$proj" commit -q -m start
mkdir -p "$proj/blank2" "$proj/src/domain" "$work/outside" "$work/blank"
# A second repository beside the project.
second=$work/second
put "$second/src/a.ts" 'export const a = 1;\n'
put "$second/src/b.ts" "import { a } from './a';\nexport const b = a;\n"
put "$second/src/c.ts" "import { b } from './b';\nexport const c = b;\n"
git init -q -b main "$second"

design='template = \"feature-sliced\"\nwhy = \"screens by feature\"\n\n[[part]]\nname = \"cart\"\ndoes = \"the cart\"\n\n[[part]]\nname = \"catalog\"\ndoes = \"the products\"\n'
inside='is not the root of a project nested in it'
outside='lies outside this project'
cat >"$work/plan.json" <<JSON
{"command": "$bin", "args": ["mcp", "$proj"], "cwd": "$proj", "env": {"GANTRYWELL_LANG": "en"}, "tools": 19, "notYet": $not_yet,
 "calls": [
  {"name": "gantrywell_check", "arguments": {}, "isError": false, "text": "envelope", "op": "check"},
  {"name": "gantrywell_brief", "arguments": {"intent": "a small shop"}, "isError": false},
  {"name": "gantrywell_found", "arguments": {"path": "$work/blank", "name": "shop", "intent": "a small shop", "design": "$design"}, "isError": false, "op": "found"},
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
  {"name": "gantrywell_adopt", "arguments": {"template": "clean", "path": "blank2"}, "isError": true, "op": "adopt", "says": "$inside"},
  {"name": "gantrywell_adopt", "arguments": {"template": "clean", "path": "$work/outside"}, "isError": true, "op": "adopt", "says": "$outside"},
  {"name": "gantrywell_adopt", "arguments": {"template": "clean", "path": ".gantrywell/spec"}, "isError": true, "op": "adopt", "says": "inside a .gantrywell folder"},
  {"name": "gantrywell_adopt", "arguments": {"template": "clean", "path": "src/domain"}, "isError": true, "op": "adopt", "says": "$inside"},
  {"name": "gantrywell_decided", "arguments": {"what": "w", "why": "y", "path": "src"}, "isError": true, "op": "decided", "says": "$inside"},
  {"name": "gantrywell_decided", "arguments": {"what": "w", "why": "y", "path": "src\u0000x"}, "isError": true, "op": "decided", "says": "NUL character"},
  {"name": "gantrywell_check", "arguments": {"path": "src\u0000x"}, "isError": true, "op": "check", "says": "NUL character"},
  {"name": "gantrywell_check", "arguments": {"path": "src\ud800"}, "isError": true, "op": "check", "says": "Folder not found: src\ufffd\"", "timeoutMs": 10000},
  {"name": "gantrywell_check", "arguments": {"path": "$second"}, "isError": false, "op": "check", "says": "\"files\": 3,"},
  {"name": "gantrywell_decided", "arguments": {"what": "w", "why": "y", "path": "$second"}, "isError": true, "op": "decided", "says": "$outside"},
  {"name": "gantrywell_found", "arguments": {"path": "$second", "name": "shop", "intent": "a small shop", "design": "$design"}, "isError": true, "op": "found", "says": "is not an empty folder outside every project"}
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
# Nothing of the refused calls was laid out; the read of the second
# repository left only the tool's own memory there.
for gone in ["blank2/.gantrywell", "src/.gantrywell", "src/domain/.gantrywell", ".gantrywell/spec/.gantrywell",
             os.path.join(work, "outside/.gantrywell"), os.path.join(work, "second/.gantrywell/decided"),
             os.path.join(work, "second/.gantrywell/spec.toml")]:
    check(not os.path.exists(os.path.join(proj, gone)), gone + " was created")
check(os.path.isfile(os.path.join(work, "second/.gantrywell/gantrywell.db")), "the check kept no database in the second repository")
if "gantrywell_found" not in report["unavailable"]:
    check(os.path.isfile(os.path.join(work, "blank/.gantrywell/spec.toml")), "found wrote no spec beside the project")
sys.exit(0 if ok else 1)
PY

# The client started from exactly the command and arguments that connect
# registered for Claude Code in the project's .mcp.json, under a home folder
# of its own; then the doctor names the client. A project without a
# .gantrywell folder gets no seen.json.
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
