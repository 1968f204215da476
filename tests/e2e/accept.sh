#!/usr/bin/env bash
# Accepting the baseline on a tree with many findings: after accept, check
# passes and says how many problems are set aside; one new breach is then the
# one blocking finding, and the work contract asks to fix exactly that.
#
#   accept.sh BIN FIXTURES shop          the shop fixture
#   accept.sh BIN FIXTURES rxjs SOURCES  the rxjs sources in SOURCES (the src
#                                        folder of the rxjs test peer)
set -u
bin=$1
fixtures=$2
case_name=$3
sources=${4:-}
. "$(dirname "$0")/steps.sh"
tree="$work/tree"

case $case_name in
  shop)
    cp -r "$fixtures/check-shop" "$tree"
    # Two live decisions claim different state libraries: a disagreement is
    # never set aside, so it would keep every later check blocking.
    rm "$tree/.gantrywell/decisions/0003-no-snap.md"
    breach_file="src/domain/late.ts"
    breach_text="import { now } from '../app/clock';\nexport const late = now;\n"
    ;;
  rxjs)
    if [ ! -f "$sources/index.ts" ]; then
      echo "FAIL: no rxjs sources in '$sources' (scripts/setup --test installs the rxjs test peer)"
      exit 1
    fi
    cp -r "$sources" "$tree"
    mkdir -p "$tree/.gantrywell"
    cp "$fixtures/rxjs-spec.toml" "$tree/.gantrywell/spec.toml"
    breach_file="internal/late.ts"
    breach_text="import { map } from './operators/map';\nexport const late = map;\n"
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac

blocking() {  # the blocking count of a check's envelope
  "$bin" --json check "$tree" | sed -n 's/^  "blocking": \([0-9]*\),$/\1/p'
}

expect check-before 1 "$bin" check "$tree"
before=$(blocking)
[ "${before:-0}" -gt 1 ] || { echo "FAIL: want many blocking findings before, got '$before'"; fail=1; }

expect accept 0 "$bin" accept "$tree"
has accept "^The current state was recorded as the baseline: $tree/.gantrywell/baseline.toml\$"
has accept '^[1-9][0-9]* problems set aside\. From here on you hear only about what is added\.$'
set_aside=$(sed -n 's/^\([0-9]*\) problems set aside.*/\1/p' "$work/out")
notes=$(grep -c '"tool":"accept"' "$tree/.gantrywell/guard.jsonl")
[ "$notes" = 1 ] || { echo "FAIL: want one accept note in the guard log, got $notes"; fail=1; }

# Accepting again keeps what was accepted; --json changes nothing.
expect accept-again 0 "$bin" --json accept "$tree"
has accept-again "^$set_aside problems set aside\."

expect check-after 0 "$bin" check "$tree"
has check-after '^\[Clear\] '
has check-after 'problems present at adoption are set aside'
[ "$(blocking)" = 0 ] || { echo "FAIL: blocking findings left after accept"; fail=1; }
expect held 0 "$bin" check --held "$tree"
has held 'issues held aside'

mkdir -p "$(dirname "$tree/$breach_file")"
printf "$breach_text" > "$tree/$breach_file"
expect check-breach 1 "$bin" check "$tree"
has check-breach '^\[Act\] 1 problem appeared'
has check-breach "$breach_file"
[ "$(blocking)" = 1 ] || { echo "FAIL: want exactly one blocking finding, got $(blocking)"; fail=1; }

expect contract 0 "$bin" contract "$tree" --task "remove the new import"
has contract '^remove the new import$'
fix=$(awk '/^## To fix/{on=1; next} /^## /{on=0} on && /^[0-9]+\. /' "$work/out")
if [ "$(printf '%s\n' "$fix" | grep -c .)" != 1 ] || ! printf '%s' "$fix" | grep -q "^1\. .*$breach_file"; then
  echo "FAIL contract: want the one breach to fix, got:"; printf '%s\n' "$fix"; fail=1
fi
exit $fail
