#!/usr/bin/env bash
# report of the real binary: where the file goes, what it prints, what
# replaces a link at its name, and how it fails.
set -u
bin=$1
fixture=$2
. "$(dirname "$0")/steps.sh"
export GANTRYWELL_LANG=en
cp -r "$fixture" "$work/proj"

# Without --out: the project folder's report file, named as given.
cd "$work" || exit 1
expect default 0 "$bin" report proj
[ "$(cat "$work/out")" = "The screen was written out: proj/gantrywell-report.html
Open it in a browser." ] || { echo "FAIL default: lines"; cat "$work/out"; fail=1; }
head -c 15 proj/gantrywell-report.html | grep -q '^<!doctype html>' || { echo "FAIL default: no page"; fail=1; }

# --out relative to the working folder, not to the project; --json changes nothing.
mkdir -p "$work/elsewhere"
cd "$work/elsewhere" || exit 1
expect relative 0 "$bin" --json report ../proj --out screen.html
[ -f "$work/elsewhere/screen.html" ] && [ ! -e "$work/proj/screen.html" ] ||
  { echo "FAIL relative: not written beside the working folder"; fail=1; }
has relative "^The screen was written out: screen.html$"
has relative "^Open it in a browser.$"

# A link at the name is replaced by the page; what it pointed at stays as it was.
printf 'mine\n' > "$work/victim"
ln -s "$work/victim" "$work/elsewhere/linked.html"
expect linked 0 "$bin" report "$work/proj" --out "$work/elsewhere/linked.html"
[ ! -L "$work/elsewhere/linked.html" ] && [ "$(cat "$work/victim")" = "mine" ] ||
  { echo "FAIL linked: the link was written through"; fail=1; }

# A folder that does not exist: an I/O error, status 2, no success line.
expect missing 2 "$bin" report "$work/proj" --out "$work/no/such/r.html"
[ -s "$work/out" ] && { echo "FAIL missing: printed a success line"; fail=1; }
grep -q '^Error: ' "$work/err" || { echo "FAIL missing: no error line"; cat "$work/err"; fail=1; }

# The page's texts and fonts follow --lang.
expect german 0 "$bin" --lang de report "$work/proj" --out "$work/de.html"
grep -q '"lang":"de"' "$work/de.html" || { echo "FAIL german: not German data"; fail=1; }
exit $fail
