#!/usr/bin/env bash
# Holds two builds to the same answers: `check --json` on a fresh database,
# `check --json` again on the warm one, and `scan --json` and `behavior --json`
# on the warm one, for
# every tree, with the time fields removed; then the second build on one
# processor against itself on all of them. Prints one line per tree and
# exits 1 when anything differs (the differing outputs stay in the scratch
# folder).
#
#   bench/warm/same.sh OLD_GANTRYWELL NEW_GANTRYWELL [TREE ...]
#
# Without trees: the trees of bench/warm/warm.sh under /tmp/gw-warm and the
# corpora of bench/corpora.sh under /tmp/gw-corpora.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OLD_GANTRYWELL NEW_GANTRYWELL [TREE ...]" >&2; exit 2; }
old=$1 new=$2
shift 2
trees=("$@")
if [ ${#trees[@]} -eq 0 ]; then
  for t in ts-effect rust-crates rustc ts-three history-40k; do [ -d "/tmp/gw-warm/$t" ] && trees+=("/tmp/gw-warm/$t"); done
  for t in ts-rxjs ts-zod js-npm python-stdlib django; do [ -d "/tmp/gw-corpora/$t" ] && trees+=("/tmp/gw-corpora/$t"); done
fi
scratch=$(mktemp -d /tmp/gw-same.XXXXXX)
strip() { sed -E 's/"(elapsed|extract|graph)_ms": [0-9]+/"\1_ms": 0/'; }
# answers NAME BIN TREE [prefix...]: three answers from a fresh database.
answers() {
  local name=$1 bin=$2 tree=$3
  shift 3
  rm -f "$tree/.gantrywell/gantrywell.db" "$tree/.gantrywell/gantrywell.db-wal" "$tree/.gantrywell/gantrywell.db-shm"
  "$@" "$bin" check --json "$tree" 2>&1 | strip >"$scratch/$name.cold"
  "$@" "$bin" check --json "$tree" 2>&1 | strip >"$scratch/$name.warm"
  "$@" "$bin" scan --json "$tree" 2>&1 | strip >"$scratch/$name.scan"
  "$@" "$bin" behavior --json "$tree" 2>&1 | strip >"$scratch/$name.behavior"
}
status=0
for tree in "${trees[@]}"; do
  base=$(basename "$tree")
  answers "$base.old" "$old" "$tree"
  answers "$base.new" "$new" "$tree"
  answers "$base.one" "$new" "$tree" taskset -c 0
  verdict=same
  for kind in cold warm scan behavior; do
    cmp -s "$scratch/$base.old.$kind" "$scratch/$base.new.$kind" || { verdict="DIFFERS old/new ($kind)"; break; }
    cmp -s "$scratch/$base.new.$kind" "$scratch/$base.one.$kind" || { verdict="DIFFERS 1 thread/all ($kind)"; break; }
  done
  [ "$verdict" = same ] || status=1
  printf '%-16s %8s bytes  %s\n' "$base" "$(wc -c <"$scratch/$base.new.cold")" "$verdict"
done
[ $status -eq 0 ] && rm -rf "$scratch" || echo "outputs kept in $scratch"
exit $status
