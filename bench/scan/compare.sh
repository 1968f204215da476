#!/usr/bin/env bash
# Cold scan of each corpus against dependency-cruiser on the same trees:
# wall time and peak memory of both. Run from the repository root after a build:
#   bench/scan/compare.sh [corpora folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
corpora=${1:-/tmp/gw-corpora}
"$top/bench/corpora.sh" "$corpora" >/dev/null
if [ ! -x "$corpora/npm/node_modules/.bin/depcruise" ] || [ ! -d "$corpora/npm/node_modules/typescript" ]; then
  (cd "$corpora/npm" && npm install --ignore-scripts --no-audit --no-fund dependency-cruiser typescript@5.9.3 >/dev/null 2>&1)
fi
bench="${GW_BUILD_DIR:-$top/build}/bench/scan/gw-scan-bench"
printf '%-14s %8s %10s %10s %12s %12s\n' corpus files "gw s" "gw MB" "depcruise s" "depcruise MB"
for c in ts-rxjs ts-zod ts-effect js-npm python-stdlib rust-crates; do
  dir="$corpora/$c"
  rm -rf "$dir/.gantrywell"
  /usr/bin/time -o /tmp/gw-compare.time -f '%e %M' "$bench" "$dir" >/tmp/gw-compare.out
  gw=$(tail -1 /tmp/gw-compare.time)
  files=$(head -1 /tmp/gw-compare.out | sed -E 's/.*: ([0-9]+) files.*/\1/')
  dc="- -"
  case $c in ts-*|js-*)
    (cd "$dir" && /usr/bin/time -o /tmp/gw-compare.time -f '%e %M' "$corpora/npm/node_modules/.bin/depcruise" \
      --no-config --output-type json . >/dev/null 2>&1)
    dc=$(tail -1 /tmp/gw-compare.time) ;;
  esac
  read -r gs gk <<<"$gw"
  read -r ds dk <<<"$dc"
  printf '%-14s %8s %10s %10s %12s %12s\n' "$c" "$files" "$gs" "$((gk / 1024))" "$ds" \
    "$([ "$dk" = - ] && echo - || echo $((dk / 1024)))"
done
