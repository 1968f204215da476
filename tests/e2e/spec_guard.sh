#!/usr/bin/env bash
# The approved spec cannot be made to disappear: deleting it, or leaving a link
# that points nowhere in its place, blocks the check with the spec-changed
# finding instead of passing as "no design yet". A spec that does not parse is
# never approved: approve writes nothing for it.
set -u
bin=$1
. "$(dirname "$0")/steps.sh"

make_project() {  # folder: a small project whose spec it keeps
  app_and_lib "$1"
  printf '%s' "$app_and_lib_spec" > "$1/.gantrywell/spec.toml"
}
blocking() {  # the blocking count of a check's envelope
  "$bin" --json check "$1" | sed -n 's/^  "blocking": \([0-9]*\),$/\1/p'
}
missing_finding() {  # name: the check blocks on the missing spec
  expect "$1" 1 "$bin" check "$tree"
  has "$1" '^\[Act\] 1 problem appeared'
  has "$1" 'the file .gantrywell/spec.toml is gone now'
  [ "$(blocking "$tree")" = 1 ] || { echo "FAIL $1: want one blocking finding in the envelope"; fail=1; }
  "$bin" --json check "$tree" | grep -q '"spec_present": true' ||
    { echo "FAIL $1: the envelope says there is no spec of record"; fail=1; }
}

tree="$work/deleted"
make_project "$tree"
expect before-approve 0 "$bin" check "$tree"
expect approve 0 "$bin" approve "$tree"
expect approved 0 "$bin" check "$tree"
rm "$tree/.gantrywell/spec.toml"
missing_finding deleted
# The approval time stays in the finding.
approved_at=$(sed -n 's/^approved_at = "\(.*\)"$/\1/p' "$tree/.gantrywell/spec.lock")
has deleted-time "$approved_at"
# The contract asks the agent to leave the spec to the person.
expect deleted-contract 0 "$bin" contract "$tree"
has deleted-contract 'differs from the version the human approved'

tree="$work/dangling"
make_project "$tree"
expect approve-dangling 0 "$bin" approve "$tree"
rm "$tree/.gantrywell/spec.toml"
ln -s nowhere.toml "$tree/.gantrywell/spec.toml"
missing_finding dangling

# With the lock gone too, the revision chain still knows there was an approval.
tree="$work/chain-only"
make_project "$tree"
expect approve-chain 0 "$bin" approve "$tree"
rm "$tree/.gantrywell/spec.toml" "$tree/.gantrywell/spec.lock"
missing_finding chain-only

# Put back, the spec passes again.
tree="$work/restored"
make_project "$tree"
expect approve-restored 0 "$bin" approve "$tree"
cp "$tree/.gantrywell/spec.toml" "$work/kept.toml"
rm "$tree/.gantrywell/spec.toml"
expect restored-missing 1 "$bin" check "$tree"
cp "$work/kept.toml" "$tree/.gantrywell/spec.toml"
expect restored 0 "$bin" check "$tree"

# Approving a spec that does not parse: refused, and nothing is written.
tree="$work/broken"
make_project "$tree"
printf '[[module]\nname = "x"\n' > "$tree/.gantrywell/spec.toml"
expect approve-broken 2 "$bin" approve "$tree"
[ -s "$work/out" ] && { echo "FAIL approve-broken: wrote to stdout"; fail=1; }
grep -qF "$tree/.gantrywell/spec.toml" "$work/err" || { echo "FAIL approve-broken: error names no file"; fail=1; }
[ "$(ls -A "$tree/.gantrywell")" = "spec.toml" ] || { echo "FAIL approve-broken: wrote $(ls -A "$tree/.gantrywell")"; fail=1; }

# Breaking an approved spec and approving it again keeps the earlier approval.
tree="$work/rebroken"
make_project "$tree"
expect approve-first 0 "$bin" approve "$tree"
cp "$tree/.gantrywell/spec.lock" "$work/lock-before"
ls -R "$tree/.gantrywell/spec" > "$work/chain-before"
printf 'name = \n' >> "$tree/.gantrywell/spec.toml"
expect approve-rebroken 2 "$bin" approve "$tree"
cmp -s "$tree/.gantrywell/spec.lock" "$work/lock-before" || { echo "FAIL approve-rebroken: the lock was rewritten"; fail=1; }
ls -R "$tree/.gantrywell/spec" | cmp -s - "$work/chain-before" || { echo "FAIL approve-rebroken: the chain changed"; fail=1; }

# A spec written but never approved: reading its history keeps the origin
# revision, without a lock, and that is no change of the spec: the check and
# ci pass after it as the check did before.
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
for reader in "spec show" "spec log" "spec why app"; do
  name="unapproved-${reader// /-}"
  tree="$work/$name"
  make_project "$tree"
  git -C "$tree" init -q && git -C "$tree" add -A && git -C "$tree" commit -q -m first
  expect "$name-before" 0 "$bin" check "$tree"
  # shellcheck disable=SC2086  # the reader's words are meant to split
  expect "$name" 0 "$bin" $reader "$tree"
  [ -f "$tree/.gantrywell/spec/0000-origin.toml" ] || { echo "FAIL $name: no origin revision kept"; fail=1; }
  [ -e "$tree/.gantrywell/spec.lock" ] && { echo "FAIL $name: a lock was written"; fail=1; }
  expect "$name-after" 0 "$bin" check "$tree"
  grep -q 'rewrote it silently' "$work/out" && { echo "FAIL $name: reported as rewritten"; fail=1; }
  expect "$name-ci" 0 "$bin" ci "$tree"
done

# Deleting an approval that is on record (the lock committed, or a revision
# stacked) is a change of the spec, not its end: check, the commit gate and ci
# block, and the doctor's lock row is bad, with the spec loosened beside it and
# a file placed that the approved spec would not have.
git_project() {  # folder: make_project under git, approved, committed on main
  make_project "$1"
  git -C "$1" init -q -b main && git -C "$1" add -A && git -C "$1" commit -q -m first
  expect "approve $(basename "$1")" 0 "$bin" approve "$1"
  git -C "$1" add -A && git -C "$1" commit -q -m approved
}
blocked_everywhere() {  # name, project: every guard blocks on the changed spec
  expect "$1-check" 1 "$bin" check "$2"
  has "$1-check" 'The spec of record has changed since it was approved at [0-9]'
  expect "$1-commit-gate" 1 "$bin" gate "$2"
  expect "$1-ci" 1 "$bin" ci "$2"
  has "$1-ci" 'The spec of record was rewritten after its approval'
  expect "$1-doctor" 1 "$bin" --json doctor "$2"
  python3 -c 'import json, sys
rows = {c["id"]: c for c in json.load(open(sys.argv[1]))["checks"]}
sys.exit(rows["lock"]["verdict"] != "bad")' "$work/out" || { echo "FAIL $1-doctor: the lock row is not bad"; fail=1; }
}
loosen() {  # project: the spec of record emptied and a file placed outside every module
  printf '[project]\nname = "two"\n' >"$1/.gantrywell/spec.toml"
  printf 'export const x = 1;\n' >"$1/src/stray.ts"
}

tree="$work/lock-deleted"
git_project "$tree"
rm "$tree/.gantrywell/spec.lock"
loosen "$tree"
blocked_everywhere lock-deleted "$tree"
# Committed on a branch, the deletion is still seen against the base.
git -C "$tree" checkout -q -b drop && git -C "$tree" add -A && git -C "$tree" commit -q -m "lock gone"
expect lock-deleted-ci-base 1 "$bin" ci "$tree" --base main
has lock-deleted-ci-base 'The spec of record was rewritten after its approval'

tree="$work/lock-deleted-stacked"
git_project "$tree"
head=$("$bin" spec show "$tree" | sed -n '1s/^# revision [0-9]*   digest //p')
printf '\n[[module]]\nname = "docs"\npaths = ["docs/**"]\n' >>"$tree/.gantrywell/spec.toml"
expect stacked-propose 0 "$bin" spec propose --title "Docs" --why "docs have a home" --evidence "docs/ exists" \
  --based-on "$head" "$tree"
git -C "$tree" add -A && git -C "$tree" commit -q -m proposed
git -C "$tree" rm -q .gantrywell/spec.lock && git -C "$tree" commit -q -m "lock gone"
loosen "$tree"
blocked_everywhere lock-deleted-stacked "$tree"

# A shell command that leaves no lock in the lock's place: the write gate,
# after the command, says the check could not run and why.
tree="$work/lock-overwritten"
git_project "$tree"
echo 'not a lock' >"$tree/.gantrywell/spec.lock"
python3 -c 'import json, sys
print(json.dumps({"hook_event_name": "PostToolUse", "tool_name": "Bash", "session_id": "s1", "cwd": sys.argv[1],
                  "tool_input": {"command": "echo not a lock > .gantrywell/spec.lock"}}))' "$tree" >"$work/event"
"$bin" gate --hook claude "$tree" <"$work/event" >"$work/out" 2>"$work/err"
[ -s "$work/err" ] && { echo "FAIL lock-overwritten: wrote to standard error"; fail=1; }
has lock-overwritten '^{"hookSpecificOutput":{"additionalContext":"After it ran, the tree could not be checked'
has lock-overwritten 'spec.lock'
[ -e "$tree/.gantrywell/guard.jsonl" ] && { echo "FAIL lock-overwritten: logged as a pass"; fail=1; }
exit $fail
