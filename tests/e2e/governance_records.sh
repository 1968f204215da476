#!/usr/bin/env bash
# Governance records under an interruption and under agents at once, with the
# real binary.
#   cut-short: a stack killed between its revision and its approval (built
#     directly: the head holds the live spec, the lock is older, a temporary
#     lock file beside it) is told as such, in every language, and not as a
#     silent rewrite; no reader renews the lock; `approve` settles it. A spec
#     edited past that head is told as a rewrite again.
#   decided-race: 16 recordings in one region at once, half through the
#     command line and half through MCP servers, half of them about one name:
#     ids stay unique and that name is decided once.
#
#   governance_records.sh BIN PART
set -u
bin=$1
part=$2
. "$(dirname "$0")/steps.sh"
export GANTRYWELL_LANG=en

findings() {  # project, language: the spec-changed findings of `check --json`, "unapproved_revision|human|instruction"
  "$bin" --json --lang "$2" check "$1" | python3 -c 'import json, sys
for v in json.load(sys.stdin)["data"]["violations"]:
    d = v["detail"]
    if d["type"] == "spec-changed":
        print(d.get("unapproved_revision"), v["human"], v["instruction"], sep="|")'
}

cut_short() {
  proj="$work/cut"
  gw="$proj/.gantrywell"
  mkdir -p "$gw"
  printf '[project]\nname = "cut"\n\n[[layer]]\nname = "app"\npaths = ["src/app/**"]\n' >"$gw/spec.toml"
  expect approve 0 "$bin" approve "$proj"
  # The approval on record as an earlier second wrote it.
  sed 's/^approved_at = .*/approved_at = "2020-01-02T03:04:05Z"/' "$gw/spec.lock" >"$work/old.lock"
  printf '\n# the core\n[[module]]\nname = "core"\npaths = [ "src/core/**" ]\n' >>"$gw/spec.toml"
  head=$("$bin" spec show "$proj" | sed -n '1s/^# revision [0-9]*   digest //p')
  expect propose 0 "$bin" spec propose --title "Core" --why "w" --evidence "e" --based-on "$head" "$proj"
  # What a kill after the revision and during the approval's write leaves.
  cp "$work/old.lock" "$gw/spec.lock"
  head -c 40 "$work/old.lock" >"$gw/spec.lock.tmp-4242-7"

  expect check-cut 1 "$bin" check "$proj"
  has check-cut '^      Revision 1 of the design holds the spec of record as it is now, but it was never approved: the approval on record is still the one of 2020-01-02T03:04:05Z\.'
  grep -q 'rewrote it silently' "$work/out" && { echo "FAIL check-cut: told as a silent rewrite"; fail=1; }
  for lang in en ja zh de ko; do
    findings "$proj" "$lang" >"$work/found"
    [ "$(wc -l <"$work/found")" = 1 ] && grep -q '^1|' "$work/found" || {
      echo "FAIL findings $lang: $(cat "$work/found")"; fail=1; }
    for needle in 'revert 1 --why' '2020-01-02T03:04:05Z' '`gantrywell approve`'; do
      grep -qF -- "$needle" "$work/found" || { echo "FAIL findings $lang: no $needle"; fail=1; }
    done
  done
  findings "$proj" en | cut -d'|' -f3 >"$work/instruction"
  grep -q 'do not run `gantrywell approve` yourself. Tell the human that revision 1 is waiting for approval' \
    "$work/instruction" || { echo "FAIL instruction: $(cat "$work/instruction")"; fail=1; }

  # Reading never approves: not the check, the history, the doctor or the CI report.
  snapshot "$proj" | grep -v gantrywell.db >"$work/before"
  "$bin" check "$proj" >/dev/null
  "$bin" spec log "$proj" >/dev/null
  "$bin" spec show "$proj" >/dev/null
  "$bin" doctor "$proj" >/dev/null
  "$bin" ci "$proj" >/dev/null
  snapshot "$proj" | grep -v gantrywell.db >"$work/after"
  cmp -s "$work/before" "$work/after" || { echo "FAIL readers: files changed"; diff "$work/before" "$work/after"; fail=1; }
  expect check-again 1 "$bin" check "$proj"

  # Edited past the head, the spec is a rewrite again.
  cp "$gw/spec.toml" "$work/spec.toml"
  printf '\n[[module]]\nname = "edge"\npaths = ["src/edge/**"]\n' >>"$gw/spec.toml"
  findings "$proj" en >"$work/found"
  grep -q '^None|.*the AI rewrote it silently' "$work/found" || { echo "FAIL edited past: $(cat "$work/found")"; fail=1; }
  cp "$work/spec.toml" "$gw/spec.toml"

  # A person approves: the head becomes the approved spec, with no revision added.
  expect approve-cut 0 "$bin" approve "$proj"
  expect check-settled 0 "$bin" check "$proj"
  got=$(ls "$gw/spec" | tr '\n' ' ')
  [ "$got" = '0000-origin.toml 0001-core.toml ' ] || { echo "FAIL approve-cut: the chain holds $got"; fail=1; }
}

decided_race() {
  proj="$work/race"
  mkdir -p "$proj/.gantrywell"
  call='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"gantrywell_decided","arguments":{"what":"%s","why":"w","about":["%s"],"region":"engine/core"}}}\n'
  for i in $(seq 1 16); do
    # Odd requests all decide about Engine; even ones each about a name of their own.
    if [ $((i % 2)) = 1 ]; then name=Engine; else name="Part$i"; fi
    if [ "$i" -le 8 ]; then
      ("$bin" decided "use engine $i for $name" --why w --about "$name" --region engine/core "$proj" \
        >"$work/d$i.out" 2>&1; echo $? >"$work/d$i.rc") &
    else
      # shellcheck disable=SC2059
      (printf "$call" "use engine $i for $name" "$name" | "$bin" mcp "$proj" >"$work/d$i.out" 2>&1
       python3 -c 'import json, sys
r = json.loads(open(sys.argv[1]).read())["result"]
print(1 if r["isError"] else 0)' "$work/d$i.out" >"$work/d$i.rc") &
    fi
  done
  wait
  python3 - "$work" "$proj/.gantrywell/decided/engine-core" <<'PY' || fail=1
import glob, os, sys, tomllib
work, folder = sys.argv[1], sys.argv[2]
codes = {i: open(f"{work}/d{i}.rc").read().strip() for i in range(1, 17)}
records = []
for path in sorted(glob.glob(os.path.join(folder, "*"))):
    assert path.endswith(".toml"), f"not a record: {path}"
    records += tomllib.load(open(path, "rb"))["decision"]
ids = sorted(r["id"] for r in records)
engine = [r for r in records if r["about"] == ["Engine"]]
problems = []
if ids != list(range(1, 10)):
    problems.append(f"ids {ids}")
if len(engine) != 1:
    problems.append(f"{len(engine)} decisions about Engine")
wins = [i for i in range(1, 17, 2) if codes[i] == "0"]
if len(wins) != 1:
    problems.append(f"requests about Engine recorded: {wins}")
if any(codes[i] != "0" for i in range(2, 17, 2)):
    problems.append(f"own names refused: {codes}")
for i in range(1, 17, 2):
    if codes[i] == "1" and "This has already been decided for" not in open(f"{work}/d{i}.out").read():
        problems.append(f"request {i} refused otherwise")
for p in problems:
    print("FAIL decided-race:", p)
sys.exit(1 if problems else 0)
PY
}

case $part in
  cut-short) cut_short ;;
  decided-race) decided_race ;;
  *) echo "unknown part $part"; exit 2 ;;
esac
exit $fail
