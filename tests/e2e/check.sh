#!/usr/bin/env bash
# scan and check of the real binary on a copy of the check fixture: reports,
# JSON answers and exit statuses.
set -u
bin=$1
fixture=$2
. "$(dirname "$0")/steps.sh"
cp -r "$fixture" "$work/shop"
mkdir -p "$work/plain"
printf 'export const a = 1;\n' > "$work/plain/a.ts"

expect scan 0 "$bin" scan "$work/shop"
has scan "files / "
expect scan-json 0 "$bin" scan "$work/shop" --json
has scan-json '"op": "scan"'
expect check-blocks 1 "$bin" check "$work/shop"
has check-blocks '^\[Act\] '
has check-blocks 'observation 1\.'
expect check-json 0 "$bin" --json check "$work/shop"
has check-json '"signal": "stop"'
# The misplaced-file instruction names the allowed folders as one group.
has check-json 'Move `src/features/cart/lib/price.ts` into one of the places fixed for `src/features/cart`: `src/features/cart/{ui / model}/`'
expect check-held 0 "$bin" check --held "$work/shop"
# A tsconfig alias that finds no file is a broken import (coverage falls),
# while a package from outside stays outside.
mkdir -p "$work/alias/src/lib"
printf '{"compilerOptions": {"paths": {"@lib/*": ["src/lib/*"]}}}\n' > "$work/alias/tsconfig.json"
printf "import { b } from '@lib/b';\nimport { t } from '@lib/typo';\nimport React from 'react';\nexport const a = [b, t, React];\n" > "$work/alias/src/app.ts"
printf 'export const b = 1;\n' > "$work/alias/src/lib/b.ts"
expect alias 0 "$bin" --json scan "$work/alias"
has alias '"coverage": 0.5,'
has alias '"edges": 1,'
# A locked database costs the recording, not the reading: the facts of
# unchanged files are still reused, and the warning says only what failed.
app_and_lib "$work/locked"
printf '%s' "$app_and_lib_spec" > "$work/locked/.gantrywell/spec.toml"
expect locked-warm 0 "$bin" check "$work/locked"
python3 - "$work/locked/.gantrywell/gantrywell.db" "$work/lock-held" <<'EOF' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
time.sleep(120)
EOF
locker=$!
for _ in $(seq 100); do [ -e "$work/lock-held" ] && break; sleep 0.1; done
expect locked 0 env GANTRYWELL_LANG=en "$bin" check "$work/locked"
kill $locker; wait $locker 2>/dev/null
has locked '(2 reused from last time)'
grep -qF "Warning: the database $work/locked/.gantrywell/gantrywell.db cannot be used (store error: database is locked). What this run had to record there may be missing." "$work/err" ||
  { echo "FAIL locked: not the warning"; cat "$work/err"; fail=1; }
[ "$(wc -l <"$work/err")" = 1 ] || { echo "FAIL locked: want one warning line"; cat "$work/err"; fail=1; }
expect no-spec 0 "$bin" check "$work/plain"
has no-spec 'gantrywell init'
expect no-spec-held 0 "$bin" check --held "$work/plain"
has no-spec-held 'There is no spec of record'
# A folder where the spec belongs is an error, not a passing check.
mkdir -p "$work/plain/.gantrywell/spec.toml"
expect unreadable-spec 2 "$bin" check "$work/plain"
grep -q '^Error: ' "$work/err" || { echo "FAIL unreadable-spec: no error line"; fail=1; }
exit $fail
