#!/usr/bin/env bash
# `gantrywell pulse --hook claude` (every prompt) and `gantrywell brief --hook
# claude` (every session start) as an agent tool runs them, one process each,
# on the rxjs sources of bench/corpora.sh under a layered spec, with a README,
# decision records, two live decision documents and an eslint boundary file.
# The database holds 1,000 snapshots: one from a real check, the rest written
# by script beside it, and a few open and failed work tickets, so that both
# hooks have something to say. Wall and processor time per event, beside the
# same figures of `gate --hook cursor`, which starts the program and answers
# at once (the start alone), and of the two hooks called inside one process.
#   bench/session_hooks/session_hooks.sh [corpora folder] [work folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
corpora=${1:-/tmp/gw-corpora}
work=${2:-/tmp/gw-session-hooks-bench}
bin="${GW_BUILD_DIR:-$top/build}/gw/cli/gantrywell"
inproc="${GW_BUILD_DIR:-$top/build}/bench/session_hooks/gw-session-hooks-bench"
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (scripts/setup --test installs it)" >&2; exit 1; }
[ -f "$corpora/.done" ] || "$top/bench/corpora.sh" "$corpora" >/dev/null
rm -rf "$work"
mkdir -p "$work"
cp -r "$corpora/ts-rxjs/." "$work/"
rm -rf "$work/.gantrywell"
mkdir -p "$work/.gantrywell/decisions" "$work/docs/adr"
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
printf '# RxJS\n\nReactive extensions for JavaScript: observables, operators and schedulers.\n' >"$work/README.md"
for i in 1 2 3 4 5 6; do printf '# ADR %s\n\nA recorded decision.\n' "$i" >"$work/docs/adr/000$i.md"; done
printf '{"rules": {"import/no-restricted-paths": ["error", {"zones": []}]}}\n' >"$work/.eslintrc.json"
printf -- '---\nid = "0001"\nstatus = "accepted"\ncovers = ["internal/operators/**"]\nasserts = [{ p = "style", v = "pipeable" }]\n---\n# Operators are pipeable functions\n' \
  >"$work/.gantrywell/decisions/0001-pipeable.md"
printf -- '---\nid = "0002"\nstatus = "accepted"\ncovers = ["internal/scheduler/**"]\n---\n# Schedulers own time\n' \
  >"$work/.gantrywell/decisions/0002-time.md"
git -C "$work" init -q
git -C "$work" add -A
git -C "$work" -c user.name=bench -c user.email=bench@localhost commit -qm sources
"$bin" check "$work" >/dev/null || true
db="$work/.gantrywell/gantrywell.db"
sqlite3 "$db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO snapshot(ts, commit_sha, files, edges, coverage, propagation, largest_scc, cyclic_ratio, blocking,
                     warnings, accepted, spec_coverage, justified, orphans, expired)
SELECT strftime('%s', 'now') - 86400 * 30 + i * 60, printf('%040x', i), 250 + i % 7, 900, 0.9, 0.05, 3, 0.01,
       i % 3, i % 5, 0, 0.8, 12, 4, i % 2 FROM n;
INSERT INTO task(text, opened_ns, contract, known, state) VALUES
  ('move the schedulers', 1, '', '', 'open'), ('split map', 2, '', '', 'failed'), ('done one', 3, '', '', 'done');
SQL
[ "$(sqlite3 "$db" 'SELECT count(*) FROM snapshot')" = 1000 ] || { echo "want 1,000 snapshots" >&2; exit 1; }
echo "load: $(uptime | sed 's/.*load average: //')"
python3 - "$bin" "$work" <<'PY'
import json, os, subprocess, sys, time

bin, root = sys.argv[1], sys.argv[2]

def timed(args, event):
    """Wall and processor milliseconds of one hook process, and its output."""
    before = os.times()
    start = time.perf_counter()
    done = subprocess.run([bin, *args], input=json.dumps(event).encode(), stdout=subprocess.PIPE)
    wall = (time.perf_counter() - start) * 1000
    after = os.times()
    cpu = ((after.children_user - before.children_user) + (after.children_system - before.children_system)) * 1000
    return wall, cpu, done.stdout.decode()

def pct(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, int(q * len(v)))]

# The three commands take turns, so that a drift of the machine's load
# reaches each alike.
runs = {"pulse --hook claude": ("UserPromptSubmit", ["pulse", "--hook", "claude", root]),
        "brief --hook claude": ("SessionStart", ["brief", "--hook", "claude", root]),
        "gate --hook cursor (start only)": ("PreToolUse", ["gate", "--hook", "cursor", root])}
walls = {name: [] for name in runs}
cpus = {name: [] for name in runs}
said = {}
for _ in range(200):
    for name, (event_name, args) in runs.items():
        wall, cpu, out = timed(args, {"hook_event_name": event_name, "session_id": "bench", "cwd": root})
        walls[name].append(wall)
        cpus[name].append(cpu)
        said[name] = out
for name in runs:
    if not said[name].strip():
        sys.exit(f"{name} said nothing")
    print(f"{name}, 200 events ({len(said[name])} bytes each): wall p50 {pct(walls[name], .5):.1f} ms,"
          f" p95 {pct(walls[name], .95):.1f} ms; processor p50 {pct(cpus[name], .5):.1f} ms,"
          f" p95 {pct(cpus[name], .95):.1f} ms")
PY
"$inproc" "$work" 200
echo "load after: $(uptime | sed 's/.*load average: //')"
