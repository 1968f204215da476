#!/usr/bin/env bash
# `gantrywell decided` as an agent runs it, the whole command: one decision
# recorded in a region that already holds 1 record file, then 500 (N), each
# run's new file removed again so every run meets the same region. Best and
# median wall time of 15 runs each, with the processor time of all threads
# (on a busy machine it tells the work from the waiting), and what the records
# cost: the difference of the best wall times, against a budget of 10 ms
# (exit status 1 above it).
#   bench/decided/decided.sh [records] [work folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-500}
work=${2:-/tmp/gw-decided-bench}
bin="${GW_BUILD_DIR:-$top/build}/gw/cli/gantrywell"
echo "load: $(uptime | sed 's/.*load average: //')"
python3 - "$bin" "$work" "$count" <<'PY'
import os, resource, shutil, subprocess, sys, time

bin, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
region, slug = "app/billing", "app-billing"

def project(n):
    """A project whose region holds n record files of a realistic size; every tenth supersedes the one before."""
    root = os.path.join(work, f"records-{n}")
    shutil.rmtree(root, ignore_errors=True)
    folder = os.path.join(root, ".gantrywell", "decided", slug)
    os.makedirs(folder)
    for i in range(1, n + 1):
        supersedes = f"[{i - 1}]" if i % 10 == 0 else "[]"
        text = (f'# Decisions for "{region}"\n# written by the benchmark\n\n[[decision]]\nid = {i}\n'
                f'what = "Invoices of kind {i} are never edited after they are issued"\n'
                f'why = "Corrections are new invoices, so totals stay auditable and the ledger never changes behind anyone"\n'
                f'about = [\n    "Invoice{i}",\n    "issue_invoice_{i}",\n    "src/app/billing/invoice.ts",\n]\n'
                f'supersedes = {supersedes}\nat = "2026-03-04T05:{i // 60 % 60:02}:{i % 60:02}.{i:06}Z"\nby = "ai"\ntask = {i // 7}\n')
        with open(os.path.join(folder, f"{i:04}-{i:08x}.toml"), "w") as f:
            f.write(text)
    # The database made once, as it is in a project that has been checked.
    subprocess.run([bin, "decided", "warm up", "--why", "the database", "--region", "other", root],
                   stdout=subprocess.DEVNULL, check=True)
    return root, folder

def runs(root, folder):
    before = set(os.listdir(folder))
    ms, cpu = [], []
    for run in range(15):
        was = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        done = subprocess.run([bin, "decided", f"Refunds of run {run} are new invoices", "--why", "auditable totals",
                               "--about", f"refund_{run}", "--region", region, root], stdout=subprocess.DEVNULL)
        ms.append((time.perf_counter() - start) * 1000)
        now = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu.append(((now.ru_utime - was.ru_utime) + (now.ru_stime - was.ru_stime)) * 1000)
        if done.returncode != 0:
            sys.exit(f"decided exited {done.returncode}")
        added = set(os.listdir(folder)) - before
        if len(added) != 1:
            sys.exit(f"expected one new record file, found {sorted(added)}")
        for name in added:
            os.remove(os.path.join(folder, name))
    ms.sort()
    cpu.sort()
    return ms[0], ms[len(ms) // 2], cpu[len(cpu) // 2]

results = {n: runs(*project(n)) for n in (1, count)}
for n, (best, median, cpu) in results.items():
    print(f"decided, {n} record files: wall best {best:.1f} ms, median {median:.1f} ms;"
          f" processor median {cpu:.1f} ms (15 runs)")
cost = results[count][0] - results[1][0]
print(f"the {count} record files cost {cost:.1f} ms (budget 10 ms)")
sys.exit(0 if cost <= 10.0 else 1)
PY
