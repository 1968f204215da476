#!/usr/bin/env bash
# `gantrywell gate --hook claude` as an agent tool runs it: 200 Write and Edit
# events (one process each) on the rxjs sources of bench/corpora.sh under a
# layered spec, a fifth of them reaching up a layer (target: p50 at or under
# 30 ms on a quiet machine); then Edits of a file of 1 MiB in a layer, which
# the gate applies to the file and parses before and after (target: under
# 100 ms); then Writes of 4 and 20 MB into a layer (processor time and peak
# memory of the one process; targets: 20 MB within 1 s and 256 MB); then
# PostToolUse events beside a warm `check` of the same tree. Wall and
# processor time per event; the machine's load is printed first and last, since
# a busy machine stretches every figure. With GW_GATE_PAIR naming another
# build of the program, each PreToolUse event is also run by that one, the two
# back to back in alternating order (both from fresh copies in one folder),
# and the median of the paired differences is printed: the figure to hold a
# change to "no slower than before".
#   bench/gate/gate.sh [corpora folder] [work folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
corpora=${1:-/tmp/gw-corpora}
work=${2:-/tmp/gw-gate-bench}
bin="${GW_BUILD_DIR:-$top/build}/gw/cli/gantrywell"
[ -f "$corpora/.done" ] || "$top/bench/corpora.sh" "$corpora" >/dev/null
rm -rf "$work"
mkdir -p "$work/.gantrywell"
cp -r "$corpora/ts-rxjs/." "$work/"
rm -rf "$work/.gantrywell"/*
{
  printf '[project]\nname = "rxjs"\n'
  for l in operators observable scheduler util; do
    printf '\n[[layer]]\nname = "%s"\npaths = ["internal/%s/**"]\n' "$l" "$l"
  done
  for m in operators observable scheduler util; do
    printf '\n[[module]]\nname = "%s"\npaths = ["internal/%s/**"]\n' "$m" "$m"
  done
  printf '\n[[module]]\nname = "rest"\npaths = ["**"]\n'
} >"$work/.gantrywell/spec.toml"
git -C "$work" init -q
git -C "$work" add -A
git -C "$work" -c user.name=bench -c user.email=bench@localhost commit -qm sources
# The two builds of a pair are timed as fresh copies side by side: a program
# run where the linker wrote it starts about 2 ms slower than a copy of
# itself, which would swamp the difference being measured.
programs="$work.programs"
rm -rf "$programs"
if [ -n "${GW_GATE_PAIR:-}" ]; then
  mkdir -p "$programs"
  cp "$bin" "$programs/this"
  cp "$GW_GATE_PAIR" "$programs/that"
fi
echo "load: $(uptime | sed 's/.*load average: //')"
python3 - "$bin" "$work" "${GW_GATE_PAIR:-}" "$programs" <<'PY'
import json, os, random, subprocess, sys, time

bin, root, pair, programs = sys.argv[1:5]
files = sorted(os.path.join(d, f)[len(root) + 1:] for d, _, fs in os.walk(root) if ".git" not in d
               for f in fs if f.endswith(".ts"))
layered = [f for f in files if f.startswith("internal/util/") or f.startswith("internal/scheduler/")]
random.seed(7)

def timed(event, program=bin):
    """Wall and processor milliseconds of one hook process, and its answer."""
    before = os.times()
    start = time.perf_counter()
    done = subprocess.run([program, "gate", "--hook", "claude", root], input=json.dumps(event).encode(),
                          stdout=subprocess.PIPE)
    wall = (time.perf_counter() - start) * 1000
    out = done.stdout.decode()
    after = os.times()
    cpu = ((after.children_user - before.children_user) + (after.children_system - before.children_system)) * 1000
    return wall, cpu, out

def pct(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, int(q * len(v)))]

walls, cpus, denied = [], [], 0
pair_walls, differences, disagree = [], [], 0
for i in range(200):
    path = random.choice(layered if i % 5 == 0 else files)
    text = open(os.path.join(root, path), encoding="utf-8").read()
    if i % 5 == 0:
        # Reaching from util or scheduler up into the operators layer.
        depth = path.count("/") - 1
        text = "import { map } from '" + "../" * depth + "operators/map';\n" + text
    if i % 2 == 0:
        event = {"tool_name": "Write", "tool_input": {"file_path": path, "content": text}}
    else:
        event = {"tool_name": "Edit", "tool_input": {"file_path": path, "old_string": text[:40], "new_string": text[:40]}}
    event.update({"hook_event_name": "PreToolUse", "session_id": "bench", "cwd": root})
    this = os.path.join(programs, "this") if pair else bin
    if pair and i % 2 == 1:
        other_wall, _, other_out = timed(event, os.path.join(programs, "that"))
    wall, cpu, out = timed(event, this)
    if pair and i % 2 == 0:
        other_wall, _, other_out = timed(event, os.path.join(programs, "that"))
    walls.append(wall)
    cpus.append(cpu)
    denied += '"deny"' in out
    if pair:
        pair_walls.append(other_wall)
        differences.append(wall - other_wall)
        disagree += ('"deny"' in out) != ('"deny"' in other_out)
print(f"PreToolUse, 200 events ({denied} refused): wall p50 {pct(walls, .5):.1f} ms, p95 {pct(walls, .95):.1f} ms;"
      f" processor p50 {pct(cpus, .5):.1f} ms, p95 {pct(cpus, .95):.1f} ms")
if pair:
    print(f"  paired with {pair}: its wall p50 {pct(pair_walls, .5):.1f} ms; median of the differences"
          f" (this build less that one) {pct(differences, .5):+.2f} ms; answers that differ: {disagree}")

# A file of just under 1 MiB in the util layer, made of the tree's own sources
# (read again while short) with every import kept inside util, ending in a line
# the Edits change.
body = ""
while len(body) <= 1024 * 1024:
    for path in files:
        body += open(os.path.join(root, path), encoding="utf-8").read()
for layer in ("operators", "observable", "scheduler"):
    body = body.replace("'../" + layer + "/", "'../util/").replace('"../' + layer + "/", '"../util/')
last = "export const last = 1;\n"
upward = "import { map } from '../operators/map';\n"
body = body[:body.rfind("\n", 0, 1024 * 1024 - len(last) - len(upward) - 64) + 1]
for name, text in (("edit-plain.ts", body + last), ("edit-held.ts", upward + body + last)):
    with open(os.path.join(root, "internal/util", name), "w", encoding="utf-8") as out:
        out.write(text)
edits = [
    ("leaving its imports", "edit-plain.ts", "export const last = 2;"),
    ("beside an upward import it holds", "edit-held.ts", "export const last = 2;"),
    ("adding an upward import", "edit-plain.ts", upward + "export const last = 2;"),
]
for name, file, new in edits:
    event = {"hook_event_name": "PreToolUse", "session_id": "bench", "cwd": root, "tool_name": "Edit",
             "tool_input": {"file_path": "internal/util/" + file, "old_string": last.strip(), "new_string": new}}
    runs = [timed(event) for _ in range(9)]
    answer = "refused" if '"deny"' in runs[0][2] else "let through"
    print(f"Edit of a 1 MiB file {name} ({answer}): median of 9, wall {sorted(r[0] for r in runs)[4]:.0f} ms,"
          f" processor {sorted(r[1] for r in runs)[4]:.0f} ms")

for mb in (4, 20):
    line = "export const x = 1;\n"
    text = "import { map } from '../operators/map';\n" + line * (mb * 1024 * 1024 // len(line))
    event = {"hook_event_name": "PreToolUse", "session_id": "bench", "cwd": root, "tool_name": "Write",
             "tool_input": {"file_path": "internal/util/huge.ts", "content": text}}
    data = json.dumps(event).encode()
    runs = []
    for _ in range(3):
        proc = subprocess.Popen([bin, "gate", "--hook", "claude", root], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        proc.stdin.write(data)
        proc.stdin.close()
        out = proc.stdout.read().decode()
        _, _, usage = os.wait4(proc.pid, 0)
        runs.append(((usage.ru_utime + usage.ru_stime) * 1000, usage.ru_maxrss / 1024, out))
    cpu = sorted(r[0] for r in runs)[1]
    peak = sorted(r[1] for r in runs)[1]
    answer = "refused" if '"deny"' in runs[0][2] else "let through"
    # How loaded the machine is: Python's own reading of the same event.
    before = time.process_time()
    json.loads(data)
    calibration = (time.process_time() - before) * 1000
    print(f"Write of {mb} MB into a layer ({answer}): median of 3, processor {cpu:.0f} ms, peak memory {peak:.0f} MB"
          f" (Python's json.loads of the event here: {calibration:.0f} ms)")

def check_ms():
    before = os.times()
    start = time.perf_counter()
    subprocess.run([bin, "check", root], stdout=subprocess.DEVNULL)
    after = os.times()
    return ((time.perf_counter() - start) * 1000,
            ((after.children_user - before.children_user) + (after.children_system - before.children_system)) * 1000)

check_ms()  # fills the facts cache
post = {"tool_name": "Bash", "hook_event_name": "PostToolUse", "session_id": "bench", "cwd": root}
rows = {"PostToolUse": [timed(post)[:2] for _ in range(5)], "warm check": [check_ms() for _ in range(5)]}
for name, values in rows.items():
    w = sorted(v[0] for v in values)[2]
    c = sorted(v[1] for v in values)[2]
    print(f"{name}: median of 5, wall {w:.0f} ms, processor {c:.0f} ms")
PY
echo "load: $(uptime | sed 's/.*load average: //')"
