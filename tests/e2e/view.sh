#!/usr/bin/env bash
# view of the real binary on a copy of the check fixture: the envelope, every
# finding drawn with the shape of its kind and told with the check's own
# sentence, and the files of the design adding up.
set -u
bin=$1
fixture=$2
. "$(dirname "$0")/steps.sh"
cp -r "$fixture" "$work/shop"

expect view 0 "$bin" view "$work/shop"
cp "$work/out" "$work/view.json"
expect view-json 0 "$bin" --json view "$work/shop"
cp "$work/out" "$work/view-json.json"
expect check-json 0 "$bin" --json check "$work/shop"
cp "$work/out" "$work/check.json"

drop_time='del(.data.elapsed_ms)'
[ "$(jq -S "$drop_time" "$work/view.json")" = "$(jq -S "$drop_time" "$work/view-json.json")" ] ||
  { echo "FAIL view: view and view --json differ"; fail=1; }
[ "$(jq -r '.op, .ok, (.data | keys | length)' "$work/view.json" | tr '\n' ' ')" = "view true 28 " ] ||
  { echo "FAIL view: not the view envelope"; head -20 "$work/view.json"; fail=1; }

shapes='{"layer-breach":"upstream","forbidden":"blocked","module-boundary":"wall","cycle":"whirl",
  "fan-in-exceeded":"crowd","file-count-exceeded":"crowd","missing-required":"missing","unspecified":"outside",
  "decisions-disagree":"decision","support-withdrawn":"outside","low-coverage":"blur","spec-changed":"spec",
  "new-dependency":"crowd","unreachable":"missing","silent-change":"silent","cross-slice":"wall","misplaced":"outside"}'
want=$(jq -c --argjson s "$shapes" '[.data.violations[] | [$s[.detail.type], .human]]' "$work/check.json")
got=$(jq -c '[.data.problems[] | [.shape, .detail]]' "$work/view.json")
[ "$want" = "$got" ] || { echo "FAIL view: problems differ from the check's findings"; echo "want $want"; echo "got  $got"; fail=1; }
[ "$(jq '.data.problems | length' "$work/view.json")" -gt 3 ] || { echo "FAIL view: too few problems"; fail=1; }

# Every file lies in one module or among the orphans.
sum=$(jq '([.data.terraces[].modules[].files, .data.unplaced[].files] | add // 0) + (.data.orphans | length)' \
  "$work/view.json")
files=$(jq '.data.measurement.files' "$work/view.json")
[ "$sum" = "$files" ] || { echo "FAIL view: modules and orphans hold $sum files of $files"; fail=1; }
exit $fail
