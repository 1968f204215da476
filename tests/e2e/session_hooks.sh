#!/usr/bin/env bash
# The session brief and the pulse through the built binary: what an agent tool
# gets at the start of a session (`brief --hook`) and with each prompt
# (`pulse --hook`), and the same texts without --hook. Every run must end with
# status 0 and write nothing on standard error.
#
#   session_hooks.sh BIN
set -u
bin=$1
. "$(dirname "$0")/steps.sh"
export GANTRYWELL_LANG=en
command -v sqlite3 >/dev/null || { echo "FAIL: sqlite3 is missing (scripts/setup --test installs it)"; exit 1; }

run() {  # name, stdin text, args...: the command with the text on standard input; status 0, no stderr
  local name=$1 input=$2
  shift 2
  printf '%s' "$input" | "$bin" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" = 0 ] || { echo "FAIL $name: status $got"; fail=1; }
  [ -s "$work/err" ] && { echo "FAIL $name: wrote to standard error"; cat "$work/err"; fail=1; }
}
quiet() {  # name: nothing at all on standard output
  [ -s "$work/out" ] && { echo "FAIL $1: printed something"; head -3 "$work/out"; fail=1; }
}
line() {  # name, text: a whole line of the last output
  grep -qxF -- "$2" "$work/out" || { echo "FAIL $1: no line '$2'"; cat "$work/out"; fail=1; }
}
event() { printf '{"hook_event_name":"%s","session_id":"s","cwd":"%s"}' "$1" "$2"; }
db() { sqlite3 "$tree/.gantrywell/gantrywell.db" "$1"; }

# A layered project whose domain reaches up into ui from two files.
tree="$work/tree"
mkdir -p "$tree/.gantrywell" "$tree/src/ui" "$tree/src/domain"
cat > "$tree/.gantrywell/spec.toml" <<'TOML'
[project]
name = "layers"
intent = "Two layers"

[[layer]]
name = "ui"
paths = ["src/ui/**"]

[[layer]]
name = "domain"
paths = ["src/domain/**"]

[[module]]
name = "ui"
paths = ["src/ui/**"]

[[module]]
name = "domain"
paths = ["src/domain/**"]
TOML
printf 'export const button = 1;\n' > "$tree/src/ui/button.ts"
printf "import { button } from '../ui/button';\nexport const a = button;\n" > "$tree/src/domain/a.ts"
printf "import { button } from '../ui/button';\nexport const b = button;\n" > "$tree/src/domain/b.ts"
printf '{"rules": {"import/no-restricted-paths": ["error", {"zones": []}]}}\n' > "$tree/.eslintrc.json"

# Only a boundary configuration, nothing decided, never measured: silence.
run brief-bounds "$(event SessionStart "$tree")" brief --hook claude "$tree"
quiet brief-bounds

# A README makes the whole text; any VENDOR reads the event alike.
printf '# Layers\n\nA project in two layers.\n' > "$tree/README.md"
run brief-readme "$(event SessionStart "$tree")" brief --hook claude /nowhere
cp "$work/out" "$work/brief-claude"
line brief-readme "Gantrywell — what has already been decided here."
line brief-readme "  None yet."
line brief-readme "Never measured. No numbers until \`gantrywell check\` has run once."
line brief-readme "  README.md"
line brief-readme "  .eslintrc.json  (no-restricted-paths)"
[ "$(tail -c 2 "$work/out" | od -An -c | tr -d ' ')" = '\n\n' ] || { echo "FAIL brief-readme: not text and a line end"; fail=1; }
run brief-cursor "$(event SessionStart "$tree")" brief --hook cursor /nowhere
same brief-cursor "$work/brief-claude"
# Without a usable cwd the path argument is the working folder, and the
# project is found above it; without --hook the path is the root itself.
for input in '{"cwd":7}' 'not json' "$(printf '\xff\xfe')"; do
  run "brief-fallback $input" "$input" brief --hook claude "$tree/src/domain"
  same "brief-fallback $input" "$work/brief-claude"
done
run brief-plain "" brief "$tree"
same brief-plain "$work/brief-claude"
run brief-outside "$(event SessionStart /)" brief --hook claude /
quiet brief-outside

# A check that leaves two blocking findings: one compact line of context.
"$bin" check "$tree" >/dev/null 2>&1
[ "$(db 'SELECT blocking FROM snapshot')" = 2 ] || { echo "FAIL check: want one snapshot with 2 blocking"; fail=1; }
run pulse-blocking "$(event UserPromptSubmit "$tree")" pulse --hook claude /nowhere
want='{"hookSpecificOutput":{"additionalContext":"Gantrywell — what is currently stopped in this project (from the last measurement):\n  2 blocking violations. Run `gantrywell check` for what they are and how to fix them.\n","hookEventName":"UserPromptSubmit"}}'
printf '%s\n' "$want" > "$work/want"
same pulse-blocking "$work/want"
run pulse-plain "" pulse "$tree"
line pulse-plain "  2 blocking violations. Run \`gantrywell check\` for what they are and how to fix them."
run brief-measured "$(event SessionStart "$tree")" brief --hook claude /nowhere
line brief-measured "      3  fit the shape the spec of record approved"

# Blocking 0, expired 3 and one failed ticket: head, expired, open.
db "INSERT INTO snapshot(ts, files, edges, coverage, propagation, largest_scc, cyclic_ratio, blocking, warnings,
    accepted, expired) VALUES (strftime('%s','now') + 60, 3, 0, 1, 0, 0, 0, 0, 0, 0, 3);
    INSERT INTO task(text, opened_ns, contract, known, state) VALUES ('t', 1, '', '', 'failed');"
run pulse-three "$(event UserPromptSubmit "$tree")" pulse --hook claude /nowhere
python3 - "$work/out" <<'PY' || fail=1
import json, sys
raw = open(sys.argv[1], encoding="utf-8").read()
assert raw.endswith("}\n") and raw.count("\n") == 1, repr(raw)
answer = json.loads(raw)
lines = answer["hookSpecificOutput"]["additionalContext"].split("\n")
want = ["Gantrywell — what is currently stopped in this project (from the last measurement):",
        "  3 pieces of execution evidence have expired. The subjects did not change, but the tests watching them were rewritten.",
        "  1 work tickets are still open. Close one with `gantrywell finish <number>`.", ""]
if lines != want:
    print("FAIL pulse-three:", lines)
    sys.exit(1)
PY

# Clean: nothing stopped, nothing said.
db "UPDATE task SET state = 'done'; UPDATE snapshot SET expired = 0"
run pulse-clean "$(event UserPromptSubmit "$tree")" pulse --hook claude /nowhere
quiet pulse-clean

# Tickets but no snapshot; outside a project; an unreadable database.
db "DELETE FROM snapshot; UPDATE task SET state = 'open'"
run pulse-unmeasured "$(event UserPromptSubmit "$tree")" pulse --hook claude /nowhere
quiet pulse-unmeasured
run pulse-outside "$(event UserPromptSubmit /)" pulse --hook claude /
quiet pulse-outside
rm -f "$tree/.gantrywell/gantrywell.db"*
head -c 8192 /dev/urandom > "$tree/.gantrywell/gantrywell.db"
run pulse-broken-db "$(event UserPromptSubmit "$tree")" pulse --hook claude /nowhere
quiet pulse-broken-db
run brief-broken-db "$(event SessionStart "$tree")" brief --hook claude /nowhere
line brief-broken-db "Never measured. No numbers until \`gantrywell check\` has run once."

# Decision documents that cannot be read: the one sentence, nothing else.
mkdir -p "$tree/.gantrywell/decisions"
printf -- '---\nid = "1"\n---\n# \xff\n' > "$tree/.gantrywell/decisions/0001.md"
run brief-broken-decisions "$(event SessionStart "$tree")" brief --hook claude /nowhere
[ "$(wc -l < "$work/out")" = 1 ] || { echo "FAIL brief-broken-decisions: want one line"; cat "$work/out"; fail=1; }
has brief-broken-decisions '^A decision file could not be read, so nothing can be confirmed as allowed: '

# A decision title that would drive a terminal (set its title, turn text red):
# at the terminal its control characters are shown as escapes; the hook gives
# the agent tool the text exactly as written.
esc="$work/esc"
mkdir -p "$esc/.gantrywell/decisions"
cp "$tree/.gantrywell/spec.toml" "$esc/.gantrywell/spec.toml"
printf -- '---\nid = "0001"\nstatus = "accepted"\ndate = "2026-01-05"\n---\n\n# title \033]0;PWNED\a\033[31mred\n' \
  > "$esc/.gantrywell/decisions/0001-esc.md"
run brief-escapes "" brief "$esc"
line brief-escapes '  0001  title \x1b]0;PWNED\x07\x1b[31mred'
if LC_ALL=C grep -q "$(printf '[\033\a]')" "$work/out"; then
  echo "FAIL brief-escapes: a control character reached the terminal"; fail=1
fi
run brief-escapes-hook "$(event SessionStart "$esc")" brief --hook claude /nowhere
line brief-escapes-hook "$(printf '  0001  title \033]0;PWNED\a\033[31mred')"

[ "$fail" = 0 ] && echo "session hooks: all passed"
exit "$fail"
