#!/usr/bin/env bash
# Warm `gantrywell context` for 20 paths against a warm `gantrywell check` of
# the same tree, in the same run (the ratio cancels the machine's load).
# The tree is effect's sources from bench/corpora.sh under src/, one git
# commit, with a spec of layers and twelve modules (a plan of twelve regions)
# and live decisions in eight regions about names their files export, some
# recorded later than others so that decisions are shaken. Target: the
# context at most twice the check.
#
#   bench/context/context.sh [--runs N] [--bin GANTRYWELL] [--work FOLDER]
#
# Prints the median wall ms of both commands and their median pairwise ratio
# (gw-time-bench of bench/warm), then the user and system seconds of one warm
# run of each.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/warm/options.sh" /tmp/gw-context 9 "$@"

regions=(ai cli cluster http rpc sql schema internal ui workflow persistence socket)
decided=(ai cli http rpc sql schema ui workflow)

# The first name exported as a const or function by the first file of a folder.
first_export() {
  grep -rhoE '^export (declare )?(const|function) [A-Za-z_][A-Za-z0-9_]*' "$work/src/$1" 2>/dev/null |
    head -1 | awk '{print $NF}' || true
}

lay() {
  [ -d "$work/.git" ] && return 0
  rm -rf "$work"; mkdir -p "$work/src" "$work/.gantrywell"
  cp -r "$corpora/ts-effect/." "$work/src/"
  rm -rf "$work/src/.gantrywell"
  {
    printf '[project]\nname = "effect"\n'
    printf '\n[[layer]]\nname = "apps"\npaths = ["src/ai/**", "src/cli/**", "src/cluster/**", "src/ui/**", "src/workflow/**"]\n'
    printf '\n[[layer]]\nname = "platform"\npaths = ["src/http/**", "src/rpc/**", "src/sql/**", "src/persistence/**", "src/socket/**"]\n'
    printf '\n[[layer]]\nname = "foundation"\npaths = ["src/schema/**", "src/internal/**"]\n'
    for r in "${regions[@]}"; do printf '\n[[module]]\nname = "%s"\npaths = ["src/%s/**"]\n' "$r" "$r"; done
    printf '\n[[rule]]\nkind = "acyclic"\nscope = "src/http/**"\n'
  } >"$work/.gantrywell/spec.toml"
  local day=10
  for r in "${decided[@]}"; do
    local name; name=$(first_export "$r")
    [ -n "$name" ] || continue
    mkdir -p "$work/.gantrywell/decided/$r"
    for id in 1 2 3; do
      printf '[[decision]]\nid = %d\nwhat = "Keep %s as it is (%d)"\nwhy = "bench"\nabout = ["%s"]\nsupersedes = []\nat = "2026-03-%02dT00:00:00.00000%dZ"\nby = "ai"\n' \
        "$id" "$name" "$id" "$name" "$day" "$id" >"$work/.gantrywell/decided/$r/000$id-bench.toml"
    done
    day=$((day + 1))
  done
  git -c init.defaultBranch=main -C "$work" init -q
  git -C "$work" add -A
  git -C "$work" -c user.name=bench -c user.email=bench@localhost commit -qm sources
}
lay

# Twenty paths: the first files of the regions, then of the rest of the tree.
mapfile -t paths < <(
  for r in "${regions[@]}"; do git -C "$work" ls-files "src/$r" | grep '\.ts$' | head -1 || true; done
  git -C "$work" ls-files 'src/*.ts' | head -8 || true
)
paths=("${paths[@]:0:20}")
echo "files: $(git -C "$work" ls-files | grep -c '\.ts$'), paths asked: ${#paths[@]}, load: $(uptime | sed 's/.*load average: //')"
context="$bin context --path $work ${paths[*]}"
check="$bin check $work"
$check >/dev/null 2>&1 || true   # warms the database, the facts cache and the change cost
$context >/dev/null 2>&1 || true
shaken=$($bin --json context --path "$work" "${paths[@]}" | grep -c '"from"' || true)
echo "shaken entries in the answer: $shaken"
printf '%-8s %9s %9s %7s %8s\n' "" "context" "check" ratio "peak MB"
read -r ms check_ms ratio peak _ < <("$timer" "$runs" "$context" "$check")
printf '%-8s %9s %9s %7s %8s\n' "wall ms" "$ms" "$check_ms" "$ratio" "$peak"
cpu() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.2f", $1 + $2}'; }
printf '%-8s %9s %9s\n' "cpu s" "$(cpu $context)" "$(cpu $check)"
