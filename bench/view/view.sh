#!/usr/bin/env bash
# The view against the check on one warm real tree: effect, zod and rxjs
# (about 1,500 TypeScript files) under a hand-written layered spec. The view
# runs one analysis, one check, one behaviour analysis of its own and one copy
# comparison; it should take at most twice the check. Each view run is paired
# with a check run (the ratio cancels the machine's load). Also holds the
# view's figures together: the modules' files plus the orphans are the files.
#
#   bench/view/view.sh [--runs N] [--bin GANTRYWELL] [--work FOLDER]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/warm/options.sh" /tmp/gw-view 7 "$@"

d=$work/ts-three
if [ ! -d "$d/.git" ]; then
  rm -rf "$d"; mkdir -p "$d"
  for c in effect zod rxjs; do cp -r "$corpora/ts-$c" "$d/$c"; rm -rf "$d/$c/.gantrywell"; done
  mkdir -p "$d/.gantrywell"
  cat >"$d/.gantrywell/spec.toml" <<'SPEC'
[project]
name = "three"
description = "Three libraries, the streams on top"

[[layer]]
name = "streams"
paths = ["rxjs/**"]

[[layer]]
name = "effects"
paths = ["effect/**"]

[[layer]]
name = "schemas"
paths = ["zod/**"]

[[module]]
name = "rxjs"
paths = ["rxjs/**"]

[[module]]
name = "effect-http"
paths = ["effect/http/**"]

[[module]]
name = "effect"
paths = ["effect/**"]

[[module]]
name = "zod"
paths = ["zod/**"]
SPEC
  git -c user.name=bench -c user.email=bench@localhost -c init.defaultBranch=main -C "$d" init -q
  git -c user.name=bench -c user.email=bench@localhost -C "$d" add -A
  git -c user.name=bench -c user.email=bench@localhost -C "$d" commit -qm sources
fi

git -C "$d" status >/dev/null
"$bin" check "$d" >/dev/null 2>&1 || true
"$bin" view "$d" >"$work/view.json"
sum=$(jq '([.data.terraces[].modules[].files, .data.unplaced[].files] | add // 0) + (.data.orphans | length)' \
  "$work/view.json")
files=$(jq '.data.measurement.files' "$work/view.json")
echo "files $files, in modules or orphans $sum, view data $(jq -c '.data' "$work/view.json" | wc -c) bytes"
[ "$sum" = "$files" ] || { echo "FAIL: modules and orphans hold $sum files of $files" >&2; exit 1; }

printf '%-10s %9s %9s %7s %8s\n' tree "view ms" "check ms" ratio "peak MB"
read -r ms check_ms ratio peak _ < <("$timer" "$runs" "$bin view $d" "$bin check $d")
printf '%-10s %9s %9s %7s %8s\n' ts-three "$ms" "$check_ms" "$ratio" "$peak"
awk -v r="$ratio" 'BEGIN { exit !(r <= 2.0) }' || { echo "view takes more than twice the check" >&2; exit 1; }
