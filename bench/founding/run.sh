#!/usr/bin/env bash
# Init and adopt on real code trees (bench/corpora.sh): each tree is copied,
# a warm scan timed, then init run and checked (the groups its rule gives,
# gates with already_kept, a spec Python's tomllib reads, check passing right
# after, a second init refused with every file unchanged), then adopt timed
# on a fresh copy. Prints wall and processor times beside the machine's load.
#
#   bench/founding/run.sh [BUILD_DIR] [CORPORA]
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${GW_BUILD_DIR:-$top/build}}
bin=$build/gw/cli/gantrywell
files=$build/bench/founding/gw-analysed-files
corpora=${2:-/tmp/gw-corpora}
[ -f "$corpora/.done" ] || { echo "no corpora at $corpora: run bench/corpora.sh first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
here=$(dirname "$0")

timed() {  # label, command...: prints wall and processor seconds of the command
  local label=$1
  shift
  /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" >"$work/out" 2>"$work/err"
  read -r wall user sys <"$work/time"
  printf '  %-12s wall %6.2f s   cpu %6.2f s\n' "$label" "$wall" "$(echo "$user + $sys" | bc)"
}

echo "load: $(uptime | sed 's/.*load average/load average/')"
for name in python-stdlib django ts-zod; do
  src="$corpora/$name"
  p="$work/$name"
  cp -r "$src" "$p"
  echo "$name ($(find "$p" -type f | wc -l) files)"
  "$bin" scan "$p" >/dev/null 2>&1
  timed "warm scan" "$bin" scan "$p"
  "$files" "$p" >"$work/files-$name"
  timed init "$bin" init "$p"
  cp "$work/out" "$work/init-$name.json"
  FILES="$work/files-$name" python3 "$here/check_init.py" "$p" "$work/init-$name.json" || fail=1
  "$bin" check "$p" >"$work/check" 2>&1 || { echo "FAIL $name: check after init"; tail -5 "$work/check"; fail=1; }
  (cd "$p" && find .gantrywell -type f ! -name 'gantrywell.db*' | sort | xargs md5sum) >"$work/before"
  if "$bin" init "$p" >"$work/out" 2>"$work/err"; then
    echo "FAIL $name: second init succeeded"; fail=1
  fi
  grep -q "cannot overwrite: .* already exists" "$work/err" || { echo "FAIL $name: $(cat "$work/err")"; fail=1; }
  (cd "$p" && find .gantrywell -type f ! -name 'gantrywell.db*' | sort | xargs md5sum) >"$work/after"
  cmp -s "$work/before" "$work/after" || { echo "FAIL $name: the second init changed files"; fail=1; }
  rm -rf "$p"
  cp -r "$src" "$p"
  "$bin" scan "$p" >/dev/null 2>&1
  timed adopt "$bin" adopt clean "$p"
  rm -rf "$p"
done
exit $fail
