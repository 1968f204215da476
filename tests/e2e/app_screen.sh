#!/usr/bin/env bash
# The local screen of `app` in headless Chromium (Debian's chromium driven by
# the playwright-core of the test peers): the start page and the folder tools,
# or the agent team board of a served project. Screenshots go to SHOTS.
#
#   app_screen.sh BIN PEERS FIXTURES SHOTS start|board
set -u
peers=$2
for need in "$peers/node_modules/playwright-core/package.json" /usr/bin/chromium; do
  [ -e "$need" ] || { echo "FAIL: $need is missing (scripts/setup --test installs it)"; exit 1; }
done
command -v python3 >/dev/null || { echo "FAIL: python3 is missing (scripts/setup --test installs it)"; exit 1; }
exec node "$(dirname "$0")/app_screen.mjs" "$@"
