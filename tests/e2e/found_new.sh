#!/usr/bin/env bash
# found and new of the real binary: the brief against golden texts (English,
# Japanese) and as JSON; a design laid, refused with every problem, or refused
# as unsafe; every template laid out by new with each extension, then fit,
# check and the spec log as a person would run them next; place over the result.
#
#   found_new.sh BIN FIXTURE_WRITER GOLDEN_DIR
set -u
bin=$1
writer=$2
golden=$3
. "$(dirname "$0")/steps.sh"

expect brief 0 "$bin" found "an online shop" "$work"
same brief "$golden/brief.en.golden"
expect brief-ja 0 "$bin" --lang ja found "ネットショップ" "$work"
same brief-ja "$golden/brief.ja.golden"
expect brief-json 0 "$bin" --json found "" "$work"
python3 - "$work/out" <<'PY' || fail=1
import json, sys
raw = open(sys.argv[1]).read()
brief = json.loads(raw)
assert list(brief) == ["intent", "templates", "text"], list(brief)
assert brief["intent"] == ""
assert [t["id"] for t in brief["templates"]] == ["feature-sliced", "bulletproof-react", "nx-workspace", "clean"]
assert list(brief["templates"][0]) == ["id", "name", "origin", "summary", "roles"]
assert raw.startswith('{\n  "intent": ""'), raw[:40]
PY

empty_after() {  # name, folder: nothing was written
  [ -z "$(ls -A "$2")" ] || { echo "FAIL $1: files were written"; ls -A "$2"; fail=1; }
}

only_origin() {  # name, project: the spec log shows the origin alone
  expect "$1 spec log" 0 "$bin" spec log "$2"
  local n
  n=$(grep -c '^revision ' "$work/out")
  [ "$n" = 1 ] || { echo "FAIL $1: $n revisions in the log"; cat "$work/out"; fail=1; }
}

design() {  # file, template, src, parts as name=does...
  local file=$1 template=$2 src=$3 p
  shift 3
  printf 'template = "%s"\nwhy = "screens by feature"\nsrc = "%s"\n' "$template" "$src" >"$file"
  for p in "$@"; do printf '\n[[part]]\nname = "%s"\ndoes = "%s"\n' "${p%%=*}" "${p#*=}" >>"$file"; done
}

# A design that passes: eight slice modules, a clean check, one origin.
p="$work/shop"
mkdir -p "$p"
design "$work/good.toml" feature-sliced src "billing=takes the money" "cart=holds what is chosen"
expect found-design 0 "$bin" found "an online shop" --design "$work/good.toml" --json "$p"
has found-design '"shop" is up.'
has found-design '^10 places created / 10 entry files$'
n=$(grep -c '^\[\[module\]\]' "$p/.gantrywell/spec.toml")
[ "$n" = 14 ] || { echo "FAIL found-design: $n modules, want 6 layers and 8 slices"; fail=1; }
grep -q '^intent = "an online shop"$' "$p/.gantrywell/spec.toml" || { echo "FAIL found-design: no intent"; fail=1; }
expect found-check 0 "$bin" check "$p"
only_origin found "$p"
expect place 0 "$bin" place SCREEN billing "$p"
has place '^Put it in    src/pages/billing/ui/$'
expect place-blanks 0 "$bin" place " Screen " billing "$p"
has place-blanks '^## Where to make a screen (feature-sliced)$'
expect place-de 0 "$bin" --lang de place bildschirm konto "$p"
has place-de 'src/pages/konto/ui/'
expect place-unknown 2 "$bin" place modal x "$p"
grep -q 'screen / action / business data / network / part / tool' "$work/err" || { echo "FAIL place-unknown"; cat "$work/err"; fail=1; }
expect place-climbing 2 "$bin" place screen ../../etc "$p"

# A reason that tries to add a table stays inside its comment.
p="$work/why"
mkdir -p "$p"
printf 'template = "clean"\nwhy = "fine\\n[policy]\\nmin_coverage = 0"\n[[part]]\nname = "billing"\ndoes = "x"\n[[part]]\nname = "cart"\ndoes = "y"\n' >"$work/why.toml"
expect found-why 0 "$bin" found "an online shop" --design "$work/why.toml" "$p"
expect found-why-show 0 "$bin" spec show "$p"
grep -q '^min_coverage = 0.9$' "$p/.gantrywell/spec.toml" || { echo "FAIL found-why: policy changed"; fail=1; }
n=$(grep -c '^\[policy\]' "$p/.gantrywell/spec.toml")
[ "$n" -le 1 ] || { echo "FAIL found-why: a second policy table"; fail=1; }

# Designs that are refused: every problem printed, status 1, nothing written.
refused() {  # name, intent, design text, problems expected (count)
  local q="$work/refused-$1"
  mkdir -p "$q"
  printf '%b' "$3" >"$work/$1.toml"
  expect "refused $1" 1 "$bin" found "$2" --design "$work/$1.toml" "$q"
  has "refused $1" '^This design cannot be accepted.$'
  local n
  n=$(grep -c '^  ' "$work/out")
  [ "$n" = "$4" ] || { echo "FAIL refused $1: $n problems, want $4"; cat "$work/out"; fail=1; }
  empty_after "refused $1" "$q"
}
refused four "" 'template = ""\n' 4
refused one-part "a shop" 'template = "clean"\n[[part]]\nname = "billing"\n' 3
refused duplicates "a shop" 'template = "clean"\nwhy = "w"\n[[part]]\nname = "Billing"\ndoes = "x"\n[[part]]\nname = " Billing "\ndoes = "x"\n' 1
refused junk "a shop" 'template = "clean"\nwhy = "w"\n[[part]]\nname = "utils"\ndoes = "x"\n[[part]]\nname = "その他"\ndoes = "x"\n[[part]]\nname = "Sonstiges"\ndoes = "x"\n[[part]]\nname = "기타"\ndoes = "x"\n' 4
refused folders "a shop" 'template = "clean"\nwhy = "w"\n[[part]]\nname = "con"\ndoes = "x"\n[[part]]\nname = "com1.ts"\ndoes = "x"\n[[part]]\nname = "a/b"\ndoes = "x"\n[[part]]\nname = "name."\ndoes = "x"\n' 4

# Designs that are unsafe or unreadable: an error, status 2, nothing written.
unsafe() {  # name, design text
  local q="$work/unsafe-$1"
  mkdir -p "$q"
  printf '%b' "$2" >"$work/$1.toml"
  expect "unsafe $1" 2 "$bin" found "a shop" --design "$work/$1.toml" "$q"
  grep -q '^Error: ' "$work/err" || { echo "FAIL unsafe $1: no error line"; cat "$work/err"; fail=1; }
  empty_after "unsafe $1" "$q"
}
parts='\n[[part]]\nname = "billing"\ndoes = "x"\n[[part]]\nname = "cart"\ndoes = "y"\n'
unsafe absolute "template = \"clean\"\nwhy = \"w\"\nsrc = \"/tmp\"$parts"
unsafe climbing "template = \"clean\"\nwhy = \"w\"\nsrc = \"src/../../..\"$parts"
unsafe extension "template = \"clean\"\nwhy = \"w\"\next = \"ts/../../x\"$parts"
unsafe same-folder 'template = "clean"\nwhy = "w"\n[[part]]\nname = "sign in"\ndoes = "x"\n[[part]]\nname = "sign-in"\ndoes = "y"\n'
unsafe nameless-table 'template = "clean"\n[[part]]\ndoes = "x"\n'
unsafe not-toml 'template = \n'
expect missing-design 2 "$bin" found "a shop" --design "$work/none.toml" "$work"

# A chain whose spec file was removed keeps its revisions; the design is stacked.
p="$work/chain"
"$writer" "$p" >/dev/null || { echo "FAIL chain fixture"; fail=1; }
rm -f "$p/.gantrywell/spec.toml"
before=$(ls "$p/.gantrywell/spec" | wc -l)
expect found-chain 0 "$bin" found "an online shop" --design "$work/good.toml" "$p"
after=$(ls "$p/.gantrywell/spec" | wc -l)
[ "$after" = $((before + 1)) ] || { echo "FAIL found-chain: $before revisions, then $after"; fail=1; }
expect found-chain-check 0 "$bin" check "$p"

# new for every template and extension in an empty folder.
for t in feature-sliced bulletproof-react nx-workspace clean; do
  for ext in ts tsx rs py; do
    p="$work/new-$t-$ext"
    mkdir -p "$p"
    expect "new $t $ext" 0 "$bin" new shop --template "$t" --can billing --can "sign in" --ext "$ext" --json "$p"
    python3 - "$work/out" "$ext" <<'PY' || { echo "FAIL new $t $ext: layout"; fail=1; }
import json, sys
raw = open(sys.argv[1]).read()
layout = json.loads(raw)
assert list(layout) == ["spec", "dirs", "entries", "regions", "max_parallel", "parts"], list(layout)
assert len(layout["dirs"]) == len(layout["entries"]) > 0
assert all(e.split("/")[-1].endswith(sys.argv[2]) for e in layout["entries"]), layout["entries"]
assert any(p == ["sign in", p[1]] and p[1].endswith("/sign-in") for p in layout["parts"]), layout["parts"]
PY
    expect "fit $t $ext" 0 "$bin" --json fit "$p"
    python3 - "$work/out" "$t" <<'PY' || { echo "FAIL fit $t $ext"; cat "$work/out" | head -20; fail=1; }
import json, sys
fits = json.load(open(sys.argv[1]))
assert fits[0]["template"] == sys.argv[2] and fits[0]["ratio"] == 1.0, fits[0]
PY
    expect "check $t $ext" 0 "$bin" check "$p"
    only_origin "new $t $ext" "$p"
  done
done
p="$work/new-clean-ts"
expect new-report 2 "$bin" new shop --template clean --can billing "$p"
grep -q 'A spec already exists here' "$work/err" || { echo "FAIL new-again"; cat "$work/err"; fail=1; }
p="$work/new-report"
mkdir -p "$p"
expect new-report 0 "$bin" new shop --template clean --can billing --can cart "$p"
has new-report '^"shop" is up.$'
has new-report '^6 places created / 6 entry files$'

exit $fail
