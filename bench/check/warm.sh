#!/usr/bin/env bash
# Cold and warm `gantrywell check` on ~1,500 TypeScript files (effect, zod and
# rxjs sources from bench/corpora.sh in one git repository with a small spec).
#   bench/check/warm.sh [corpora folder] [work folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
corpora=${1:-/tmp/gw-corpora}
work=${2:-/tmp/gw-warm-check}
bin="${GW_BUILD_DIR:-$top/build}/gw/cli/gantrywell"
"$top/bench/corpora.sh" "$corpora" >/dev/null
rm -rf "$work"
mkdir -p "$work/.gantrywell"
for c in effect zod rxjs; do cp -r "$corpora/ts-$c" "$work/$c"; rm -rf "$work/$c/.gantrywell"; done
{
  printf '[project]\nname = "three"\n'
  for c in effect zod rxjs; do printf '\n[[layer]]\nname = "%s"\npaths = ["%s/**"]\n' "$c" "$c"; done
  for c in effect zod; do printf '\n[[module]]\nname = "%s"\npaths = ["%s/**"]\n' "$c" "$c"; done
  printf '\n[[module]]\nname = "rxjs"\npaths = ["rxjs/**"]\npublic = ["rxjs/index.ts"]\n'
  printf '\n[[rule]]\nkind = "acyclic"\nscope = "rxjs/**"\n'
} >"$work/.gantrywell/spec.toml"
git -C "$work" init -q
git -C "$work" add -A
git -C "$work" -c user.name=bench -c user.email=bench@localhost commit -qm sources
echo "files: $(find "$work" -name '*.ts' | wc -l)"
for run in cold warm warm warm; do
  start=$(date +%s%N)
  "$bin" check "$work" >/dev/null || true
  end=$(date +%s%N)
  echo "$run: $(( (end - start) / 1000000 )) ms"
done
