#!/usr/bin/env bash
# A project path that is not an existing folder is refused by every subcommand
# that works on a project: exit 2, an error naming the path on standard error,
# nothing on standard output, and nothing created anywhere.
set -u
bin=$1
. "$(dirname "$0")/steps.sh"

printf 'not a folder\n' > "$work/file.txt"
missing="$work/no/such/project"

# Every built subcommand that takes a project path, in each of its forms.
forms=("scan" "--json scan" "check" "--json check" "check --held" "behavior" "--json behavior"
  "accept" "contract" "approve" "spec show" "spec log" "spec why x")

for form in "${forms[@]}"; do
  for target in "$missing" "$work/file.txt"; do
    # shellcheck disable=SC2086
    expect "$form $target" 2 "$bin" $form "$target"
    [ -s "$work/out" ] && { echo "FAIL $form $target: wrote to stdout"; fail=1; }
    grep -qF "$target" "$work/err" || { echo "FAIL $form $target: the error does not name the path"; cat "$work/err"; fail=1; }
  done
done

# The two refusals say which fault it is.
expect missing-words 2 "$bin" check "$missing"
grep -qxF "Error: Folder not found: $missing" "$work/err" || { echo "FAIL missing-words:"; cat "$work/err"; fail=1; }
expect file-words 2 "$bin" check "$work/file.txt"
grep -qxF "Error: Not a folder: $work/file.txt" "$work/err" || { echo "FAIL file-words:"; cat "$work/err"; fail=1; }

# Nothing was made along the way: no folder for the missing path, no parent,
# and the file is as it was.
[ -e "$work/no" ] && { echo "FAIL: $work/no was created"; fail=1; }
[ "$(cat "$work/file.txt")" = "not a folder" ] || { echo "FAIL: the file was changed"; fail=1; }
[ "$(ls -A "$work" | sort | tr '\n' ' ')" = "err file.txt out " ] || { echo "FAIL: stray files: $(ls -A "$work")"; fail=1; }

# An existing folder still works, also given as a relative path.
mkdir -p "$work/plain"
printf 'export const a = 1;\n' > "$work/plain/a.ts"
(cd "$work" && "$bin" check plain >/dev/null 2>&1) || { echo "FAIL: check of an existing relative folder"; fail=1; }
exit $fail
