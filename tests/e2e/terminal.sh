#!/usr/bin/env bash
# What a repository plants never drives the terminal: a file name and spec
# texts full of escape sequences reach the check report, the held list, the
# work contract, the spec history, the place advice and an error report only
# as visible escapes (no byte below 0x20 but the line feed, no DEL), while the
# JSON answer keeps them exact.
set -u
bin=$1
. "$(dirname "$0")/steps.sh"

tree="$work/tree"
evil=$'\e]0;X\a\e[2J'
app_and_lib "$tree" "$evil.ts"
cat > "$tree/.gantrywell/spec.toml" <<'EOF'
[project]
name = "planted"
intent = "Show nothing raw"
description = "line one\u001b[31m red\u007f"

[[layer]]
name = "lib\u001b[1m"
paths = ["src/lib/**"]

[[module]]
name = "app"
paths = ["src/app/**"]
responsibility = "the app\u0007"

[[module]]
name = "lib"
paths = ["src/lib/**"]

[[rule]]
kind = "forbid"
from = "src/app/**"
to = "src/lib/**"
reason = "\u001b]0;pwned\u0007\u001b[2J"
EOF

clean() {  # name, file: no control byte but LF, and the planted text shows as escapes
  if tr -d '\n' < "$2" | LC_ALL=C grep -q '[[:cntrl:]]'; then
    echo "FAIL $1: a control byte reached the terminal:"; LC_ALL=C cat -v "$2" | head -20; fail=1
  fi
  grep -qF '\x1b' "$2" || { echo "FAIL $1: the planted text is not shown escaped"; head -20 "$2"; fail=1; }
}

expect check 1 "$bin" check "$tree"
clean check "$work/out"
has check 'src/app/\\x1b\]0;X\\x07\\x1b\[2J\.ts'
has check '\\x1b\]0;pwned\\x07'

expect contract 0 "$bin" contract "$tree" --task "keep it clean"
clean contract "$work/out"
has contract 'line one\\x1b\[31m red\\x7f'

# JSON is for programs: the names stay exact there.
expect json 0 "$bin" --json check "$tree"
grep -qF '\u001b]0;pwned\u0007' "$work/out" || { echo "FAIL json: the reason is not exact"; fail=1; }

expect accept 0 "$bin" accept "$tree"
expect held 0 "$bin" check --held "$tree"
clean held "$work/out"
has held 'src/app/\\x1b\]0;X\\x07'

# The spec's history tells its promises, the planted names escaped.
expect approve 0 "$bin" approve "$tree"
expect spec-log 0 "$bin" spec log "$tree"
clean spec-log "$work/out"
has spec-log 'Layer "lib\\x1b\[1m"'
expect spec-why 0 "$bin" spec why lib "$tree"
clean spec-why "$work/out"

# Where a new thing goes: the module's name and the layer names it may not
# use come from the spec, and show escaped.
placed="$work/placed"
mkdir -p "$placed/.gantrywell" "$placed/src/ev"
printf 'export const e = 1;\n' > "$placed/src/ev/e.ts"
cat > "$placed/.gantrywell/spec.toml" <<'EOF'
[project]
name = "placed"
intent = "Place nothing raw"

[[layer]]
name = "top\u001b[2J"
paths = ["src/**"]

[[module]]
name = "ev\u001b]0;X\u0007"
paths = ["src/ev/**"]
responsibility = "holds the events"
EOF
expect place 0 "$bin" place $'ev\e]0;X\a' Invoice "$placed"
clean place "$work/out"
has place 'ev\\x1b\]0;X\\x07'
has place 'top\\x1b\[2J'

# An error that quotes a line of the spec shows it escaped too.
printf 'name = "\033]0;X\007\n' > "$tree/.gantrywell/spec.toml"
expect error 2 "$bin" check "$tree"
if tr -d '\n' < "$work/err" | LC_ALL=C grep -q '[[:cntrl:]]'; then
  echo "FAIL error: a control byte reached the terminal:"; LC_ALL=C cat -v "$work/err"; fail=1
fi
grep -qF '\x1b]0;X\x07' "$work/err" || { echo "FAIL error: the quoted line is not shown escaped"; cat "$work/err"; fail=1; }
exit $fail
