#!/usr/bin/env bash
# The read-only spec subcommands of the real binary on a small revision chain:
# show, log (against golden texts in English and Japanese) and why, the
# projects with no spec or no revision folder yet, and a rewritten past.
#
#   spec.sh BIN FIXTURE_WRITER GOLDEN_DIR
set -u
bin=$1
writer=$2
golden=$3
. "$(dirname "$0")/steps.sh"

same() {  # name, file: the last command's standard output is exactly the file
  diff -u "$2" "$work/out" >"$work/diff" || { echo "FAIL $1: output differs"; cat "$work/diff"; fail=1; }
}
snapshot() {  # every file under .gantrywell of a project, with its digest
  (cd "$1" && find .gantrywell -type f | sort | xargs md5sum)
}

shop="$work/shop"
"$writer" "$shop" || { echo "FAIL: the fixture chain could not be written"; exit 1; }

# show: the head's tables under the digest line, not spec.toml's text.
printf '# written by hand\n' >>"$shop/.gantrywell/spec.toml"
expect show 0 "$bin" spec show "$shop"
head -1 "$work/out" | grep -Eq '^# revision 3   digest [0-9a-f]{32}$' \
  || { echo "FAIL show: head line '$(head -1 "$work/out")'"; fail=1; }
has show '^# Everything below is the effective spec. Pass the digest above to --based-on when you stack a revision.$'
sed -n 3p "$work/out" | grep -q '^$' || { echo "FAIL show: no empty line after the note"; fail=1; }
grep -q 'written by hand' "$work/out" && { echo "FAIL show: printed spec.toml, not the head"; fail=1; }
has show '^name = "payments"$'
tail -1 "$work/out" | grep -q '^$' || { echo "FAIL show: no empty line at the end"; fail=1; }

expect log 0 "$bin" spec log "$shop"
same log "$golden/log.en.golden"
expect log-ja 0 "$bin" --lang ja spec log "$shop"
same log-ja "$golden/log.ja.golden"
expect log-json 0 "$bin" --json spec log "$shop"
same log-json "$golden/log.en.golden"

expect why 0 "$bin" spec why billing "$shop"
same why "$golden/why.en.golden"
expect why-none 1 "$bin" spec why Billing "$shop"
printf 'No promise matching "Billing" appears in the revision history.\n' >"$work/want"
same why-none "$work/want"

# No spec at all.
mkdir -p "$work/empty"
expect none 2 "$bin" spec show "$work/empty"
printf 'There is no spec of record (`gantrywell init` creates one).\n' >"$work/want"
same none "$work/want"
expect none-log 2 "$bin" spec log "$work/empty"
same none-log "$work/want"
[ -e "$work/empty/.gantrywell" ] && { echo "FAIL none: something was written"; fail=1; }

# A spec but no revision folder: the first spec subcommand keeps the origin.
mkdir -p "$work/fresh/.gantrywell"
cp "$shop/.gantrywell/spec.toml" "$work/fresh/.gantrywell/spec.toml"
expect fresh 0 "$bin" spec show "$work/fresh"
head -1 "$work/out" | grep -Eq '^# revision 0   digest [0-9a-f]{32}$' \
  || { echo "FAIL fresh: head line '$(head -1 "$work/out")'"; fail=1; }
[ -f "$work/fresh/.gantrywell/spec/0000-origin.toml" ] || { echo "FAIL fresh: no origin revision"; fail=1; }
# ... unless the spec was edited after its approval: its approved text is lost.
mkdir -p "$work/drifted/.gantrywell"
cp "$shop/.gantrywell/spec.toml" "$shop/.gantrywell/spec.lock" "$work/drifted/.gantrywell/"
printf '# an edit\n[policy]\nmin_coverage = 0.5\n' >>"$work/drifted/.gantrywell/spec.toml"
expect drifted 2 "$bin" spec log "$work/drifted"
grep -q '^Error: The spec of record is written wrongly: The spec of record was edited after it was approved' "$work/err" \
  || { echo "FAIL drifted: '$(cat "$work/err")'"; fail=1; }
[ -s "$work/out" ] && { echo "FAIL drifted: printed a report"; fail=1; }
[ -e "$work/drifted/.gantrywell/spec" ] && { echo "FAIL drifted: an origin was written"; fail=1; }

# Revision 1 rewritten by hand: every spec subcommand stops, nothing is written.
rev1=$(ls "$shop/.gantrywell/spec/"0001-*.toml)
sed -i 's|"src/invoices/\*\*"|"src/bills/**"|' "$rev1"
grep -q 'src/bills' "$rev1" || { echo "FAIL: revision 1 was not edited"; fail=1; }
snapshot "$shop" >"$work/before"
printf '%s\n' '⚠ The spec that revision 2 was based on has changed. Revision 1 may have been rewritten.' \
  '  Past revisions cannot be rewritten. To change something, stack a new revision.' >"$work/want"
for sub in show log "why billing"; do
  # shellcheck disable=SC2086
  expect "broken $sub" 2 "$bin" spec $sub "$shop"
  same "broken $sub" "$work/want"
done
snapshot "$shop" >"$work/after"
cmp -s "$work/before" "$work/after" || { echo "FAIL broken: files changed"; diff "$work/before" "$work/after"; fail=1; }

exit $fail
