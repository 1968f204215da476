#!/usr/bin/env bash
# Assembles real code trees for benchmarks and corpus runs under one folder
# (default /tmp/gw-corpora): Debian's Python, Django and Rust crates, and the
# TypeScript sources of a few npm packages. Idempotent; prints the tree paths.
set -euo pipefail
dest=${1:-/tmp/gw-corpora}
mkdir -p "$dest"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
want=(python3-django librust-regex-dev librust-syn-dev librust-tokio-dev)
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ! -d "$dest/npm/node_modules/rxjs" ]; then
  mkdir -p "$dest/npm"
  (cd "$dest/npm" && npm init -y >/dev/null &&
    npm install --ignore-scripts --no-audit --no-fund effect@4.2.1 rxjs@7.8.2 zod@4.6.7 tldraw@5.1.1 \
      dependency-cruiser >/dev/null 2>&1)
fi
# Plain copies, so each tree is a repository of its own (no node_modules around it).
copy() {  # name, source
  if [ ! -d "$dest/$1" ]; then
    mkdir -p "$dest/$1"
    cp -r "$2/." "$dest/$1/"
  fi
  echo "$dest/$1"
}
copy python-stdlib /usr/lib/python3.11
copy django /usr/lib/python3/dist-packages/django
copy rust-crates /usr/share/cargo/registry
copy js-npm /usr/lib/node_modules/npm
copy ts-effect "$dest/npm/node_modules/effect/src"
copy ts-rxjs "$dest/npm/node_modules/rxjs/src"
copy ts-zod "$dest/npm/node_modules/zod/src"
# Benchmarks that need every tree look for this mark before they start.
touch "$dest/.done"
