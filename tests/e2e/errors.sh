#!/usr/bin/env bash
# Failures are told plainly and where they happened: a database that cannot be
# used gives one warning line and leaves the check's answer alone; a file that
# cannot be read names itself; a glob that cannot be compiled names its layer,
# module or rule.
set -u
bin=$1
. "$(dirname "$0")/steps.sh"

make_project() {  # folder, spec text
  app_and_lib "$1"
  printf '%s\n' "$2" > "$1/.gantrywell/spec.toml"
}
spec="$app_and_lib_spec
[[rule]]
kind = \"forbid\"
from = \"src/app/**\"
to = \"src/lib/**\""
names() {  # name, text: the last command's standard error holds the text
  grep -qF -- "$2" "$work/err" || { echo "FAIL $1: no '$2' in the error:"; cat "$work/err"; fail=1; }
}

# A garbage database: one warning line, the same answer as with a sound one.
make_project "$work/sound" "$spec"
make_project "$work/garbage" "$spec"
printf 'this is not a database\n' > "$work/garbage/.gantrywell/gantrywell.db"
expect sound 1 "$bin" check "$work/sound"
sed -n '1,/^$/p' "$work/out" > "$work/sound-report"
[ -s "$work/err" ] && { echo "FAIL sound: warned without cause:"; cat "$work/err"; fail=1; }
expect garbage 1 "$bin" check "$work/garbage"
sed -n '1,/^$/p' "$work/out" > "$work/garbage-report"
cmp -s "$work/sound-report" "$work/garbage-report" || { echo "FAIL garbage: the report differs"; diff "$work/sound-report" "$work/garbage-report"; fail=1; }
[ "$(wc -l < "$work/err")" = 1 ] || { echo "FAIL garbage: want one warning line:"; cat "$work/err"; fail=1; }
names garbage "$work/garbage/.gantrywell/gantrywell.db"
names garbage "file is not a database"
[ "$(cat "$work/garbage/.gantrywell/gantrywell.db")" = "this is not a database" ] ||
  { echo "FAIL garbage: the database file was replaced"; fail=1; }
# The JSON answer stays whole on standard output; the warning goes beside it.
expect garbage-json 0 "$bin" --json check "$work/garbage"
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$work/out" || { echo "FAIL garbage-json: not JSON"; fail=1; }
[ "$(wc -l < "$work/err")" = 1 ] || { echo "FAIL garbage-json: want one warning line"; cat "$work/err"; fail=1; }
for form in scan behavior accept contract; do
  expect "garbage-$form" 0 "$bin" $form "$work/garbage"
  names "garbage-$form" "gantrywell.db"
done

# Files under .gantrywell that cannot be read name themselves.
tree="$work/utf8"
make_project "$tree" "$spec"
printf 'name = "\xff"\n' > "$tree/.gantrywell/spec.toml"
expect utf8 2 "$bin" check "$tree"
names utf8 "$tree/.gantrywell/spec.toml: stream did not contain valid UTF-8"

tree="$work/fifo"
make_project "$tree" "$spec"
rm "$tree/.gantrywell/spec.toml"
mkfifo "$tree/.gantrywell/spec.toml"
expect fifo 2 timeout 20 "$bin" check "$tree"
names fifo "$tree/.gantrywell/spec.toml: not a regular file"

tree="$work/baseline"
make_project "$tree" "$spec"
printf 'accepted = 3\n' > "$tree/.gantrywell/baseline.toml"
expect baseline 2 "$bin" check "$tree"
names baseline "$tree/.gantrywell/baseline.toml: "

# Any error in a revision file names that file.
tree="$work/revision"
make_project "$tree" "$spec"
expect approve 0 "$bin" approve "$tree"
printf '[revision]\nversion = "one"\n' > "$tree/.gantrywell/spec/0001-bad.toml"
expect revision 2 "$bin" check "$tree"
names revision "$tree/.gantrywell/spec/0001-bad.toml: "
printf '\xfe\n' > "$tree/.gantrywell/spec/0001-bad.toml"
expect revision-utf8 2 "$bin" check "$tree"
names revision-utf8 "$tree/.gantrywell/spec/0001-bad.toml: stream did not contain valid UTF-8"
rm "$tree/.gantrywell/spec/0001-bad.toml"
mkfifo "$tree/.gantrywell/spec/0001-fifo.toml"
expect revision-fifo 2 timeout 20 "$bin" check "$tree"
names revision-fifo "$tree/.gantrywell/spec/0001-fifo.toml: not a regular file"
rm "$tree/.gantrywell/spec/0001-fifo.toml"
printf 'spec_digest = 1\napproved_at = "x"\n' > "$tree/.gantrywell/spec.lock"
expect lock 2 "$bin" check "$tree"
names lock "$tree/.gantrywell/spec.lock: "

# A glob that cannot be compiled names where it stands in the spec.
glob_case() {  # name, place, spec text
  make_project "$work/$1" "$3"
  expect "$1" 2 "$bin" check "$work/$1"
  names "$1" "$2: "
}
glob_case layer-glob '[[layer]] "ui"' '[[layer]]
name = "ui"
paths = ["src/[app"]'
glob_case module-glob '[[module]] "app"' '[[module]]
name = "app"
paths = ["src/app/**", "src/{a"]'
glob_case public-glob '[[module]] "app" public' '[[module]]
name = "app"
paths = ["src/app/**"]
public = ["src/app/[z-a].ts"]'
glob_case rule-glob '[[rule]] 2 (max-files)' '[[rule]]
kind = "acyclic"
scope = "src/**"

[[rule]]
kind = "max-files"
scope = "src/["
limit = 3'
# A set too large to compile: every "?" is a whole UTF-8 character to RE2.
big=$(head -c 400000 /dev/zero | tr '\0' '?')
glob_case large-glob '[[module]] "big"' "[[module]]
name = \"big\"
paths = [\"$big\"]"
names large-glob 'the glob set is too large to compile'
exit $fail
