#!/usr/bin/env bash
# The MCP server of the real binary, fed lines through pipes: each line of the
# table and what comes back on standard output, the exit status at the end of
# input and after bytes that are no UTF-8, seen.json, and the rule a path
# argument must pass: a project nested in the server's own, or another
# repository for a tool that only reads, for one call only; every other path
# refused with nothing created.
#
#   mcp.sh BIN
set -u
bin=$1
. "$(dirname "$0")/steps.sh"
export GANTRYWELL_LANG=en
export HOME=$work/home
unset USERPROFILE
mkdir -p "$HOME"

proj=$work/proj
app_and_lib "$proj"
printf '%s' "$app_and_lib_spec" >"$proj/.gantrywell/spec.toml"
# A second repository beside it, larger, and a folder that is none.
other=$work/other
app_and_lib "$other"
printf '%s' "$app_and_lib_spec" >"$other/.gantrywell/spec.toml"
for f in c d e; do printf 'export const %s = 1;\n' "$f" >"$other/src/lib/$f.ts"; done
git init -q "$other"
mkdir -p "$work/plain"
printf 'notes\n' >"$work/plain/notes.txt"
# A project nested in the server's own, made by a person at the terminal.
nested=$proj/nested
mkdir -p "$nested/src/one"
printf 'export const one = 1;\n' >"$nested/src/one/a.ts"
expect "init nested" 0 "$bin" init "$nested"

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

# A path argument names the root of a project nested in the server's own, or
# another repository for a tool that only reads, for that call only; a
# relative path is taken against the server's working folder.
call='{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"%s","arguments":%s}}'
input="$(printf "$call" 1 gantrywell_scan '{"path":"proj/nested"}')"$'\n'"$(printf "$call" 2 gantrywell_scan '{}')"$'\n'
input+="$(printf "$call" 3 gantrywell_check '{"path":"other"}')"$'\n'"$(printf "$call" 4 gantrywell_check '{}')"$'\n'
(cd "$work" && printf '%s' "$input" | "$bin" mcp "$proj" >"$work/out" 2>"$work/err")
silent "path"
"$bin" --json scan "$nested" >"$work/nested.json"
"$bin" --json scan "$proj" >"$work/proj.json"
"$bin" --json check "$other" >"$work/other.json"
"$bin" --json check "$proj" >"$work/proj-check.json"
python3 - "$work/out" "$work/nested.json" "$work/proj.json" "$work/other.json" "$work/proj-check.json" <<'PY' || { echo "FAIL path"; fail=1; }
import json, sys
replies = [json.loads(l) for l in open(sys.argv[1]).read().splitlines()]
assert [r["id"] for r in replies] == [1, 2, 3, 4], replies
got = [json.loads(r["result"]["content"][0]["text"]) for r in replies]
want = [json.load(open(f)) for f in sys.argv[2:]]
for g, w in zip(got, want):
    assert g["ok"] and g["op"] == w["op"] and g["data"]["files"] == w["data"]["files"], (g, w)
for g, w in zip(got[2:], want[2:]):
    assert g["data"]["now"] == w["data"]["now"], (g["data"]["now"], w["data"]["now"])
assert got[0]["data"]["files"] != got[1]["data"]["files"] and got[2]["data"]["files"] != got[3]["data"]["files"]
PY

# Every other path is refused as a tool error, and nothing is created
# anywhere: no database of a read, no record of a write, no design of adopt.
ln -s "$other" "$proj/escape"
args='{"template":"clean","what":"w","why":"y","path":"%s"}'
rows=(
  "gantrywell_check nested"
  "gantrywell_check proj/src"
  "gantrywell_decided proj/src"
  "gantrywell_adopt proj/src/app"
  "gantrywell_adopt proj/.gantrywell/spec"
  "gantrywell_decided proj/src\\u0000x"
  "gantrywell_check proj/src\\u0000x"
  "gantrywell_check plain"
  "gantrywell_decided other"
  "gantrywell_adopt proj/escape"
  "gantrywell_check /"
  "gantrywell_check $HOME"
  "gantrywell_check other/none"
)
input=
n=0
for row in "${rows[@]}"; do
  set -- $row
  n=$((n + 1))
  input+="$(printf "$call" "$n" "$1" "$(printf "$args" "$2")")"$'\n'
done
(cd "$work" && printf '%s' "$input" | "$bin" mcp "$proj" >"$work/out" 2>"$work/err")
silent "refused"
python3 - "$work/out" "$proj" "$HOME" <<'PY' || { echo "FAIL refused"; fail=1; }
import json, sys
proj, home = sys.argv[2], sys.argv[3]
def inside(p): return f"{p} lies inside this project ({proj}) but is not the root of a project nested in it."
def outside(p): return f"{p} lies outside this project ({proj}). A tool that writes works only on this project"
nul = "The path holds a NUL character, which no folder name can hold. Nothing was done."
want = [
    ("check", "Folder not found: nested"),
    ("check", inside("proj/src")),
    ("decided", inside("proj/src")),
    ("adopt", inside("proj/src/app")),
    ("adopt", "proj/.gantrywell/spec names or lies inside a .gantrywell folder,"),
    ("decided", nul),
    ("check", nul),
    ("check", "plain is not a repository: it holds no .git,"),
    ("decided", outside("other")),
    ("adopt", outside("proj/escape")),
    ("check", "/ is off limits:"),
    ("check", f"{home} is off limits:"),
    ("check", "Folder not found: other/none"),
]
replies = [json.loads(l) for l in open(sys.argv[1]).read().splitlines()]
assert len(replies) == len(want), len(replies)
for reply, (op, text) in zip(replies, want):
    result = reply["result"]
    envelope = json.loads(result["content"][0]["text"])
    assert result["isError"] is True and envelope["ok"] is False, (text, envelope)
    assert envelope["op"] == op, (text, envelope["op"])
    assert envelope["error"].startswith(text), (text, envelope["error"])
PY
for gone in "$proj/src/.gantrywell" "$proj/src/app/.gantrywell" "$proj/.gantrywell/spec" "$proj/.gantrywell/decided" \
    "$proj/nested/.gantrywell/decided" "$other/.gantrywell/decided" "$work/plain/.gantrywell" "$work/.gantrywell" \
    "$HOME/.gantrywell" "$proj/relative" "$work/nested" "$other/none"; do
  [ -e "$gone" ] && { echo "FAIL refused: $gone was created"; fail=1; }
done

# Bytes that are no UTF-8 end the server with status 2 after what came before.
serve "not utf-8" 2 '{"id":1,"method":"ping"}'$'\n''{"id":2,"method":"'$'\xff''"}'$'\n''{"id":3,"method":"ping"}'$'\n'
replies "not utf-8" "$pong"$'\n'
grep -qx 'Error: .*stream did not contain valid UTF-8' "$work/err" || { echo "FAIL not utf-8: stderr"; cat "$work/err"; fail=1; }

exit $fail
