#!/usr/bin/env bash
# Peak memory and time of `gantrywell scan` on generated hostile trees:
#   big:    300 ordinary sources beside a 100 MB and a 20 MB generated .ts file
#   ignore: 5,000 sources under a 20,000-line .gitignore
#   stars:  one .gitignore line "*a*a*a*a*a*a*a*a*a*ab" (ten stars) and a 40-letter name
# Usage: bench/hostile/hostile.sh [gantrywell binary] [scratch folder] [which: big ignore stars]
# The trees are made once in the scratch folder and kept for the next run.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-${GW_BUILD_DIR:-$top/build}/gw/cli/gantrywell}
work=${2:-$(mktemp -d)}
which=${3:-big ignore stars}
mkdir -p "$work"

ordinary() {  # ordinary sources: ordinary <folder> <count>
  mkdir -p "$1/src"
  for i in $(seq 1 "$2"); do
    d="$1/src/m$((i % 50))"
    mkdir -p "$d"
    printf 'import { f%d } from "./f%d";\nexport function f%d(x: number): number { return x + %d; }\n' \
      "$(((i + 1) % 50))" "$(((i + 1) % 50))" "$i" "$i" >"$d/f$i.ts"
  done
}

generated() {  # a generated bundle of about <megabytes> MB: generated <file> <megabytes>
  awk -v n="$2" 'BEGIN {
    lines = int(n * 1048576 / 64)
    for (i = 0; i < lines; i++) printf "export const v%09d = { a: %9d, b: \"%09d\", c: [1, 2] };\n", i, i, i
  }' >"$1"
}

measure() {  # measure <label> <folder>
  git -C "$2" init -q 2>/dev/null || true
  rm -rf "$2/.gantrywell"
  /usr/bin/time -o "$work/time" -f '%e %U %S %M' timeout 900 "$bin" scan "$2" >/dev/null 2>"$work/err" || true
  read -r wall user sys kb <"$work/time"
  printf '%-8s wall %7.2f s  cpu %7.2f s  peak %7d MB\n' "$1" "$wall" "$(echo "$user + $sys" | bc)" "$((kb / 1024))"
}

if [ ! -d "$work/big" ]; then
  ordinary "$work/big" 300
  mkdir -p "$work/big/gen"
  generated "$work/big/gen/bundle.ts" 100
  generated "$work/big/gen/vendor.ts" 20
fi
if [ ! -d "$work/ignore" ]; then
  ordinary "$work/ignore" 5000
  awk 'BEGIN {
    for (i = 0; i < 20000; i++) {
      k = i % 5
      if (k == 0) printf "gen-%d-*.ts\n", i
      else if (k == 1) printf "cache%d/\n", i
      else if (k == 2) printf "*cache%d*\n", i
      else if (k == 3) printf "src/**/tmp%d*.js\n", i
      else printf "!keep%d[0-9].ts\n", i
    }
  }' >"$work/ignore/.gitignore"
fi
if [ ! -d "$work/stars" ]; then
  ordinary "$work/stars" 20
  printf '*a*a*a*a*a*a*a*a*a*ab\n' >"$work/stars/.gitignore"
  name=$(printf 'a%.0s' $(seq 1 40))
  mkdir -p "$work/stars/src/$name"
  cp "$work/stars/src/m1/f1.ts" "$work/stars/src/$name/$name.ts"
fi
uptime
for w in $which; do measure "$w" "$work/$w"; done
