# The options and set-up shared by the benchmarks that time whole commands on
# the real trees. Sourced, with the script's default work folder and number of
# runs before its own arguments:
#   . "$top/bench/warm/options.sh" /tmp/gw-warm 9 "$@"
# Reads --runs N, --bin GANTRYWELL, --work FOLDER, and --only NAME where the
# script set with_only=1 first. Sets build, bin, work, corpora, runs, only and
# timer, checks that both programs are built and lays out the corpora.
build=${GW_BUILD_DIR:-$top/build}
bin=$build/gw/cli/gantrywell
work=$1
runs=$2
shift 2
corpora=/tmp/gw-corpora
only=""
usage="usage: $0 [--runs N]${with_only:+ [--only NAME]} [--bin GANTRYWELL] [--work FOLDER]"
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --only) [ -n "${with_only:-}" ] || { echo "$usage" >&2; exit 2; }; only=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
timer=$build/bench/warm/gw-time-bench
for t in "$bin" "$timer"; do
  [ -x "$t" ] || { echo "missing $t: build first (cmake --build $build)" >&2; exit 2; }
done
"$top/bench/corpora.sh" "$corpora" >/dev/null
