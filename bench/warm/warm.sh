#!/usr/bin/env bash
# Whole-command figures of the warm paths, each against a warm `git status`
# on the same tree in the same run (the ratio cancels the machine's load):
#   ts-effect     warm check, nothing changed, effect's ~900 files, layered spec
#   rust-crates   warm check, the registry crates (~2,500 .rs) as one repository
#   rustc         warm check, the rustc 1.63 workspace (22,331 .rs)
#   rustc-init    the same under the spec init writes for it (674 reachable
#                 rules, one per crate)
#   ts-three      warm scan, effect + zod + rxjs (~1,500 files)
#   history-40k   first check (no database) of a 40,000-commit history, 20,000 walked
# Prints one table: median wall ms of the command and of `git status`, the
# median pairwise ratio, and the command's largest peak memory.
#
#   bench/warm/warm.sh [--runs N] [--only NAME] [--bin GANTRYWELL] [--work FOLDER]
#
# The trees are laid out once under FOLDER (default /tmp/gw-warm) and reused.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
with_only=1
. "$top/bench/warm/options.sh" /tmp/gw-warm 9 "$@"
history=$build/bench/history/gw-history-bench
[ -x "$history" ] || { echo "missing $history: build first (cmake --build $build)" >&2; exit 2; }
mkdir -p "$work"

git_quiet() { git -c user.name=bench -c user.email=bench@localhost -c init.defaultBranch=main "$@"; }

# commit FOLDER: one commit of everything in FOLDER, once.
commit() {
  [ -d "$1/.git" ] && return 0
  git_quiet -C "$1" init -q
  git_quiet -C "$1" add -A
  git_quiet -C "$1" commit -qm sources
}

lay_effect() {
  local d=$work/ts-effect
  [ -d "$d/.git" ] && return 0
  rm -rf "$d"; mkdir -p "$d/src"
  cp -r "$corpora/ts-effect/." "$d/src/"
  mkdir -p "$d/.gantrywell"
  cat >"$d/.gantrywell/spec.toml" <<'SPEC'
[project]
name = "effect"

[[layer]]
name = "apps"
paths = ["src/ai/**", "src/chat/**", "src/cli/**", "src/cluster/**", "src/devtools/**", "src/ui/**", "src/workflow/**", "src/eventlog/**"]

[[layer]]
name = "platform"
paths = ["src/http/**", "src/http-api/**", "src/rpc/**", "src/sql/**", "src/net/**", "src/socket/**", "src/workers/**", "src/persistence/**", "src/process/**", "src/observability/**", "src/graphql/**", "src/reactivity/**"]

[[layer]]
name = "foundation"
paths = ["src/*.ts", "src/internal/**", "src/schema/**", "src/encoding/**", "src/crypto/**", "src/jose/**", "src/protobuf/**", "src/testing/**"]

[[module]]
name = "http"
paths = ["src/http/**"]

[[module]]
name = "sql"
paths = ["src/sql/**"]

[[module]]
name = "ui"
paths = ["src/ui/**"]

[[rule]]
kind = "acyclic"
scope = "src/http/**"

[[rule]]
kind = "max-fan-in"
target = "src/internal/*"
limit = 200
SPEC
  commit "$d"
}

lay_copy() {  # name source
  local d=$work/$1
  [ -d "$d/.git" ] && return 0
  rm -rf "$d"; mkdir -p "$d"
  cp -r "$2/." "$d/"
  rm -rf "$d/.gantrywell"
  commit "$d"
}

lay_init() {  # name source: a copy with the spec init writes for it, approved, its baseline beside it
  local d=$work/$1
  [ -f "$d/.gantrywell/spec.toml" ] && return 0
  lay_copy "$1" "$2"
  mkdir -p "$work/home-$1"
  HOME="$work/home-$1" "$bin" init "$d" >/dev/null
}

lay_three() {
  local d=$work/ts-three
  [ -d "$d/.git" ] && return 0
  rm -rf "$d"; mkdir -p "$d"
  for c in effect zod rxjs; do cp -r "$corpora/ts-$c" "$d/$c"; rm -rf "$d/$c/.gantrywell"; done
  commit "$d"
}

lay_history() {
  local d=$work/history-40k
  [ -f "$d/.git/HEAD" ] && [ -n "$(ls "$d" 2>/dev/null)" ] && return 0
  rm -rf "$d"
  "$history" "$d" --commits 40000 --generate-only >/dev/null
}

printf '%-12s %-12s %7s %9s %9s %7s %8s\n' tree command files "ms" "git ms" ratio "peak MB"
row() {  # name command-text files setup
  local name=$1 cmd=$2 files=$3 setup=${4:-}
  [ -n "$only" ] && [ "$only" != "$name" ] && return 0
  local d=$work/$name
  git -C "$d" status >/dev/null  # warms the index and the page cache
  "$bin" $cmd "$d" >/dev/null 2>&1 || true
  read -r ms git_ms ratio peak _ < <("$timer" "$runs" "$bin $cmd $d" "git -C $d status --porcelain" "$setup")
  printf '%-12s %-12s %7s %9s %9s %7s %8s\n' "$name" "$cmd" "$files" "$ms" "$git_ms" "$ratio" "$peak"
}
count() { git -C "$work/$1" ls-files | grep -cE '\.(ts|tsx|js|jsx|mjs|cjs|rs|py)$' || true; }

want() { [ -z "$only" ] || [ "$only" = "$1" ]; }
want ts-effect && lay_effect
want rust-crates && lay_copy rust-crates "$corpora/rust-crates"
want rustc && lay_copy rustc /usr/src/rustc-1.63.0
want rustc-init && lay_init rustc-init /usr/src/rustc-1.63.0
want ts-three && lay_three
want history-40k && lay_history

want ts-effect && row ts-effect check "$(count ts-effect)"
want rust-crates && row rust-crates check "$(count rust-crates)"
want rustc && row rustc check "$(count rustc)"
want rustc-init && row rustc-init check "$(count rustc-init)"
want ts-three && row ts-three scan "$(count ts-three)"
want history-40k && row history-40k "check" "$(count history-40k)" "rm -rf $work/history-40k/.gantrywell"
exit 0
