#!/usr/bin/env bash
# The local server under clients that hold the token and hold its room, as
# `gantrywell serve` runs on a copy of tests/fixtures/check-shop. Two phases,
# each with three clients that trickle chunked bodies (a byte every tenth of
# a second) and reconnect when dropped, beside three that post 31.5 MB
# Content-Length bodies to /v1/traces over and over:
#   slow   the 31.5 MB bodies trickle too (1 MB a second: they hold their room
#          until the server drops them)
#   fast   the 31.5 MB bodies are sent as fast as the server reads them
# Through both, an authorised POST /api {"op":"check"} every half second:
# how long each waited for its answer (target: every one within 2 s). Then
# wrk on /healthz of an idle server, 200 connections for 10 s: requests per
# second.
#   bench/serve/serve.sh [gantrywell binary] [seconds per phase]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-${GW_BUILD_DIR:-$top/build}/gw/cli/gantrywell}
seconds=${2:-60}
for tool in python3 wrk; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup --test installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$top/tests/fixtures/check-shop" "$work/shop"
token=bench-token-0123456789

# start: a server on a fresh port; sets base and pid.
start() {
  "$bin" serve "$work/shop" --token "$token" >"$work/serve.out" 2>"$work/serve.err" &
  pid=$!
  for _ in $(seq 100); do
    grep -q 'Ctrl+C to stop' "$work/serve.out" 2>/dev/null && break
    sleep 0.1
  done
  base=$(sed -n 's/^  Screen  \(http:[^?]*\)\/?token=.*/\1/p' "$work/serve.out")
  [ -n "$base" ] || { echo "no banner" >&2; cat "$work/serve.err" >&2; exit 1; }
}

echo "load: $(uptime | sed 's/.*load average: //')"
start
# The check fills the facts cache once, so that each probe asks the same.
curl -s -o /dev/null -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  --data '{"op":"check"}' "$base/api"
python3 - "$base" "$token" "$seconds" <<'PY'
import http.client, select, socket, statistics, sys, threading, time

base, token, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
host, port = base[len("http://"):].rsplit(":", 1)
port = int(port)
BIG = 31_500_000
stop = threading.Event()

def answered(s):
    """Whether the server has answered or closed the connection."""
    return bool(select.select([s], [], [], 0)[0])

def trickle_chunked():
    while not stop.is_set():
        try:
            s = socket.create_connection((host, port))
            s.sendall(f"POST /v1/traces HTTP/1.1\r\nAuthorization: Bearer {token}\r\n"
                      "Content-Type: application/x-protobuf\r\nTransfer-Encoding: chunked\r\n\r\n".encode())
            while not stop.is_set() and not answered(s):
                s.sendall(b"1\r\nx\r\n")
                time.sleep(0.1)
            s.close()
        except OSError:
            time.sleep(0.05)

def big_body(rate):
    """31.5 MB bodies, one after another; `rate` bytes a second, or none for as fast as they go."""
    piece = b"\x00" * 65536
    while not stop.is_set():
        try:
            s = socket.create_connection((host, port))
            s.sendall(f"POST /v1/traces HTTP/1.1\r\nAuthorization: Bearer {token}\r\n"
                      f"Content-Type: application/x-protobuf\r\nContent-Length: {BIG}\r\n\r\n".encode())
            sent, began = 0, time.monotonic()
            while sent < BIG and not stop.is_set() and not answered(s):
                n = min(len(piece), BIG - sent)
                if rate:
                    n = min(n, rate // 10)
                    time.sleep(0.1)
                s.sendall(piece[:n])
                sent += n
            while not stop.is_set() and not select.select([s], [], [], 0.2)[0]:
                pass
            s.close()
        except OSError:
            time.sleep(0.05)

def probe():
    began = time.monotonic()
    c = http.client.HTTPConnection(host, port, timeout=120)
    c.request("POST", "/api", body=b'{"op":"check"}',
              headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    status = c.getresponse().status
    c.close()
    return time.monotonic() - began, status

for phase, rate in (("slow", 1_000_000), ("fast", None)):
    stop.clear()
    crowd = [threading.Thread(target=trickle_chunked, daemon=True) for _ in range(3)]
    crowd += [threading.Thread(target=big_body, args=(rate,), daemon=True) for _ in range(3)]
    for t in crowd:
        t.start()
    time.sleep(1)
    waits, statuses, end = [], {}, time.monotonic() + seconds
    while time.monotonic() < end:
        took, status = probe()
        waits.append(took)
        statuses[status] = statuses.get(status, 0) + 1
        time.sleep(max(0.0, 0.5 - took))
    stop.set()
    for t in crowd:
        t.join(5)
    waits.sort()
    p95 = waits[min(len(waits) - 1, int(0.95 * len(waits)))]
    print(f"/api check beside three trickling chunked bodies and three {BIG / 1e6} MB bodies ({phase}), "
          f"{seconds:.0f} s: {len(waits)} answers {statuses}; median {statistics.median(waits):.3f} s, "
          f"p95 {p95:.3f} s, longest {waits[-1]:.3f} s (target: within 2 s)", flush=True)
    time.sleep(1)
PY
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null || true
echo "server lines on standard error during the phases: $(wc -l <"$work/serve.err")"

start
wrk -t 2 -c 200 -d 10s --timeout 10s "$base/healthz" >"$work/wrk.out" 2>&1 || true
echo "wrk -t 2 -c 200 -d 10s on /healthz: $(sed -n 's/^Requests\/sec: *//p' "$work/wrk.out") requests per second;" \
  "$(grep -E 'Socket errors|Non-2xx' "$work/wrk.out" || echo 'no socket errors, all 2xx')"
