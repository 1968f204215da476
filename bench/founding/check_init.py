"""Checks what init wrote for one tree against the grouping rule, computed
again here from the spec's own file list: the module globs, a spec that
tomllib reads, and the gates of the answer."""
import json
import os
import sys
import tomllib

root, answer_path = sys.argv[1], sys.argv[2]
answer = json.load(open(answer_path))
assert answer["ok"], answer
data = answer["data"]
with open(os.path.join(root, ".gantrywell", "spec.toml"), "rb") as f:
    spec = tomllib.load(f)
modules = spec.get("module", [])
gates = data["gates"]
print("  groups %d, gates %d (%d already kept)" %
      (len(modules), len(gates), sum(g["already_kept"] for g in gates)))
ok = data["modules"] == len(modules)
# Every module is named apart from the others, also as a decided folder's name.
slugs = [m["name"].replace("/", "-").replace("\\", "-").replace(":", "-").lower() for m in modules]
if len(set(slugs)) != len(slugs):
    print("  FAIL names: %d modules, %d names apart" % (len(slugs), len(set(slugs))))
    ok = False
for g in gates:
    ok &= g["already_kept"] == (g["around"] == 0)
    ok &= sorted(g) == ["already_kept", "around", "module", "through"]


def folder_key(path, d):
    at = -1
    for _ in range(d):
        nxt = path.find("/", at + 1)
        if nxt < 0:
            last = path.rfind("/")
            return "" if last < 0 else path[:last]
        at = nxt
    return path[:at]


# The files of the analysis, from the scan's report of them.
files = [line.rstrip("\n") for line in open(os.environ["FILES"])] if "FILES" in os.environ else None
if files is not None:
    n = len(files)
    chosen, fallback = 0, 0
    for d in range(1, 5):
        groups = {}
        for p in files:
            k = folder_key(p, d)
            groups[k] = groups.get(k, 0) + 1
        if 3 <= len(groups) <= 24:
            fallback = d
            if 5 * max(groups.values()) <= 2 * n:
                chosen = d
                break
    chosen = chosen or fallback or 1
    keys = sorted({folder_key(p, chosen) for p in files})
    want = [(k + "/**") if k else "*" for k in keys]
    got = [m["paths"][0] for m in modules]
    if got != want:
        print("  FAIL groups: depth %d gives %d, spec has %d" % (chosen, len(want), len(got)))
        ok = False
    else:
        print("  depth %d: %d groups, as the rule gives" % (chosen, len(want)))
sys.exit(0 if ok else 1)
