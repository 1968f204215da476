#!/usr/bin/env bash
# decide on the working tree of a committed project: what a new untracked
# folder holds counts, file by file, under git's default untracked setting (a
# first migration interrupts, a manifest in a new package adds dependencies),
# and the interruption is remembered for the next decision.
set -u
bin=$1
. "$(dirname "$0")/steps.sh"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com

verdict() {  # name, action, cause, fired features (space separated), added identities: the last --json output
  python3 - "$work/out" "$@" <<'PY' || fail=1
import json, sys
out, name, action, cause, fired, added = sys.argv[1:]
data = json.load(open(out))["data"]
got = (data["action"], data["cause"] or "", " ".join(f["feature"] for f in data["fired"]),
       " ".join(a for f in data["fired"] for a in f.get("added", [])))
if got != (action, cause, fired, added):
    print(f"FAIL {name}: got {got}, want {(action, cause, fired, added)}")
    sys.exit(1)
PY
}

# Each row: name, files to add (path=text, in new untracked folders), then the
# action, cause, fired features and added identities that decide answers.
while IFS='|' read -r name files action cause fired added; do
  p="$work/$name"
  mkdir -p "$p/src"
  printf 'export const a = 1;\n' >"$p/src/a.ts"
  git -C "$p" init -q && git -C "$p" add -A && git -C "$p" commit -q -m first
  for f in $files; do
    mkdir -p "$(dirname "$p/${f%%=*}")"
    printf '%s\n' "${f#*=}" >"$p/${f%%=*}"
  done
  expect "$name" 0 "$bin" --json decide "$p"
  verdict "$name" "$action" "$cause" "$fired" "$added"
done <<'ROWS'
migration|db/migrations/0001_init.sql=CREATE|interrupt|migration|migration schema|
deep-migration|services/billing/db/migrations/0001_init.sql=CREATE|interrupt|migration|migration schema billing|
manifest|tools/lint/package.json={"dependencies":{"left-pad":"1.3.0"}}|interrupt|dependency|dependency|dependencies/left-pad
notes|docs/notes/today.md=words|silent|||
ROWS

# The interruption was recorded: the same change asked again is already said.
p="$work/migration"
expect migration-again 0 "$bin" --json decide "$p"
verdict migration-again notify migration "migration schema" ""
exit $fail
