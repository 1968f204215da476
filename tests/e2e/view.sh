#!/usr/bin/env bash
# view of the real binary on a copy of the check fixture: the envelope, every
# finding drawn with the shape of its kind and told with the check's own
# sentence, and the files of the design adding up.
set -u
bin=$1
fixture=$2
. "$(dirname "$0")/steps.sh"
cp -r "$fixture" "$work/shop"

expect view 0 "$bin" view "$work/shop"
cp "$work/out" "$work/view.json"
expect view-json 0 "$bin" --json view "$work/shop"
cp "$work/out" "$work/view-json.json"
expect check-json 0 "$bin" --json check "$work/shop"
cp "$work/out" "$work/check.json"

python3 - "$work/view.json" "$work/view-json.json" "$work/check.json" <<'PY' || fail=1
import json, sys
view, view_json, check = (json.load(open(f)) for f in sys.argv[1:])
ok = True
def fail(*what):
    global ok
    print("FAIL view:", *what)
    ok = False

def timeless(envelope):
    data = dict(envelope["data"])
    data.pop("elapsed_ms", None)
    return {**envelope, "data": data}
if timeless(view) != timeless(view_json):
    fail("view and view --json differ")
if (view["op"], view["ok"], len(view["data"])) != ("view", True, 28):
    fail("not the view envelope", json.dumps(view)[:2000])

shapes = {"layer-breach": "upstream", "forbidden": "blocked", "module-boundary": "wall", "cycle": "whirl",
          "fan-in-exceeded": "crowd", "file-count-exceeded": "crowd", "missing-required": "missing",
          "unspecified": "outside", "decisions-disagree": "decision", "support-withdrawn": "outside",
          "low-coverage": "blur", "spec-changed": "spec", "new-dependency": "crowd", "unreachable": "missing",
          "silent-change": "silent", "cross-slice": "wall", "misplaced": "outside"}
want = [[shapes.get(v["detail"]["type"]), v["human"]] for v in check["data"]["violations"]]
got = [[p["shape"], p["detail"]] for p in view["data"]["problems"]]
if want != got:
    fail("problems differ from the check's findings\nwant", want, "\ngot ", got)
if len(view["data"]["problems"]) <= 3:
    fail("too few problems")

# Every file lies in one module or among the orphans.
d = view["data"]
held = sum(m["files"] for t in d["terraces"] for m in t["modules"]) + sum(u["files"] for u in d["unplaced"])
if held + len(d["orphans"]) != d["measurement"]["files"]:
    fail(f"modules and orphans hold {held + len(d['orphans'])} files of {d['measurement']['files']}")
sys.exit(0 if ok else 1)
PY
exit $fail
