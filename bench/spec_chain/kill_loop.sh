#!/usr/bin/env bash
# Stress, run by hand (not part of the test suite): `spec propose` and
# `spec accept` killed with SIGKILL 1 to 9 ms after they start (--window,
# in whole ms), RUNS times each, on one project whose spec gains a module
# before every run. A loaded machine starts the commands slower: the first
# line gives how long one run of each takes unkilled, to widen the window by. After each
# kill it sorts what was left:
#   not stacked  no new revision file (the lock untouched)
#   cut short    a new revision file, the lock not renewed
#   finished     a new revision file and a renewed lock
# and what `check --json` then said about the spec:
#   clear        no spec-changed finding
#   cut-short    spec-changed told as a stack cut short before its approval
#   rewritten    spec-changed told as a spec rewritten without approval
#   broken       the chain's broken-link text
# Then it approves, as a person settles any of them, and goes on. "same
# second" counts the cut-short runs whose stale approval and new revision
# name one second, which only the files' write times tell apart; the last
# line counts the temporary files the kills left under `.gantrywell` (never
# read). Exit status 1 when a state was told otherwise than it is (cut short
# not as cut-short, finished not clear, not stacked not as rewritten) or a
# check after approving was not clear.
#
#   bench/spec_chain/kill_loop.sh [--runs N] [--window MIN-MAX] [--bin GANTRYWELL] [--work FOLDER] [--seed S]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${GW_BUILD_DIR:-$top/build}/gw/cli/gantrywell
work=/tmp/gw-kill-loop
runs=30
window=1-9
seed=52
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--window MIN-MAX] [--bin GANTRYWELL] [--work FOLDER] [--seed S]" >&2; exit 2 ;;
  esac
done
[ -x "$bin" ] || { echo "missing $bin: build first" >&2; exit 2; }
echo "load: $(uptime | sed 's/.*load average: //')"
[[ $window =~ ^[0-9]+-[0-9]+$ ]] || { echo "--window takes MIN-MAX in ms" >&2; exit 2; }
python3 - "$bin" "$work" "$runs" "$seed" "${window%-*}" "${window#*-}" <<'PY'
import collections, glob, json, os, random, re, shutil, statistics, subprocess, sys, time

bin, work, runs, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
low_ms, high_ms = sorted((int(sys.argv[5]), int(sys.argv[6])))
rng = random.Random(seed)
GANTRYWELL_ENV = dict(os.environ, GANTRYWELL_LANG="en")

def run(*args):
    return subprocess.run([bin, *args], capture_output=True, text=True, env=GANTRYWELL_ENV)

def head_digest(root):
    first = run("spec", "show", root).stdout.splitlines()[0]
    return re.match(r"# revision \d+   digest ([0-9a-f]{32})", first).group(1)

def revisions(root):
    return sorted(glob.glob(os.path.join(root, ".gantrywell/spec/*.toml")))

def lock_bytes(root):
    with open(os.path.join(root, ".gantrywell/spec.lock"), "rb") as f:
        return f.read()

def approved_at(lock):
    return re.search(rb'approved_at = "([^"]*)"', lock).group(1).decode()

def revision_at(path):
    with open(path) as f:
        m = re.search(r'^at = "([^"]*)"', f.read(), re.M)
    return m.group(1) if m else ""

def verdict(root):
    answer = json.loads(run("--json", "check", root).stdout)
    told = [v for v in answer["data"]["violations"] if v["detail"]["type"] == "spec-changed"]
    if not told:
        return "clear"
    if "unapproved_revision" in told[0]["detail"]:
        return "cut-short"
    if "may have been rewritten" in told[0]["human"]:
        return "broken"
    return "rewritten"

def temp_files(root):
    return [p for p in glob.glob(os.path.join(root, ".gantrywell/**/*.tmp-*"), recursive=True)]

def project(name):
    root = os.path.join(work, name)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, ".gantrywell"))
    spec = os.path.join(root, ".gantrywell/spec.toml")
    with open(spec, "w") as f:
        f.write('[project]\nname = "kill"\n\n[[layer]]\nname = "app"\npaths = ["src/app/**"]\n')
    run("approve", root)
    return root, spec

def command_args(command, root, i):
    if command == "propose":
        return ["spec", "propose", "--title", f"Module {i}", "--why", "w", "--evidence", "e",
                "--based-on", head_digest(root), root]
    return ["spec", "accept", "--why", f"module {i}", root]

# How long one run takes when nothing kills it, median of five.
took = {}
for command in ("propose", "accept"):
    root, spec = project("unkilled-" + command)
    ms = []
    for i in range(1, 6):
        with open(spec, "a") as f:
            f.write(f'\n[[module]]\nname = "m{i}"\npaths = ["src/m{i}/**"]\n')
        args = command_args(command, root, i)
        start = time.perf_counter()
        run(*args)
        ms.append((time.perf_counter() - start) * 1000)
    took[command] = statistics.median(ms)
print("unkilled: " + ", ".join(f"{c} {t:.1f} ms" for c, t in took.items()) + f"; killed {low_ms}-{high_ms} ms in")

expected = {"not stacked": "rewritten", "cut short": "cut-short", "finished": "clear"}
bad = 0
for command in ("propose", "accept"):
    root, spec = project(command)
    table = collections.Counter()
    same_second = 0
    for i in range(1, runs + 1):
        with open(spec, "a") as f:
            f.write(f'\n# module {i}\n[[module]]\nname = "m{i}"\npaths = ["src/m{i}/**"]\n')
        before_revisions, before_lock = revisions(root), lock_bytes(root)
        args = command_args(command, root, i)
        delay_ms = rng.randint(low_ms, high_ms)
        p = subprocess.Popen([bin, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=GANTRYWELL_ENV)
        time.sleep(delay_ms / 1000)
        p.kill()
        p.wait()
        new = sorted(set(revisions(root)) - set(before_revisions))
        renewed = lock_bytes(root) != before_lock
        state = "not stacked" if not new else ("finished" if renewed else "cut short")
        if state == "cut short" and approved_at(before_lock) == revision_at(new[-1]):
            same_second += 1
        said = verdict(root)
        table[(state, said)] += 1
        if said != expected[state]:
            bad += 1
        run("approve", root)
        if verdict(root) != "clear":
            print(f"{command} run {i}: not clear after approving")
            bad += 1
    print(f"{command}: {runs} runs")
    for state in ("not stacked", "cut short", "finished"):
        count = sum(n for (s, _), n in table.items() if s == state)
        saids = ", ".join(f"{said} {n}" for (s, said), n in sorted(table.items()) if s == state)
        print(f"  {state:<12} {count:>3}   check: {saids or '-'}")
    print(f"  same second  {same_second:>3}   (cut short, stale approval and revision in one second)")
    print(f"  temporary files left: {len(temp_files(root))}")
sys.exit(1 if bad else 0)
PY
