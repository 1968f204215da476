#!/usr/bin/env bash
# The MCP server of the real binary, fed lines through pipes: each line of the
# table and what comes back on standard output, the exit status at the end of
# input and after bytes that are no UTF-8, seen.json, and a path argument that
# checks a project nested in the server's own for one call only, and is
# refused outside it.
#
#   mcp.sh BIN
set -u
bin=$1
. "$(dirname "$0")/steps.sh"
export GANTRYWELL_LANG=en

proj=$work/proj
other=$work/other
app_and_lib "$proj"
printf '%s' "$app_and_lib_spec" >"$proj/.gantrywell/spec.toml"
mkdir -p "$other/src/one"
printf 'export const one = 1;\n' >"$other/src/one/a.ts"
nested=$proj/nested
mkdir -p "$nested/src/one"
printf 'export const one = 1;\n' >"$nested/src/one/a.ts"

serve() {  # name, want status, input: the server's output in $work/out, errors in $work/err
  printf '%s' "$3" | "$bin" mcp "$proj" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" = "$2" ] || { echo "FAIL $1: status $got, want $2"; cat "$work/err"; fail=1; }
}
replies() {  # name, want: the output, exactly (each reply ends with a line feed)
  printf '%s' "$2" | diff -u - "$work/out" >"$work/diff" || { echo "FAIL $1: replies differ"; cat "$work/diff"; fail=1; }
}
silent() {  # name: nothing on standard error
  [ -s "$work/err" ] && { echo "FAIL $1: wrote to stderr"; cat "$work/err"; fail=1; }
  return 0
}
line() {  # name, input line, want reply (empty: no reply)
  serve "$1" 0 "$2"$'\n'
  if [ -z "$3" ]; then replies "$1" ""; else replies "$1" "$3"$'\n'; fi
  silent "$1"
}

pong='{"id":1,"jsonrpc":"2.0","result":{}}'
bad_json='{"error":{"code":-32700,"message":"Cannot be read as JSON"},"id":null,"jsonrpc":"2.0"}'
deep() {  # levels: a ping whose params nest arrays to that depth, the message counted
  printf '{"id":1,"method":"ping","params":%s%s}' "$(printf '%*s' $(($1 - 1)) '' | tr ' ' '[')" \
    "$(printf '%*s' $(($1 - 1)) '' | tr ' ' ']')"
}

serve "end of input" 0 ""
replies "end of input" ""
silent "end of input"

line "blank line" $' \t ' ""
line "batch" '[{"jsonrpc":"2.0","id":1,"method":"ping"}]' ""
line "null id" '{"jsonrpc":"2.0","id":null,"method":"ping"}' '{"id":null,"jsonrpc":"2.0","result":{}}'
line "no jsonrpc" '{"id":1,"method":"ping"}' "$pong"
line "ping without id" '{"jsonrpc":"2.0","method":"ping"}' ""
line "initialize without id" '{"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"c"}}}' ""
[ -e "$proj/.gantrywell/seen.json" ] && { echo "FAIL initialize without id: seen.json written"; fail=1; }
line "Ping" '{"jsonrpc":"2.0","id":1,"method":"Ping"}' \
  '{"error":{"code":-32601,"message":"Unknown method"},"id":1,"jsonrpc":"2.0"}'
line "unknown tool" '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"gantrywell_approve"}}' \
  '{"error":{"code":-32602,"message":"No such tool"},"id":1,"jsonrpc":"2.0"}'
line "missing argument" '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"gantrywell_start","arguments":{}}}' \
  '{"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"task is required","type":"text"}],"isError":true}}'
line "second value" '{"jsonrpc":"2.0","id":1,"method":"ping"} {"jsonrpc":"2.0","id":2,"method":"ping"}' "$bad_json"
line "127 levels" "$(deep 127)" "$pong"
line "128 levels" "$(deep 128)" "$bad_json"

# protocolVersion echoed, or the server's own; the client recorded.
initialize='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":%s,"clientInfo":{"name":" Claude Code ","version":"2.1"}}}'
for case in '"2099-01-01" 2099-01-01' '20250618 2025-06-18'; do
  set -- $case
  serve "initialize $1" 0 "$(printf "$initialize" "$1")"$'\n'
  silent "initialize $1"
  python3 - "$work/out" "$2" <<'PY' || { echo "FAIL initialize $1"; fail=1; }
import json, sys
lines = open(sys.argv[1]).read().splitlines()
assert len(lines) == 1, lines
r = json.loads(lines[0])["result"]
assert r["protocolVersion"] == sys.argv[2], r["protocolVersion"]
assert r["serverInfo"] == {"name": "gantrywell", "version": "0.1.4"}, r
PY
done
python3 - "$proj/.gantrywell/seen.json" <<'PY' || { echo "FAIL seen.json"; fail=1; }
import json, sys, time
text = open(sys.argv[1]).read()
seen = json.loads(text)
assert list(seen) == ["client", "version", "at"], text
assert seen["client"] == "Claude Code" and seen["version"] == "2.1", text
assert abs(seen["at"] - time.time()) < 600, text
assert not text.endswith("\n")
PY

# A line of 32 MiB is served; one byte more and it is read to its end,
# dropped and answered; the next line is served.
python3 -c '
import sys
ping = "{\"id\":1,\"method\":\"ping\"}"
at_limit = ping + " " * (32 * 1024 * 1024 - len(ping))
sys.stdout.write(at_limit + "\n" + at_limit + " \n" + ping + "\n")' >"$work/long"
"$bin" mcp "$proj" <"$work/long" >"$work/out" 2>"$work/err" || { echo "FAIL overlong: status $?"; fail=1; }
replies "overlong" "$pong"$'\n'"$bad_json"$'\n'"$pong"$'\n'
silent "overlong"

# A path argument checks a project nested in the server's own for that call only.
check='{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"gantrywell_scan","arguments":%s}}'
serve "path" 0 "$(printf "$check" 1 '{"path":"nested"}')"$'\n'"$(printf "$check" 2 '{}')"$'\n'
silent "path"
"$bin" --json scan "$nested" >"$work/nested.json"
"$bin" --json scan "$proj" >"$work/proj.json"
python3 - "$work/out" "$work/nested.json" "$work/proj.json" <<'PY' || { echo "FAIL path"; fail=1; }
import json, sys
replies = [json.loads(l) for l in open(sys.argv[1]).read().splitlines()]
assert [r["id"] for r in replies] == [1, 2], replies
texts = [r["result"]["content"][0]["text"] for r in replies]
for text, terminal in zip(texts, sys.argv[2:]):
    got, want = json.loads(text), json.load(open(terminal))
    assert got["ok"] and got["data"]["files"] == want["data"]["files"], (got, want)
assert json.loads(texts[0])["data"]["files"] != json.loads(texts[1])["data"]["files"]
PY

# A path outside the project (links resolved), or one that is missing, is
# refused as a tool error, and nothing is created anywhere: not by the check,
# not by adopt, which would lay out a design.
ln -s "$other" "$proj/escape"
call='{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"%s","arguments":{"template":"clean","what":"w","why":"y","path":"%s"}}}'
input=
n=0
for path in "$other" escape escape/src ../other / relative/none "$other/none"; do
  for tool in gantrywell_check gantrywell_adopt gantrywell_decided; do
    n=$((n + 1))
    input+="$(printf "$call" "$n" "$tool" "$path")"$'\n'
  done
done
(cd "$work" && printf '%s' "$input" | "$bin" mcp "$proj" >"$work/out" 2>"$work/err")
silent "outside"
python3 - "$work/out" "$proj" "$other" <<'PY' || { echo "FAIL outside"; fail=1; }
import json, sys
proj, other = sys.argv[2], sys.argv[3]
paths = [other, "escape", "escape/src", "../other", "/", "relative/none", other + "/none"]
replies = [json.loads(l) for l in open(sys.argv[1]).read().splitlines()]
assert len(replies) == 3 * len(paths), len(replies)
for i, reply in enumerate(replies):
    path = paths[i // 3]
    result = reply["result"]
    envelope = json.loads(result["content"][0]["text"])
    assert result["isError"] is True and envelope["ok"] is False, (path, envelope)
    if "none" in path:
        want = f"Folder not found: {path}"
    else:
        want = f"{path} lies outside this project ({proj}). This server works only inside the project it was started for; start another server in that folder to work there."
    assert envelope["error"] == want, (path, envelope["error"])
PY
for gone in "$other/.gantrywell" "$proj/relative" "$work/relative" "$other/none" "$proj/.gantrywell/decided"; do
  [ -e "$gone" ] && { echo "FAIL outside: $gone was created"; fail=1; }
done

# Bytes that are no UTF-8 end the server with status 2 after what came before.
serve "not utf-8" 2 '{"id":1,"method":"ping"}'$'\n''{"id":2,"method":"'$'\xff''"}'$'\n''{"id":3,"method":"ping"}'$'\n'
replies "not utf-8" "$pong"$'\n'
grep -qx 'Error: .*stream did not contain valid UTF-8' "$work/err" || { echo "FAIL not utf-8: stderr"; cat "$work/err"; fail=1; }

exit $fail
