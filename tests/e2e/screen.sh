#!/usr/bin/env bash
# The report file of real trees in headless Chromium (Debian's chromium driven
# by the playwright-core of the test peers): the shop fixture, the rxjs sources
# of the test peers under their spec, a folder without a spec, and a hostile
# tree whose names, notes, README and project sheet carry markup, placeholder
# texts and remote addresses.
#
#   screen.sh BIN PEERS FIXTURES SHOTS
set -u
bin=$1
peers=$2
fixtures=$3
shots=$4
. "$(dirname "$0")/steps.sh"
export GANTRYWELL_LANG=en
for need in "$peers/node_modules/playwright-core/package.json" "$peers/node_modules/rxjs/src/index.ts" /usr/bin/chromium; do
  [ -e "$need" ] || { echo "FAIL: $need is missing (scripts/setup --test installs it)"; exit 1; }
done

cp -r "$fixtures/check-shop" "$work/shop"
cp -r "$peers/node_modules/rxjs/src" "$work/rxjs"
mkdir -p "$work/rxjs/.gantrywell"
cp "$fixtures/rxjs-spec.toml" "$work/rxjs/.gantrywell/spec.toml"
mkdir -p "$work/blank/src"
printf 'export const a = 1;\n' > "$work/blank/src/a.ts"

# The hostile tree: the shop, with names and texts that would run or fetch if
# they were put into the page as markup.
h=$work/hostile
cp -r "$fixtures/check-shop" "$h"
# A free port for the trap that counts what reaches it.
trap_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
remote="http://127.0.0.1:$trap_port"
payload="<img src=x onerror=\"window.__pwned=1;fetch('$remote/img')\">"
put() {  # file, text
  mkdir -p "$(dirname "$1")"
  printf '%s' "$2" >"$1"
}
put "$h/src/app/x</script><script>window.__pwned=1</script>.ts" "import { Order } from '../../domain/order';
export const bad = Order;
"
put "$h/src/domain/q</style>__GANTRYWELL_DATA__.ts" 'export const p = 1;
'
put "$h/src/shared/<img src=x onerror=window.__pwned=1>.ts" "import { format } from './format';
export const f = format;
"
printf '# %s /*__GANTRYWELL_CSS__*/ headline\n\nWhat it is.\n' "$payload" > "$h/README.md"
now=$(date -u +%Y-%m-%dT%H:%M:%SZ)
printf '{"at":"%s","when":"before","answer":"deny","tool":"Write","path":"src/</script><script>window.__pwned=1</script>","why":"%s __GANTRYWELL_DATA__ /*__GANTRYWELL_CSS__*/","lines":["</style><style>body{background:url(%s/line)}"]}\n' \
  "$now" "${payload//\"/\\\"}" "$remote" > "$h/.gantrywell/guard.jsonl"
cat > "$h/.gantrywell/theme.css" <<CSS
:root { --acid: #7cf; }
body { background-image: url($remote/background.png); }
@font-face { font-family: x; src: url("$remote/font.woff2"); }
.hero { font-family: x; }
</style><script>window.__pwned = 1; fetch('$remote/script');</script><style>
/*__GANTRYWELL_CSS__*/ __GANTRYWELL_DATA__
CSS

for t in shop rxjs blank hostile; do
  expect "report-$t" 0 "$bin" report "$work/$t" --out "$work/$t.html"
done
grep -c '</script>' "$work/hostile.html" | grep -qx 1 || { echo "FAIL hostile: more than one closing script tag"; fail=1; }
grep -c '</style>' "$work/hostile.html" | grep -qx 1 || { echo "FAIL hostile: more than one closing style tag"; fail=1; }

node "$(dirname "$0")/screen_report.mjs" "$peers" "$shots" "$trap_port" \
  "shop=$work/shop.html" "rxjs=$work/rxjs.html" "blank=$work/blank.html:first-run" "hostile=$work/hostile.html:hostile" || fail=1
exit $fail
