#!/usr/bin/env bash
# Start-up of the real binary: version, help, usage errors, exit statuses.
set -u
bin=$1
fail=0
check() {  # name, want status, got status
  if [ "$2" != "$3" ]; then echo "FAIL $1: status $3, want $2"; fail=1; fi
}
out=$("$bin" --version); check version 0 $?
[ "$out" = "gantrywell 0.1.4" ] || { echo "FAIL version text: $out"; fail=1; }

"$bin" >/tmp/gw-e2e-out.$$ 2>/tmp/gw-e2e-err.$$; check bare 2 $?
[ -s /tmp/gw-e2e-out.$$ ] && { echo "FAIL bare: wrote to stdout"; fail=1; }
grep -q '^Usage: gantrywell' /tmp/gw-e2e-err.$$ || { echo "FAIL bare: no help on stderr"; fail=1; }

"$bin" --no-such-option >/tmp/gw-e2e-out.$$ 2>/tmp/gw-e2e-err.$$; check unknown 2 $?
grep -q "^error: unexpected argument '--no-such-option' found" /tmp/gw-e2e-err.$$ || { echo "FAIL unknown: report"; fail=1; }

"$bin" --help >/dev/null 2>&1; check help 0 $?
# Subcommand help is the fixed Japanese text whatever the language.
out=$(LANG=de_DE.UTF-8 "$bin" help check); check help-check 0 $?
case $out in *"仕様原本と照合する。違反があれば終了コード 1。"*) ;; *) echo "FAIL help check: $out"; fail=1 ;; esac
"$bin" spec >/tmp/gw-e2e-out.$$ 2>/tmp/gw-e2e-err.$$; check bare-spec 2 $?
grep -q '^Usage: gantrywell spec' /tmp/gw-e2e-err.$$ || { echo "FAIL bare spec: no help on stderr"; fail=1; }
"$bin" templates . >/dev/null 2>&1; check templates-path 2 $?
# A closed stdout must not kill the process with SIGPIPE.
"$bin" --help | true; check pipe 0 "${PIPESTATUS[0]}"
LANG=xx_YY "$bin" --lang zz --version >/dev/null; check lang 0 $?
rm -f /tmp/gw-e2e-out.$$ /tmp/gw-e2e-err.$$
exit $fail
