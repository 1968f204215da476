#!/usr/bin/env bash
# Import resolution of the real binary on a workspace of Cargo crates and
# package.json packages: raw identifiers, targets Cargo finds on its own, a
# query after a relative specifier, import() of a plain template literal, a
# folder with its own package.json and two packages that share a name. Every
# import finds its file, and the shared name reaches the copy the importer's
# package.json names by path.
set -u
bin=$1
fixture=$2
. "$(dirname "$0")/steps.sh"
cp -r "$fixture" "$work/ws"

expect scan 0 "$bin" scan --json "$work/ws"
has scan '"coverage": 1.0,'
has scan '"edges": 9,'
# A second scan reads every file's facts from the database and says the same.
expect scan-warm 0 "$bin" scan --json "$work/ws"
has scan-warm '"coverage": 1.0,'
has scan-warm '"edges": 9,'

# The spec forbids apps/web the libs/ copy: the finding names the file the
# shared name reached, never the legacy copy read first.
expect check 0 "$bin" --json check "$work/ws"
has check '"to": "libs/shared/src/index.ts",'
if grep -q 'legacy/shared' "$work/out"; then echo "FAIL check: the legacy copy was reached"; fail=1; fi
exit $fail
