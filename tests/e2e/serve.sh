#!/usr/bin/env bash
# The local HTTP server of the real binary (gantrywell serve), driven by curl,
# raw sockets, the real OpenTelemetry exporter and wrk. One part per run:
#   api    the banner, the token, the routes, the refusals and the limits
#   otlp   agent runs posted by the OpenTelemetry JS exporter, plain and gzip
#   slow   clients that stall or stop half-way do not hold the server
#   room   token holders that hold the room for bodies do not hold the others
#   wrk    200 connections at once against /healthz
#
#   serve.sh BIN FIXTURE PART
set -u
bin=$1
fixture=$2
part=$3
. "$(dirname "$0")/steps.sh"
here=$(cd "$(dirname "$0")" && pwd)
export GANTRYWELL_LANG=en
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
for tool in curl python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup --test)"; exit 1; }
done

servers=()
trap 'for p in "${servers[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

# serve NAME ARGS...: starts `gantrywell serve ARGS` and waits for its banner;
# sets base (http://127.0.0.1:port), token and pid. Output in $work/NAME.out and .err.
serve() {
  local name=$1
  shift
  "$bin" serve "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  servers+=("$pid")
  local i
  for i in $(seq 100); do
    grep -q 'Ctrl+C to stop' "$work/$name.out" 2>/dev/null && break
    sleep 0.1
  done
  local screen
  screen=$(sed -n 's/^  Screen  //p' "$work/$name.out")
  base=${screen%%/?token=*}
  token=${screen##*token=}
  [ -n "$screen" ] || { echo "FAIL $name: no banner"; cat "$work/$name.out" "$work/$name.err"; exit 1; }
}

# hold NAME COUNT SECONDS [BYTES]: COUNT connections opened in the background,
# each sent BYTES (nothing by default) and held for SECONDS; returns once they
# are open and sets held (the holder's pid).
hold() {
  python3 - "$base" "$2" "$3" "${4:-}" >"$work/$1.log" 2>&1 <<'PY' &
import socket, sys, time
host, port = sys.argv[1][len("http://"):].rsplit(":", 1)
held = [socket.create_connection((host, int(port))) for _ in range(int(sys.argv[2]))]
for s in held:
    s.sendall(sys.argv[4].encode())
print("open", flush=True)
time.sleep(float(sys.argv[3]))
PY
  held=$!
  servers+=("$held")
  local i
  for i in $(seq 100); do
    grep -q open "$work/$1.log" && break
    sleep 0.1
  done
}

# call NAME WANT-STATUS CURL-ARGS...: the reply body in $work/out, its status checked.
call() {
  local name=$1 want=$2
  shift 2
  local got
  got=$(curl -s -o "$work/out" -w '%{http_code}' "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: status $got, want $want"; head -c 300 "$work/out"; echo; fail=1
  fi
}

is() {  # name, got, want
  [ "$2" = "$3" ] || { echo "FAIL $1: got '$2', want '$3'"; fail=1; }
}

body_is() {  # name, want: the last reply body is exactly this
  is "$1" "$(cat "$work/out")" "$2"
}

# raw NAME BYTES: sends the bytes (printf format) on a fresh connection and
# keeps the whole answer in $work/out.
raw() {
  python3 - "$base" "$2" >"$work/out" <<'PY'
import socket, sys
host, port = sys.argv[1][len("http://"):].rsplit(":", 1)
data = sys.argv[2].encode().decode("unicode_escape").encode("latin-1")
s = socket.create_connection((host, int(port)))
s.sendall(data)
s.shutdown(socket.SHUT_WR)
out = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    out += chunk
sys.stdout.buffer.write(out)
PY
}

json_api=(-H 'Content-Type: application/json')

case $part in
api)
  cp -r "$fixture" "$work/shop"
  serve main "$work/shop"
  auth=(-H "Authorization: Bearer $token")
  # The banner: the real port in both URLs, a fresh 24-digit token.
  grep -Eq '^[0-9a-f]{24}$' <<<"$token" || { echo "FAIL token: '$token'"; fail=1; }
  port=${base##*:}
  [ "$port" -gt 0 ] || { echo "FAIL port: $port"; fail=1; }
  diff -u - "$work/main.out" <<EOF || fail=1
Gantrywell is open
  Screen  $base/?token=$token
  API     POST $base/api   (Authorization: Bearer $token)
  Target  $work/shop
  Ctrl+C to stop
EOF

  call health 200 "$base/healthz"
  body_is health '{"ok":true}'
  call icon 204 "$base/favicon.ico"
  is icon-type "$(curl -s -o /dev/null -w '%{content_type}' "$base/favicon.ico")" image/x-icon

  # The check answers its compact envelope: 200 when ok, else 400.
  got=$(curl -s -o "$work/out" -w '%{http_code}' "${auth[@]}" "${json_api[@]}" --data '{"op":"check"}' "$base/api")
  python3 - "$work/out" "$got" <<'PY' || fail=1
import json, sys
text = open(sys.argv[1]).read()
e = json.loads(text)
keys = list(e)
want = ["schema_version", "tool", "tool_version", "op", "ok", "data", "blocking", "warnings"]
if keys != want or e["op"] != "check" or e["tool"] != "gantrywell":
    sys.exit(f"FAIL check: envelope {keys} {text[:200]}")
if json.dumps(e, separators=(",", ":"), ensure_ascii=False) != text:
    sys.exit("FAIL check: the envelope is not compact")
if sys.argv[2] != ("200" if e["ok"] else "400"):
    sys.exit(f"FAIL check: status {sys.argv[2]} for ok {e['ok']}")
PY
  [ -f "$work/shop/.gantrywell/gantrywell.db" ] || { echo "FAIL check: no database written"; fail=1; }

  # The token.
  call no-token 401 "${json_api[@]}" --data '{"op":"check"}' "$base/api"
  body_is no-token '{"error":"Wrong password","ok":false}'
  call lower-bearer 401 -H "Authorization: bearer $token" "${json_api[@]}" --data '{"op":"scan"}' "$base/api"
  call wrong-token 401 -H "Authorization: Bearer ${token}0" "$base/api/tools"
  call blanks 200 -H "Authorization: Bearer    $token   " "$base/api/tools"
  call query-token 200 "$base/api/tools?token=$token"
  # Writing without --allow-writes.
  call no-writes 403 "${auth[@]}" "${json_api[@]}" --data '{"op":"accept"}' "$base/api"
  body_is no-writes '{"error":"Operations that write are not allowed (--allow-writes)","ok":false}'
  call bad-body 400 "${auth[@]}" "${json_api[@]}" --data '{"op":"Check"}' "$base/api"
  grep -q '^{"error":"Could not read what was asked: unknown variant `Check`' "$work/out" || { echo "FAIL bad-body: $(cat "$work/out")"; fail=1; }

  # The tool listing.
  call tools 200 "${auth[@]}" "$base/api/tools"
  is tools "$(python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))["tools"]; print(len(t), t[0]["name"], sorted(t[0]))' "$work/out")" \
    "19 gantrywell_check ['description', 'input_schema', 'name', 'title', 'writes']"

  # Foreign Host and Origin, non-JSON operations.
  call foreign-host 403 -H 'Host: evil.example' "${auth[@]}" "$base/api/tools"
  body_is foreign-host '{"error":"This server answers only at its own address","ok":false}'
  call rebound-host 403 -H "Host: evil.example:$port" "${auth[@]}" "$base/api/tools"
  call localhost 200 -H "Host: localhost:$port" -H "Origin: http://localhost:$port" "${auth[@]}" "$base/api/tools"
  call foreign-origin 403 -H 'Origin: http://evil.example' "${auth[@]}" "${json_api[@]}" --data '{"op":"check"}' "$base/api"
  body_is foreign-origin '{"error":"Requests from another site are not accepted","ok":false}'
  call healthz-foreign 200 -H 'Host: evil.example' "$base/healthz"
  call text-plain 415 "${auth[@]}" -H 'Content-Type: text/plain' --data '{"op":"check"}' "$base/api"
  body_is text-plain '{"error":"An operation is sent as JSON (Content-Type: application/json)","ok":false}'
  call form 415 "${auth[@]}" --data 'op=check' "$base/api"

  # The language: lang beats Accept-Language; the heavier weight wins; the parameter is decoded.
  call lang 401 -H 'Accept-Language: ja' "$base/api/tools?lang=de"
  body_is lang '{"error":"Falsches Passwort","ok":false}'
  call weights 401 -H 'Accept-Language: ja;q=0.5, de;q=0.8' "$base/api/tools"
  body_is weights '{"error":"Falsches Passwort","ok":false}'
  call equal 401 -H 'Accept-Language: ja, de' "$base/api/tools"
  body_is equal '{"error":"合言葉が違います","ok":false}'
  call decoded 401 "$base/api/tools?lang=%6Bo"
  body_is decoded '{"error":"비밀번호가 틀렸습니다","ok":false}'
  call plus 401 "$base/api/tools?lang=+zh+"
  body_is plus '{"error":"密码不对","ok":false}'
  call bad-percent 401 -H 'Accept-Language: ja' "$base/api/tools?lang=de%zz"
  body_is bad-percent '{"error":"合言葉が違います","ok":false}'

  # Routes matched byte for byte.
  call not-found 404 "${auth[@]}" "$base/api"
  body_is not-found '{"error":"No such place","ok":false}'
  call post-start 404 "${auth[@]}" -X POST "$base/start"
  call trailing-slash 404 "${auth[@]}" "$base/api/tools/"
  # The main screen of the served folder, with its content policy as a header.
  curl -s -D "$work/screen-head" -o "$work/out" "${auth[@]}" "$base/"
  grep -q "^HTTP/1.1 200 OK" "$work/screen-head" || { echo "FAIL screen: $(head -1 "$work/screen-head")"; fail=1; }
  grep -q "^Content-Security-Policy: default-src 'none'; .*frame-ancestors 'none'" "$work/screen-head" ||
    { echo "FAIL screen: no content policy header"; fail=1; }
  grep -q '^<!doctype html>' "$work/out" || { echo "FAIL screen: no page"; fail=1; }
  call pick 404 "${auth[@]}" -X POST "$base/pick"
  body_is pick '{"error":"A folder cannot be chosen the way this was started","ok":false}'

  # The reply head.
  curl -s -D "$work/head" -o /dev/null "$base/healthz"
  tr -d '\r' <"$work/head" >"$work/head.lf"
  diff -u - "$work/head.lf" <<'EOF' || fail=1
HTTP/1.1 200 OK
Content-Type: application/json; charset=utf-8
Content-Length: 11
Cache-Control: no-store
X-Content-Type-Options: nosniff
Referrer-Policy: no-referrer
Connection: close

EOF

  # A body of exactly 32 MiB is read and routed; one byte more is refused
  # with 413, and curl reads that answer.
  python3 - "$work/body32" <<'PY'
import sys
body = b'{"op":"check"}'
open(sys.argv[1], "wb").write(body + b" " * (32 * 1024 * 1024 - len(body)))
PY
  cp "$work/body32" "$work/body33"
  printf ' ' >>"$work/body33"
  call exact-limit 200 "${auth[@]}" "${json_api[@]}" --data-binary @"$work/body32" "$base/api"
  grep -q '"op":"check"' "$work/out" || { echo "FAIL exact-limit: $(head -c 200 "$work/out")"; fail=1; }
  call over-limit 413 "${auth[@]}" "${json_api[@]}" --data-binary @"$work/body33" "$base/api"
  body_is over-limit '{"error":"The request body is too large","ok":false}'
  call over-limit-no-expect 413 "${auth[@]}" "${json_api[@]}" -H 'Expect:' --data-binary @"$work/body33" "$base/api"
  body_is over-limit-no-expect '{"error":"The request body is too large","ok":false}'
  call over-limit-healthz 200 -H 'Expect:' --data-binary @"$work/body33" "$base/healthz"
  # Chunked bodies are decoded, and count against the same limit.
  call chunked 200 "${auth[@]}" "${json_api[@]}" -H 'Transfer-Encoding: chunked' --data-binary @"$work/body32" "$base/api"
  call chunked-over 413 "${auth[@]}" "${json_api[@]}" -H 'Transfer-Encoding: chunked' -H 'Expect:' \
    --data-binary @"$work/body33" "$base/api"

  # Framing and head limits, over a raw socket.
  raw te-and-cl "POST /api HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer $token\r\nContent-Type: application/json\r\nContent-Length: 14\r\nTransfer-Encoding: chunked\r\n\r\ne\r\n{\"op\":\"check\"}\r\n0\r\n\r\n"
  grep -q '^HTTP/1.1 400 Bad Request' "$work/out" || { echo "FAIL te-and-cl: $(head -1 "$work/out")"; fail=1; }
  raw bad-chunk "POST /api HTTP/1.1\r\nTransfer-Encoding: chunked\r\nAuthorization: Bearer $token\r\nContent-Type: application/json\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"
  grep -q '^HTTP/1.1 400 Bad Request' "$work/out" || { echo "FAIL bad-chunk: $(head -1 "$work/out")"; fail=1; }
  long=$(head -c 9000 /dev/zero | tr '\0' a)
  call long-header 431 -H "X-Long: $long" "${auth[@]}" "$base/api/tools"
  body_is long-header "{\"error\":\"The request's header lines are too long or too many\",\"ok\":false}"
  many=()
  for i in $(seq 101); do many+=(-H "X-N$i: $i"); done
  call many-headers 431 "${many[@]}" "$base/api/tools"
  call long-target 431 "$base/api/tools?x=$long"
  raw one-word "GET\r\n\r\n"
  grep -q '^HTTP/1.1 401 Unauthorized' "$work/out" || { echo "FAIL one-word: $(head -1 "$work/out")"; fail=1; }
  # Every one of these was answered: the server had nothing to report.
  [ -s "$work/main.err" ] && { echo "FAIL main: the server reported"; cat "$work/main.err"; fail=1; }

  # Writes allowed, a token of one's own, and no banner for a host that does not resolve.
  serve writes "$work/shop" --allow-writes --token 'my own token'
  grep -q '^  Note: operations that write are allowed$' "$work/writes.out" || { echo "FAIL writes banner"; fail=1; }
  is own-token "$token" 'my own token'
  call own-token 200 -H 'Authorization: Bearer my own token' "$base/api/tools"
  expect bad-host 2 "$bin" serve "$work/shop" --host no-such-host.invalid
  [ -s "$work/out" ] && { echo "FAIL bad-host: printed $(cat "$work/out")"; fail=1; }
  grep -q '^Error: ' "$work/err" || { echo "FAIL bad-host: $(cat "$work/err")"; fail=1; }
  expect port-taken 2 "$bin" serve "$work/shop" --port "$port"
  grep -q '^Error: .*in use' "$work/err" || { echo "FAIL port-taken: $(cat "$work/err")"; fail=1; }
  # Bound to every address: the banner warns.
  serve outward "$work/shop" --host 0.0.0.0
  grep -q '^  Note: this is reachable from outside this machine' "$work/outward.out" || { echo "FAIL outward banner"; fail=1; }
  ;;

otlp)
  command -v node >/dev/null || { echo "FAIL: node is missing (scripts/setup --test)"; exit 1; }
  p=$work/p
  mkdir -p "$p/src/util"
  printf 'export function total(a: number, b: number): number {\n  return a + b;\n}\n' >"$p/src/app.ts"
  printf 'export const twice = (n: number) => n * 2;\n' >"$p/src/util/math.ts"
  git -C "$p" init -q -b main && git -C "$p" add -A && git -C "$p" commit -q -m first
  expect scan 0 "$bin" scan "$p"
  serve otel "$p"
  q() { sqlite3 "$p/.gantrywell/gantrywell.db" "$1"; }
  post() {  # name, compression, trace id
    expect "$1" 0 node "$here/otlp_post.cjs" "$base/v1/traces" "$token" "$2" "$3"
    has "$1" '^success$'
  }
  post plain none 5b8efff798038103d269b633813fc60c
  is plain-rows "$(q 'SELECT count(*), sum(spans), sum(in_tokens) FROM run') $(q 'SELECT count(*) FROM moment')" '1|4|1200 4'
  is plain-kinds "$(q 'SELECT kind FROM moment ORDER BY ts_ns' | tr '\n' ' ')" 'agent chat tool permission '
  post plain-again none 5b8efff798038103d269b633813fc60c
  post gzip gzip 6c9f00088914921e337ac744924fd71d
  is gzip-rows "$(q 'SELECT count(*), sum(spans), sum(in_tokens) FROM run') $(q 'SELECT count(*) FROM moment')" '2|8|2400 8'
  post gzip-again gzip 6c9f00088914921e337ac744924fd71d
  post plain-once-more none 5b8efff798038103d269b633813fc60c
  is reposts "$(q 'SELECT count(*), sum(spans) FROM run') $(q 'SELECT count(*) FROM moment') $(q 'SELECT count(DISTINCT span_id) FROM moment')" \
    '2|8 8 4'
  is touched "$(q 'SELECT DISTINCT path FROM touch ORDER BY path' | tr '\n' ' ')" 'src/app.ts src/util/math.ts '
  # Without the token nothing is taken in.
  expect no-token 1 node "$here/otlp_post.cjs" "$base/v1/traces" wrong none 7d0000000000000000000000000000aa
  is no-token-rows "$(q 'SELECT count(*) FROM run')" 2

  # Bodies that do not decode are refused with 400 and change nothing: the
  # exporter's export cut short, random bytes, a group after the spans; an
  # empty body holds nothing and is taken.
  fixtures=$(cd "$here/../fixtures/otlp" && pwd)
  python3 - "$fixtures/plain.bin" "$work" <<'PY'
import gzip, random, sys
body = open(sys.argv[1], "rb").read()
open(sys.argv[2] + "/cut.bin", "wb").write(body[:-5])
open(sys.argv[2] + "/cut-gzip.bin", "wb").write(gzip.compress(body[:-5]))
open(sys.argv[2] + "/random.bin", "wb").write(random.Random(47).randbytes(4096))
open(sys.argv[2] + "/group.bin", "wb").write(body + bytes([0x2b]))
PY
  sqlite3 "$p/.gantrywell/gantrywell.db" .dump >"$work/before-bad"
  for bad in cut:identity cut-gzip:gzip random:identity group:identity; do
    call "refused-${bad%:*}" 400 -H "Authorization: Bearer $token" -H 'Content-Type: application/x-protobuf' \
      -H "Content-Encoding: ${bad#*:}" --data-binary "@$work/${bad%:*}.bin" "$base/v1/traces"
    case ${bad%:*} in
      cut*) want='byte 0: length past the end of its message' ;;
      group) want="byte $(stat -c %s "$fixtures/plain.bin"): group (wire type 3 or 4), which is not supported" ;;
      *) want='byte [0-9]*: ' ;;
    esac
    grep -q "\"ok\":false,\"error\":\"Could not read this: protobuf wire error at $want" "$work/out" ||
      { echo "FAIL refused-$bad: $(cat "$work/out")"; fail=1; }
  done
  call empty 200 -H "Authorization: Bearer $token" -X POST --data-binary '' "$base/v1/traces"
  is empty-answer "$(grep -o '"data":{[^}]*}' "$work/out")" '"data":{"runs":0,"skipped":0,"spans":0,"touched":0}'
  sqlite3 "$p/.gantrywell/gantrywell.db" .dump >"$work/after-bad"
  cmp -s "$work/before-bad" "$work/after-bad" || { echo "FAIL refused: the database changed"; fail=1; }

  # Secrets planted at every level reach the database in none of their clear
  # forms; the token counts still make the run's sums.
  expect planted 0 node "$here/otlp_secrets.cjs" "$base/v1/traces" "$token" 9a0000000000000000000000000000a7
  has planted '^success$'
  is planted-sums "$(q "SELECT in_tokens, out_tokens, spans FROM run WHERE trace_id = '9a0000000000000000000000000000a7'")" '1600|500|3'
  sqlite3 "$p/.gantrywell/gantrywell.db" .dump >"$work/planted-dump"
  if grep -o 'planted-[a-z]*-[0-9]*' "$work/planted-dump" | sort -u | grep .; then
    echo "FAIL planted: the secrets above are stored in the clear"; fail=1
  fi
  is planted-kept "$(q "SELECT json_extract(resource, '\$.\"session.id\"') || ' ' || json_extract(json_extract(resource, '\$.deploy'), '\$.region') FROM run WHERE trace_id = '9a0000000000000000000000000000a7'")" \
    'session-kept-7 eu-west'
  is planted-header "$(q "SELECT json_extract(json_extract(payload, '\$.headers'), '\$.Authorization') FROM moment WHERE payload LIKE '%headers%'")" '[redacted]'
  # Inside a text only the credential goes; the texts that merely look like
  # one are stored as they were sent.
  python3 - "$p/.gantrywell/gantrywell.db" "$here/otlp_secret_texts.json" 2>&1 <<'PY' | grep . && fail=1
import json, sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute("SELECT payload FROM moment WHERE name = 'execute_tool bash'").fetchone()
payload = json.loads(row[0]) if row else {}
for t in json.load(open(sys.argv[2])):
    if payload.get(t["key"]) != t["stored"]:
        print(f"FAIL planted-text {t['key']}: got {payload.get(t['key'])!r}, want {t['stored']!r}")
PY
  [ -s "$work/otel.err" ] && { echo "FAIL otel: the server reported"; cat "$work/otel.err"; fail=1; }
  ;;

slow)
  cp -r "$fixture" "$work/shop"
  serve slow "$work/shop"
  # A connection that ends half-way through its body: one error line, and the next one is served.
  raw half "POST /api HTTP/1.1\r\nAuthorization: Bearer $token\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"op\""
  is half-reply "$(wc -c <"$work/out")" 0
  call next 200 "$base/healthz"
  is half-error "$(grep -c . "$work/slow.err")" 1
  grep -q '^Failed to handle the connection: Input/output error: failed to fill whole buffer$' "$work/slow.err" ||
    { echo "FAIL half-error: $(cat "$work/slow.err")"; fail=1; }
  # A request line that is no UTF-8: no reply, one line.
  raw not-utf8 "GET /\xff HTTP/1.1\r\n\r\n"
  is not-utf8-reply "$(wc -c <"$work/out")" 0
  is not-utf8-error "$(grep -c . "$work/slow.err")" 2
  # Clients that send half a head and leave, one closing its connection and
  # one only its sending side: no reply, one line each, and the next
  # connection is served.
  python3 - "$base" <<'PY'
import socket, sys
host, port = sys.argv[1][len("http://"):].rsplit(":", 1)
s = socket.create_connection((host, int(port)))
s.sendall(b"GET /api/tools HTTP/1.1\r\nHost: 127.")
s.close()
PY
  raw half-head "GET /api/tools HT"
  is half-head-reply "$(wc -c <"$work/out")" 0
  call after-half-head 200 "$base/healthz"
  is half-head-error "$(grep -c '^Failed to handle the connection: Input/output error: the connection ended before the end of the request head$' "$work/slow.err")" 2
  is half-head-lines "$(grep -c . "$work/slow.err")" 4
  # A connection closed before a byte: nothing at all.
  raw silent ""
  call last 200 "$base/healthz"
  is silent-error "$(grep -c . "$work/slow.err")" 4
  # Connections that are open but say nothing (a browser's spare ones) hold
  # nobody: a client after them is answered at once, and they leave quietly.
  hold idle 3 12
  call after-idle 200 --max-time 3 "$base/healthz"
  sleep 11
  call after-idle-left 200 --max-time 3 "$base/healthz"
  is idle-error "$(grep -c . "$work/slow.err")" 4

  # Twenty clients send half a head and one half a body (with the token, so
  # that its body is wanted), and wait. Another
  # client is answered within a second all the same; each half head is cut
  # off at its deadline, 10 s after its first byte, not before.
  python3 - "$base" "$token" >"$work/stalls.log" 2>&1 <<'PY' &
import select, socket, sys, time
host, port = sys.argv[1][len("http://"):].rsplit(":", 1)
heads = [socket.create_connection((host, int(port))) for _ in range(20)]
for s in heads:
    s.sendall(b"GET /healthz HTTP/1.1\r\nHost: 127.")
body = socket.create_connection((host, int(port)))
body.sendall(b"POST /v1/traces HTTP/1.1\r\nAuthorization: Bearer " + sys.argv[2].encode() + b"\r\nContent-Length: 100\r\n\r\nabc")
start = time.monotonic()
print("open", flush=True)
closed = {}
while len(closed) < len(heads) and time.monotonic() - start < 25:
    waiting = [s for s in heads if s not in closed]
    for s in select.select(waiting, [], [], 0.5)[0]:
        try:
            gone = s.recv(1) == b""
        except ConnectionError:
            gone = True
        if gone:
            closed[s] = time.monotonic() - start
times = sorted(closed.values()) or [-1]
print(f"closed {len(closed)} {times[0]:.2f} {times[-1]:.2f}", flush=True)
body.close()
PY
  stalls=$!
  servers+=("$stalls")
  for i in $(seq 100); do grep -q open "$work/stalls.log" && break; sleep 0.1; done
  sleep 0.5
  took=$(curl -s -o "$work/out" -w '%{http_code} %{time_total}' --max-time 10 "$base/healthz")
  python3 -c "import sys; code, t = sys.argv[1].split(); sys.exit(0 if code == '200' and float(t) <= 1.0 else 1)" "$took" ||
    { echo "FAIL beside-stalls: status and seconds $took"; fail=1; }
  wait "$stalls"
  read -r word count first last < <(grep '^closed' "$work/stalls.log")
  python3 -c "import sys; n, a, b = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]); sys.exit(0 if n == 20 and 9 <= a and b <= 13 else 1)" \
    "${count:-0}" "${first:--1}" "${last:-99}" ||
    { echo "FAIL stall-deadline: $(cat "$work/stalls.log")"; fail=1; }
  sleep 0.5
  is stall-errors "$(grep -c 'timed out waiting for the client$' "$work/slow.err")" 20
  is stall-body-error "$(grep -c 'failed to fill whole buffer$' "$work/slow.err")" 2

  # Four hundred clients without the token each declare the largest body and
  # send none of it. Each is refused from its head and holds no place, so
  # another client is answered within a second all the same.
  hold declared 400 6 $'POST /v1/traces HTTP/1.1\r\nContent-Length: 33554432\r\n\r\nab'
  sleep 1
  took=$(curl -s -o "$work/out" -w '%{http_code} %{time_total}' --max-time 10 "$base/healthz")
  python3 -c "import sys; code, t = sys.argv[1].split(); sys.exit(0 if code == '200' and float(t) <= 1.0 else 1)" "$took" ||
    { echo "FAIL beside-declared: status and seconds $took"; fail=1; }
  kill "$held" 2>/dev/null
  ;;

room)
  cp -r "$fixture" "$work/shop"
  serve room "$work/shop"
  # Token holders hold the room: three trickle chunked bodies, two send
  # 31.5 MB bodies slowly, and a third 31.5 MB body cannot be read beside
  # them and waits. A small authorised operation goes ahead of it and is
  # answered; the waiting body is told the server is busy 10 s after its
  # head, with one line on standard error. The harness copies that standard
  # error before its own clients leave.
  python3 - "$base" "$token" "$work/room.err" >"$work/room.log" 2>&1 <<'PY'
import http.client, json, select, socket, sys, threading, time
base, token, err = sys.argv[1], sys.argv[2], sys.argv[3]
host, port = base[len("http://"):].rsplit(":", 1)
port = int(port)
BIG = 31_500_000
auth = f"Authorization: Bearer {token}\r\n"
stop = threading.Event()

def connect(head):
    s = socket.create_connection((host, port))
    s.sendall(head.encode())
    return s

def trickle(s, piece, every):
    while not stop.wait(every):
        try:
            s.sendall(piece)
        except OSError:
            return

holders = []
for _ in range(3):
    s = connect(f"POST /v1/traces HTTP/1.1\r\n{auth}Transfer-Encoding: chunked\r\n\r\n")
    holders.append(threading.Thread(target=trickle, args=(s, b"1\r\nx\r\n", 0.2), daemon=True))
for _ in range(2):
    s = connect(f"POST /v1/traces HTTP/1.1\r\n{auth}Content-Length: {BIG}\r\n\r\n")
    s.sendall(b"\0" * 1_000_000)
    holders.append(threading.Thread(target=trickle, args=(s, b"\0" * 65536, 0.5), daemon=True))
for t in holders:
    t.start()
time.sleep(1)
waiting = connect(f"POST /v1/traces HTTP/1.1\r\n{auth}Content-Length: {BIG}\r\n\r\n")
began = time.monotonic()
waiting.sendall(b"\0" * 65536)
time.sleep(0.5)

c = http.client.HTTPConnection(host, port, timeout=40)
c.request("POST", "/api", body=b'{"op":"check"}',
          headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
r = c.getresponse()
ok = json.loads(r.read()).get("ok")
probe = time.monotonic() - began
print(f"probe {r.status} {ok} {probe:.2f}", flush=True)

reply = b""
while time.monotonic() - began < 40 and select.select([waiting], [], [], 40)[0]:
    chunk = waiting.recv(65536)
    if not chunk:
        break
    reply += chunk
    if b"\r\n\r\n" in reply and reply.endswith(b"}"):
        break
turned = time.monotonic() - began
head, _, body = reply.partition(b"\r\n\r\n")
status = head.split(b"\r\n")[0].decode()
print(f"waiting {turned:.2f} {status}", flush=True)
print(f"body {body.decode()}", flush=True)
time.sleep(0.5)
lines = open(err).read().splitlines()
print(f"lines {len(lines)}", flush=True)
for line in lines:
    print(f"line {line}", flush=True)
stop.set()
PY
  cat "$work/room.log"
  read -r _ code ok probe < <(grep '^probe ' "$work/room.log")
  read -r _ turned status < <(grep '^waiting ' "$work/room.log")
  is probe "$code $ok" "200 True"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "${probe:-99}" "${turned:-0}" ||
    { echo "FAIL probe: answered after the waiting body was turned away ($probe s, $turned s)"; fail=1; }
  is waiting-status "$status" "HTTP/1.1 503 Service Unavailable"
  python3 -c "import sys; t = float(sys.argv[1]); sys.exit(0 if 9 <= t <= 13 else 1)" "${turned:-0}" ||
    { echo "FAIL waiting: turned away after $turned s, not 10"; fail=1; }
  is waiting-body "$(sed -n 's/^body //p' "$work/room.log")" \
    '{"error":"The server is busy reading other large requests. Please send this one again in a moment.","ok":false}'
  is waiting-lines "$(sed -n 's/^lines //p' "$work/room.log")" 1
  is waiting-line "$(sed -n 's/^line //p' "$work/room.log")" \
    'Failed to handle the connection: Input/output error: timed out waiting for room to read the body'
  ;;

wrk)
  command -v wrk >/dev/null || { echo "FAIL: wrk is missing (scripts/setup --test)"; exit 1; }
  cp -r "$fixture" "$work/shop"
  serve load "$work/shop"
  wrk -t 2 -c 200 -d 8s --timeout 10s "$base/healthz" >"$work/wrk.out" 2>&1
  cat "$work/wrk.out"
  grep -q 'requests in' "$work/wrk.out" || { echo "FAIL wrk: no summary"; fail=1; }
  if grep -Eq 'Socket errors|Non-2xx' "$work/wrk.out"; then
    echo "FAIL wrk: socket errors or non-2xx answers"; fail=1
  fi
  # When the run ends wrk drops the connections it has open; the server may
  # be told so while answering one of them, and says so, one line each.
  [ "$(grep -c . "$work/load.err")" -le 200 ] || { echo "FAIL wrk: the server reported"; head "$work/load.err"; fail=1; }
  if grep -v -e 'Broken pipe' -e 'Connection reset' "$work/load.err"; then echo "FAIL wrk: unexpected server errors"; fail=1; fi
  ;;

*)
  echo "unknown part $part"; exit 2 ;;
esac
exit $fail
