#!/usr/bin/env bash
# Stacking revisions with the real binary: a person approves, an agent
# proposes (refused for every problem at once, then stacked), a person accepts
# hand edits and reverts; after each stack the revision file, spec.toml and the
# lock agree. Then stackers racing as separate processes, approve taking a
# hand edit into the chain, and approvals cut short.
#
#   revisions.sh BIN FIXTURES PART    PART: scenario, race or approve
set -u
bin=$1
fixtures=$2
part=$3
. "$(dirname "$0")/steps.sh"
err_is() {  # name, text: the last command's standard error is exactly the line
  [ "$(cat "$work/err")" = "$2" ] || { echo "FAIL $1: stderr '$(cat "$work/err")'"; fail=1; }
}
digest() {  # the head's digest, as spec show prints it
  "$bin" spec show "$1" | sed -n '1s/^# revision [0-9]*   digest //p'
}
spec_changed() {  # project: does check report the spec as changed since its approval?
  "$bin" --json check "$1" | grep -q '"type": "spec-changed"'
}
toml() {  # python expression over `docs` (file name -> parsed TOML) of the files given
  local expr=$1
  shift
  python3 -c "import sys, tomllib
docs = {f.rsplit('/', 1)[-1]: tomllib.load(open(f, 'rb')) for f in sys.argv[1:]}
print($expr)" "$@"
}
stacked_line() {  # project, file name
  printf 'Revision stacked: %s\n  The original is untouched. `gantrywell spec log` shows how it got here.\n' \
    "$1/.gantrywell/spec/$2"
}

drop_block() {  # file, text with \n escapes: cuts the text, which must be there, out of the file
  python3 -c 'import sys
path, block = sys.argv[1], sys.argv[2].replace("\\n", "\n")
text = open(path).read()
assert block in text, block
open(path, "w").write(text.replace(block, ""))' "$1" "$2"
}
chain_whole() {  # name, project, want versions: the chain verifies, its versions, the lock matches
  expect "$1 log" 0 "$bin" spec log "$2"
  local got
  got=$(toml "sorted(d['revision'].get('version', 0) for d in docs.values())" "$2/.gantrywell/spec"/*.toml)
  [ "$got" = "$3" ] || { echo "FAIL $1: versions $got"; fail=1; }
  spec_changed "$2" && { echo "FAIL $1: the lock does not match spec.toml"; fail=1; }
}
# A revision's date in the log.
day='[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]'

# --- The scenario on the shop fixture --------------------------------------
scenario() {
  shop="$work/shop"
  cp -r "$fixtures/check-shop" "$shop"
  # Two live decisions disagree, which no baseline sets aside; the last step
  # needs a check that can pass.
  rm "$shop/.gantrywell/decisions/0003-no-snap.md"
  spec="$shop/.gantrywell/spec.toml"

  expect approve 0 "$bin" approve "$shop"
  d0=$(digest "$shop")
  [ ${#d0} = 32 ] || { echo "FAIL: no digest from spec show ('$d0')"; fail=1; }

  snapshot "$shop" >"$work/before"
  expect no-why 1 "$bin" spec propose --title "Nothing" --why "" --based-on "$d0" "$shop"
  printf '%s\n' 'This revision cannot be accepted.' '' '  You have not said why. Put one line in `why`.' '' \
    '  A proposal from an AI needs grounds. Put the measurement or failure in `evidence`.' '' >"$work/want"
  same no-why "$work/want"
  expect stale 1 "$bin" spec propose --title "Old" --why "w" --evidence "e" \
    --based-on 6c62272e07bb014262b821756295c58d "$shop"
  printf '%s\n' 'This revision cannot be accepted.' '' \
    '  You are trying to change a spec you have not read. Run `gantrywell spec show`, then rewrite `based_on`.' '' \
    >"$work/want"
  same stale "$work/want"
  unchanged refusals "$shop"

  # An agent drops the domain layer: first silently, then by name.
  drop_block "$spec" '[[layer]]\nname = "domain"\npaths = ["src/domain/**"]\n\n'
  snapshot "$shop" >"$work/before"
  expect silent 1 "$bin" spec propose --title "Drop the domain layer" --why "Domain is a module now" \
    --evidence "no file imports across it" --based-on "$d0" "$shop"
  printf '%s\n' 'This revision cannot be accepted.' '' \
    '  Promises disappeared silently. To drop them, name them in `removes`:' \
    '    Layer "domain" = src/domain/**' '' >"$work/want"
  same silent "$work/want"
  unchanged silent "$shop"
  expect drop 0 "$bin" spec propose --title "Drop the domain layer" --why "Domain is a module now" \
    --evidence "no file imports across it" --remove layer:domain --based-on "$d0" "$shop"
  stacked_line "$shop" 0001-drop-the-domain-layer.toml >"$work/want"
  same drop "$work/want"
  grep -q '^# A small shop' "$spec" || { echo "FAIL drop: spec.toml was rewritten though it held the proposal"; fail=1; }
  spec_changed "$shop" && { echo "FAIL drop: check reports the spec changed"; fail=1; }

  # The intent belongs to the person: an agent is refused, the person accepts it.
  d1=$(digest "$shop")
  sed -i 's/^intent = "Sell things"$/intent = "Sell and ship things"/' "$spec"
  expect intent 1 "$bin" spec propose --title "Ship too" --why "Customers ask" --evidence "tickets" \
    --based-on "$d1" "$shop"
  printf '%s\n' 'This revision cannot be accepted.' '' \
    '  What you want to build belongs to you, the human. An AI cannot rewrite it.' \
    '    now: Sell things' '    attempted: Sell and ship things' '    If it should change, change it yourself.' '' \
    >"$work/want"
  same intent "$work/want"
  expect accept-intent 0 "$bin" spec accept --why "We ship now" "$shop"
  stacked_line "$shop" 0002-edited-by-hand.toml >"$work/want"
  same accept-intent "$work/want"

  # A person drops the infra module by hand; check sees the edit until it is accepted.
  drop_block "$spec" '[[module]]\nname = "infra"\npaths = ["src/infra/**"]\n\n'
  spec_changed "$shop" || { echo "FAIL: check does not see the hand edit"; fail=1; }
  expect accept-module 0 "$bin" spec accept --why "Infra folds into app" "$shop"
  stacked_line "$shop" 0003-edited-by-hand.toml >"$work/want"
  same accept-module "$work/want"
  rev="$shop/.gantrywell/spec"
  [ "$(toml "docs['0003-edited-by-hand.toml']['revision']['removes']" "$rev/0003-edited-by-hand.toml")" = "['module:infra']" ] \
    || { echo "FAIL accept-module: removes not filled"; fail=1; }

  # Reverting revision 3 puts back revision 2's spec.
  expect revert 0 "$bin" spec revert 3 --why "Infra stays its own module" "$shop"
  stacked_line "$shop" 0004-revert-revision-3.toml >"$work/want"
  same revert "$work/want"
  got=$(toml "(lambda r, p: (r['revision']['title'], r['revision']['evidence'], r['revision']['origin'],
    {k: v for k, v in r.items() if k != 'revision'} == {k: v for k, v in p.items() if k != 'revision'}))(
    docs['0004-revert-revision-3.toml'], docs['0002-edited-by-hand.toml'])" \
    "$rev/0004-revert-revision-3.toml" "$rev/0002-edited-by-hand.toml")
  [ "$got" = "('Revert revision 3', ['revision 3'], 'human', True)" ] || { echo "FAIL revert: $got"; fail=1; }
  grep -q '^name = "infra"$' "$spec" || { echo "FAIL revert: spec.toml not brought back"; fail=1; }

  snapshot "$shop" >"$work/before"
  expect revert-origin 2 "$bin" spec revert 0 --why "x" "$shop"
  err_is revert-origin 'Error: The spec of record is written wrongly: The original cannot be reverted.'
  expect revert-missing 2 "$bin" spec revert 99 --why "x" "$shop"
  err_is revert-missing 'Error: The spec of record is written wrongly: There is no revision 99.'
  unchanged revert-refusals "$shop"

  expect log 0 "$bin" spec log "$shop"
  for line in \
    '^revision 0  Original  (you)$' \
    "^revision 1  Drop the domain layer  (AI · $day)\$" \
    '^  why: Domain is a module now$' \
    '^  grounds: no file imports across it$' \
    '^  － Layer "domain" = src/domain/\*\*$' \
    "^revision 2  Edited by hand  (you · $day)\$" \
    '^  ≠ What we are building: Sell things → What we are building: Sell and ship things$' \
    "^revision 3  Edited by hand  (you · $day)\$" \
    '^  － Module "infra" = src/infra/\*\*$' \
    "^revision 4  Revert revision 3  (you · $day)\$" \
    '^  grounds: revision 3$' \
    '^  ＋ Module "infra" = src/infra/\*\*$'; do
    has log "$line"
  done
  [ "$(grep -c '^revision ' "$work/out")" = 5 ] || { echo "FAIL log: want 5 revisions"; fail=1; }

  # Every revision file is TOML that another reader takes, and the versions run 0 to 4.
  got=$(toml "sorted(d['revision'].get('version', 0) for d in docs.values())" "$rev"/*.toml)
  [ "$got" = "[0, 1, 2, 3, 4]" ] || { echo "FAIL tomllib: versions $got"; fail=1; }

  # The live spec is the approved one: with today's findings accepted, check passes.
  expect accept 0 "$bin" accept "$shop"
  expect check 0 "$bin" check "$shop"
  spec_changed "$shop" && { echo "FAIL check: the spec reads as changed"; fail=1; }
}

# --- Stackers racing as separate processes ----------------------------------
racing() {
  race="$work/race"
  mkdir -p "$race/.gantrywell"
  printf '[project]\nname = "race"\n\n[[layer]]\nname = "app"\npaths = ["src/app/**"]\n' >"$race/.gantrywell/spec.toml"
  expect race-approve 0 "$bin" approve "$race"
  base=$(digest "$race")
  printf '\n[[module]]\nname = "core"\npaths = ["src/core/**"]\n' >>"$race/.gantrywell/spec.toml"
  for i in $(seq 1 20); do
    ("$bin" spec propose --title "Core $i" --why "w" --evidence "e" --based-on "$base" "$race" \
      >"$work/p$i.out" 2>"$work/p$i.err"; echo $? >"$work/p$i.rc") &
  done
  wait
  stacks=0 stales=0
  for i in $(seq 1 20); do
    case $(cat "$work/p$i.rc") in
      0) stacks=$((stacks + 1)) ;;
      1) grep -q 'spec you have not read' "$work/p$i.out" && [ "$(grep -c '^  ' "$work/p$i.out")" = 1 ] \
           && stales=$((stales + 1)) ;;
    esac
  done
  [ "$stacks" = 1 ] && [ "$stales" = 19 ] || { echo "FAIL race: $stacks stacked, $stales stale"; fail=1; }
  chain_whole race "$race" "[0, 1]"

  for i in $(seq 1 20); do
    ("$bin" spec accept --why "seen $i" "$race" >"$work/a$i.out" 2>"$work/a$i.err"; echo $? >"$work/a$i.rc") &
  done
  wait
  accepted=$(cat "$work"/a*.rc | grep -c '^0$')
  [ "$accepted" = 20 ] || { echo "FAIL race accept: $accepted of 20 stacked"; cat "$work"/a*.err; fail=1; }
  chain_whole race-accept "$race" "$(python3 -c 'print(list(range(22)))')"
}

# --- approve over a chain of two revisions takes the hand edit in -----------
approve_edit() {
  two="$work/two"
  mkdir -p "$two/.gantrywell"
  printf '[project]\nname = "two"\n\n[[layer]]\nname = "app"\npaths = ["src/app/**"]\n' >"$two/.gantrywell/spec.toml"
  expect two-approve 0 "$bin" approve "$two"
  for m in core util; do
    printf '\n[[module]]\nname = "%s"\npaths = ["src/%s/**"]\n' "$m" "$m" >>"$two/.gantrywell/spec.toml"
    expect "two-$m" 0 "$bin" spec accept --why "add $m" "$two"
  done
  printf '\n[[module]]\nname = "edge"\npaths = ["src/edge/**"]\n' >>"$two/.gantrywell/spec.toml"
  expect two-edit 0 "$bin" approve "$two"
  printf '%s\n' "Revision stacked: $two/.gantrywell/spec/0003-edited-by-hand-and-approved.toml" \
    "The current design is approved: $two/.gantrywell/spec.lock" \
    'From here on, a rewrite of the design will be detected.' >"$work/want"
  same two-edit "$work/want"
  expect two-log 0 "$bin" spec log "$two"
  has two-log "^revision 3  Edited by hand and approved  (you · $day)\$"
  has two-log '^  why: Approved as it stands with `gantrywell approve`\.$'
  has two-log '^  ＋ Module "edge" = src/edge/\*\*$'
  expect two-show 0 "$bin" spec show "$two"
  has two-show '^# revision 3   digest '
  has two-show '^name = "edge"$'
  spec_changed "$two" && { echo "FAIL two: check reports the spec changed"; fail=1; }
}

# --- approvals cut short -----------------------------------------------------
# A kill while the origin is written leaves the lock and a revision folder
# holding only the origin's temporary file: that folder is no chain yet, the
# temporary file is never read, and the next write under the folder's lock
# clears it.
only_origin() {  # name, project: the revision folder holds the origin and nothing else
  local got
  got=$(ls -A "$2/.gantrywell/spec" | tr '\n' ' ')
  [ "$got" = '0000-origin.toml ' ] || { echo "FAIL $1: the revision folder holds $got"; fail=1; }
}
cut_short() {
  cut="$work/cut"
  mkdir -p "$cut/.gantrywell"
  printf '[project]\nname = "cut"\n\n[[layer]]\nname = "app"\npaths = ["src/app/**"]\n' >"$cut/.gantrywell/spec.toml"
  expect cut-approve 0 "$bin" approve "$cut"
  for next in show log approve; do
    head -c 30 "$cut/.gantrywell/spec/0000-origin.toml" >"$cut/.gantrywell/spec/0000-origin.toml.tmp-4242-17"
    rm "$cut/.gantrywell/spec/0000-origin.toml"
    spec_changed "$cut" && { echo "FAIL cut-$next: check reports the spec changed"; fail=1; }
    # The spec commands keep the origin first, as for a missing folder; so
    # does approving.
    case $next in
      approve) expect cut-approve-again 0 "$bin" approve "$cut" ;;
      *)
        expect "cut-$next" 0 "$bin" spec "$next" "$cut"
        has "cut-$next" '^# revision 0   digest \|^revision 0  Original' ;;
    esac
    only_origin "cut-$next" "$cut"
  done
  chain_whole cut "$cut" "[0]"
  # Beside a whole chain a temporary file is never read, and the next stack clears it.
  printf 'not toml [' >"$cut/.gantrywell/spec/0001-x.toml.tmp-4242-18"
  chain_whole cut-beside "$cut" "[0]"
  printf '\n[[module]]\nname = "core"\npaths = ["src/core/**"]\n' >>"$cut/.gantrywell/spec.toml"
  expect cut-accept 0 "$bin" spec accept --why "add core" "$cut"
  [ -e "$cut/.gantrywell/spec/0001-x.toml.tmp-4242-18" ] && { echo "FAIL cut-accept: the temporary file stays"; fail=1; }
  chain_whole cut-accept "$cut" "[0, 1]"

  # Real kills at many points of an approval: whatever is left, the spec
  # command reads it, and the approval after it leaves the origin alone.
  for i in $(seq 0 24); do
    rm -rf "$cut/.gantrywell/spec" "$cut/.gantrywell/spec.lock"
    "$bin" approve "$cut" >/dev/null 2>&1 &
    pid=$!
    sleep "0.00$((i % 10))$((i / 10))"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    expect "killed-$i log" 0 "$bin" spec log "$cut"
    has "killed-$i log" '^revision 0  Original'
    expect "killed-$i approve" 0 "$bin" approve "$cut"
    only_origin "killed-$i" "$cut"
  done
}

case $part in
  scenario) scenario ;;
  race) racing ;;
  approve) approve_edit; cut_short ;;
  *) echo "unknown part $part"; exit 2 ;;
esac
exit $fail
