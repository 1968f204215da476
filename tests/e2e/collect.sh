#!/usr/bin/env bash
# The trace intake on a git project, with the bodies the real OpenTelemetry
# exporter posts (plain and gzip), through the test driver; then a check ties
# a changed function to the run, and its history tells what the agent did.
set -u
bin=$1
driver=$2
otlp=$3
. "$(dirname "$0")/steps.sh"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com

same() {  # name, got, want
  [ "$2" = "$3" ] || { echo "FAIL $1: got '$2', want '$3'"; fail=1; }
}
q() {  # project, sql
  sqlite3 "$1/.gantrywell/gantrywell.db" "$2"
}

project() {  # folder: a committed project whose facts cache knows its files
  mkdir -p "$1/src/util"
  printf 'export function total(a: number, b: number): number {\n  return a + b;\n}\n' > "$1/src/app.ts"
  printf 'export const twice = (n: number) => n * 2;\n' > "$1/src/util/math.ts"
  printf 'export const other = 1;\n' > "$1/src/other.ts"
  git -C "$1" init -q -b main && git -C "$1" add -A && git -C "$1" commit -q -m first
  expect "scan $1" 0 "$bin" scan "$1"
}

p=$work/p
project "$p"
head=$(git -C "$p" rev-parse HEAD)
same facts "$(q "$p" 'SELECT count(*) FROM file_facts')" 3

# The exporter's run: four spans; its tool span names src/app.ts and src/util/math.ts.
expect collect-plain 0 "$driver" collect "$p" "$otlp/plain.bin"
has collect-plain '"op":"collect","ok":true,"data":{"runs":1,"skipped":0,"spans":4,"touched":2}'
same run "$(q "$p" 'SELECT agent, model, in_tokens, out_tokens, spans, base_sha, head_sha IS NULL FROM run')" \
  "coder|claude-sonnet-4|1200|345|4|$head|1"
same touched "$(q "$p" 'SELECT path FROM touch ORDER BY path' | tr '\n' ' ')" 'src/app.ts src/util/math.ts '
same kinds "$(q "$p" 'SELECT kind FROM moment ORDER BY ts_ns' | tr '\n' ' ')" 'agent chat tool permission '
same moment-bytes "$(q "$p" 'SELECT count(*) FROM moment WHERE bytes <> length(CAST(payload AS BLOB))')" 0
# Secret-keyed attributes never reach the database.
same redacted-header "$(q "$p" "SELECT json_extract(payload, '\$.\"http.request.header.authorization\"') FROM moment WHERE kind = 'chat'")" '[redacted]'
same redacted-resource "$(q "$p" "SELECT json_extract(resource, '\$.\"llm.api_key\"'), json_extract(resource, '\$.\"service.name\"') FROM run")" '[redacted]|fixture-agent'
sqlite3 "$p/.gantrywell/gantrywell.db" .dump > "$work/dump1"
if grep -q -e 'fixture-not-a-secret' -e 'sk-fixture-not-a-key' "$work/dump1"; then
  echo "FAIL secrets: a secret value is stored"; fail=1
fi

# Posted again, plain or gzip: every span skipped and nothing changes.
expect again-plain 0 "$driver" collect "$p" "$otlp/plain.bin"
has again-plain '"data":{"runs":1,"skipped":4,"spans":0,"touched":0}'
expect again-gzip 0 "$driver" collect "$p" "$otlp/gzip.bin" GZip
has again-gzip '"data":{"runs":1,"skipped":4,"spans":0,"touched":0}'
# Refused bodies write nothing.
expect deflate 1 "$driver" collect "$p" "$otlp/gzip.bin" deflate
has deflate '"ok":false,"error":"Could not read this: unknown encoding: deflate","blocking":0'
expect list 1 "$driver" collect "$p" "$otlp/gzip.bin" 'gzip, identity'
has list 'unknown encoding: gzip, identity'
head -c 300 "$otlp/gzip.bin" > "$work/cut.gz"
expect broken-gzip 1 "$driver" collect "$p" "$work/cut.gz" gzip
has broken-gzip '"ok":false,"error":"Could not read this: deflate が途中で切れている"'
sqlite3 "$p/.gantrywell/gantrywell.db" .dump > "$work/dump2"
cmp -s "$work/dump1" "$work/dump2" || { echo "FAIL dump: the database changed"; diff "$work/dump1" "$work/dump2" | head; fail=1; }

# The gzip body on a fresh project records the same.
g=$work/g
project "$g"
expect collect-gzip 0 "$driver" collect "$g" "$otlp/gzip.bin" gzip
has collect-gzip '"data":{"runs":1,"skipped":0,"spans":4,"touched":2}'
same gzip-run "$(q "$g" 'SELECT agent, model, in_tokens, out_tokens, base_sha FROM run')" \
  "coder|claude-sonnet-4|1200|345|$(git -C "$g" rev-parse HEAD)"

# The agent changes total in src/app.ts: the check ties the change to its run.
printf 'export function total(a: number, b: number): number {\n  return b + a;\n}\n' > "$p/src/app.ts"
expect check 0 "$bin" check "$p"
same ledger "$(q "$p" "SELECT how, run_id FROM ledger WHERE symbol = 'total'")" 'observed|1'
expect history 0 "$driver" history "$p" total
python3 - "$work/out" <<'PY' || fail=1
import json, sys
h = json.load(open(sys.argv[1]))
def check(what, got, want):
    if got != want:
        print(f"FAIL history {what}: got {got!r}, want {want!r}")
        sys.exit(1)
check("symbol", (h["symbol"], h["path"]), ("total", ""))
check("entries", len(h["entries"]), 1)
e = h["entries"][0]
check("row", (e["path"], e["change"], e["how"], e["run_id"]), ("src/app.ts", "body-changed", "observed", 1))
check("run", (e["agent"], e["model"], e["in_tokens"], e["out_tokens"], e["verdict"]),
      ("coder", "claude-sonnet-4", 1200, 345, None))
moments = [json.loads(m) for m in e["moments"]]
check("moments", [sorted(m)[0] for m in moments], ["gen_ai.choice.finish_reason", "exception.exception.message", "permission.command"])
check("said", moments[0]["gen_ai.user.message.content"], "Fix the failing test in src/app.ts")
check("redacted", moments[0]["http.request.header.authorization"], "[redacted]")
check("did", moments[1]["gen_ai.tool.call.arguments"], '{"path":"./src/app.ts","old":"a\\tb"}')
PY
# The run ended before the check and was sealed: a later change has no run.
printf 'export function total(a: number, b: number): number {\n  return a + b + 0;\n}\n' > "$p/src/app.ts"
expect check-again 0 "$bin" check "$p"
expect history-again 0 "$driver" history "$p" total src/app.ts
python3 - "$work/out" <<'PY' || fail=1
import json, sys
e = json.load(open(sys.argv[1]))["entries"]
if len(e) != 2:
    print(f"FAIL history-again: {len(e)} entries"); sys.exit(1)
runless = {k: e[0][k] for k in ("agent", "model", "verdict", "in_tokens", "out_tokens", "run_id")}
if e[0]["how"] != "unknown" or any(v is not None for v in runless.values()) or e[0]["moments"] != []:
    print(f"FAIL history-again: {e[0]}"); sys.exit(1)
if e[1]["how"] != "observed" or len(e[1]["moments"]) != 3:
    print(f"FAIL history-again: {e[1]}"); sys.exit(1)
PY

# The same history at the terminal: newest first, the agent's run with what it said.
expect past 0 "$bin" past total "$p"
has past '^total  $'
has past '^  ◆ [0-9T:-]*Z  who did this is not known   no evidence, so it says nothing$'
has past '^  ◆ [0-9T:-]*Z  coder / claude-sonnet-4   from what the tools recorded$'
has past '^      not pinned ・ reaches 1 files ・ 1200 → 345 tokens$'
has past '^        gen_ai.user.message.content = Fix the failing test in src/app.ts$'
expect past-json 0 "$bin" past total "$p" --json --limit 1
has past-json '"op": "past"'
expect past-none 0 "$bin" past nobody "$p"
has past-none '^No record yet for "nobody"$'

# Two driver processes taking in different exports into one database at once.
c=$work/c
project "$c"
python3 - "$otlp/plain.bin" "$work/exports" <<'PY'
import os, sys
body = open(sys.argv[1], "rb").read()
trace = bytes.fromhex("5b8efff798038103d269b633813fc60c")
os.makedirs(sys.argv[2])
for i in range(24):
    open(os.path.join(sys.argv[2], f"{i}.bin"), "wb").write(body.replace(trace, bytes([i]) * 16))
PY
take_range() {  # first, last: each export of the range, one after another
  local i
  for i in $(seq "$1" "$2"); do
    "$driver" collect "$c" "$work/exports/$i.bin" > "$work/par-$i" 2>&1 || echo "FAIL parallel $i: $(cat "$work/par-$i")"
  done
}
take_range 0 11 > "$work/par-a" &
take_range 12 23 > "$work/par-b" &
wait
cat "$work/par-a" "$work/par-b"
[ -s "$work/par-a" ] || [ -s "$work/par-b" ] && fail=1
same parallel-answers "$(cat "$work"/par-[0-9]* | grep -c '"data":{"runs":1,"skipped":0,"spans":4,"touched":2}')" 24
same parallel-rows "$(q "$c" 'SELECT count(*), sum(spans), sum(in_tokens) FROM run') $(q "$c" 'SELECT count(*) FROM moment') $(q "$c" 'SELECT count(*) FROM touch')" \
  "24|96|28800 96 48"
exit $fail
