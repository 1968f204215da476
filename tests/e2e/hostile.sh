#!/usr/bin/env bash
# Hostile repositories, as an attacker would make them: each run ends in time
# with its status and message, reads and writes nothing outside the project,
# never prints what a planted link points at, and analyses the rest as before.
#   hostile.sh <gantrywell> <part>: part is toml, json, fifo, linked, leak,
#   size, manifests, memory, ignore or links.
set -u
bin=$1
part=$2
. "$(dirname "$0")/steps.sh"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
marker="MARKER-5eb1-$$-SECRET"

says() {  # name, text: the last command's standard error holds the text
  grep -qF -- "$2" "$work/err" || { echo "FAIL $1: no '$2' in the error:"; head -c 2000 "$work/err"; fail=1; }
}
quiet_about() {  # name, text: neither output of the last command holds the text
  if grep -qF -- "$2" "$work/out" "$work/err"; then echo "FAIL $1: '$2' was printed"; fail=1; fi
}
small_err() {  # name, bytes: standard error of the last command is below the size
  [ "$(wc -c <"$work/err")" -lt "$2" ] || { echo "FAIL $1: $(wc -c <"$work/err") bytes on standard error"; fail=1; }
}
project() {  # folder: app_and_lib with its spec, committed
  app_and_lib "$1"
  printf '%s' "$app_and_lib_spec" >"$1/.gantrywell/spec.toml"
  git -C "$1" init -q && git -C "$1" add -A && git -C "$1" commit -q -m first
}
deep() {  # levels: one dotted key that deep
  python3 -c 'import sys; n = int(sys.argv[1]); print("a" + ".a" * (n - 1) + " = 1")' "$1"
}

case $part in
toml)
  # A key 50,000 levels deep overflowed the parser's stack: each reader of a
  # project file refuses it by name; a manifest is skipped like a broken one.
  deep 50000 >"$work/deep.toml"
  for file in spec.toml baseline.toml spec.lock spec/0000-origin.toml decisions/0001-deep.md; do
    tree="$work/toml-${file//\//-}"
    project "$tree"
    "$bin" approve "$tree" >/dev/null 2>&1
    mkdir -p "$(dirname "$tree/.gantrywell/$file")"
    case $file in
      *.md) { printf -- '---\n'; cat "$work/deep.toml"; printf -- '---\n# Deep\n'; } >"$tree/.gantrywell/$file" ;;
      *) cp "$work/deep.toml" "$tree/.gantrywell/$file" ;;
    esac
    expect "toml-$file" 2 timeout 60 "$bin" check "$tree"
    # A decision document is named as its folder's errors name it: by file name.
    case $file in *.md) says "toml-$file" "$(basename "$file"): TOML parse error" ;; *) says "toml-$file" "$tree/.gantrywell/$file" ;; esac
    says "toml-$file" "nested deeper than 256 levels of keys, tables and arrays"
    small_err "toml-$file" 4000
  done
  tree="$work/manifests"
  project "$tree"
  cp "$work/deep.toml" "$tree/Cargo.toml"
  cp "$work/deep.toml" "$tree/pyproject.toml"
  expect toml-manifests 0 timeout 60 "$bin" scan "$tree"
  has toml-manifests "2 files / 1 links"
  # decide reads the changed manifests for new dependencies: the same texts
  # add nothing there, and the process lives (a served decide too).
  expect toml-decide 0 timeout 60 "$bin" decide "$tree"
  expect toml-decide-json 0 timeout 60 "$bin" --json decide "$tree"
  has toml-decide-json '"ok": true'
  ;;
json)
  # Project JSON past a bound costs seconds and hundreds of megabytes to
  # parse: a package.json three million levels deep, a tsconfig.json 259
  # deep and a package.json of 16 MiB and one byte are passed over as broken
  # files, each named in one warning line; files at the bounds are read.
  tree="$work/json"
  project "$tree"
  python3 - "$tree" <<'EOF'
import os, sys
def write(rel, text):
    path = os.path.join(sys.argv[1], rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "w").write(text)
def pad(text, size):  # text ends in '}': blanks before it up to the size
    return text[:-1] + " " * (size - len(text)) + "}"
write("package.json", "[" * 3000000)
write("tsconfig.json", '{"compilerOptions": {"paths": ' + "[" * 257 + "]" * 257 + "}}")
write("packages/big/package.json", pad('{"name": "big"}', 16 * 1048576 + 1))
write("packages/edge/package.json", pad('{"name": "edge", "x": ' + "[" * 255 + "]" * 255 + "}", 16 * 1048576))
EOF
  for command in scan "--json scan" check behavior; do
    name="json-${command//[- ]/}"
    expect "$name" 0 timeout 60 "$bin" $command "$tree"
    says "$name" "Warning: tsconfig.json nests deeper than 256 levels and was not read"
    says "$name" "Warning: package.json nests deeper than 256 levels and was not read"
    says "$name" "Warning: packages/big/package.json is larger than 16 MiB and was not read"
    [ "$(wc -l <"$work/err")" = 3 ] || { echo "FAIL $name: want three warning lines"; cat "$work/err"; fail=1; }
  done
  expect json-scan-figures 0 timeout 60 "$bin" scan "$tree"
  has json-scan-figures "2 files / 1 links"
  # decide compares the package and composer JSON of the change: past a bound
  # they add nothing and are named; at the bound they are read.
  tree="$work/json-decide"
  project "$tree"
  python3 - "$tree" <<'EOF'
import os, sys
def write(rel, text):
    open(os.path.join(sys.argv[1], rel), "w").write(text)
write("package.json", '{"dependencies": {"left-pad": "1"}, "x": ' + "[" * 3000000 + "}")
write("composer.json", '{"require": {"monolog/monolog": "3"}, "x": "' + "x" * (16 * 1048576) + '"}')
EOF
  for command in decide "--json decide"; do
    name="json-${command//[- ]/}"
    expect "$name" 0 timeout 60 "$bin" $command "$tree"
    says "$name" "Warning: package.json nests deeper than 256 levels and was not read"
    says "$name" "Warning: composer.json is larger than 16 MiB and was not read"
    quiet_about "$name" "left-pad"
    quiet_about "$name" "monolog"
  done
  printf '{"dependencies": {"left-pad": "1"}, "x": %s1%s}' "$(printf '[%.0s' $(seq 255))" "$(printf ']%.0s' $(seq 255))" >"$tree/package.json"
  rm "$tree/composer.json"
  expect json-decide-edge 0 timeout 60 "$bin" --json decide "$tree"
  has json-decide-edge "dependencies/left-pad"
  [ -s "$work/err" ] && { echo "FAIL json-decide-edge: a warning"; cat "$work/err"; fail=1; }
  ;;
fifo)
  # A FIFO where git reads ignore or attribute rules kept the status waiting
  # forever: the comparison with the last commit is skipped with one warning.
  for file in .gitattributes src/.gitignore .git/info/exclude; do
    tree="$work/fifo-${file//\//-}"
    project "$tree"
    mkdir -p "$(dirname "$tree/$file")"
    rm -f "$tree/$file"
    mkfifo "$tree/$file"
    printf 'export const a2 = 2;\n' >>"$tree/src/app/a.ts"
    for command in check behavior; do
      expect "fifo-$file-$command" 0 timeout 60 "$bin" $command "$tree"
      says "fifo-$file-$command" "$tree/$file is not a regular file"
      [ "$(wc -l <"$work/err")" = 1 ] || { echo "FAIL fifo-$file-$command: want one warning line"; cat "$work/err"; fail=1; }
    done
    expect "fifo-$file-scan" 0 timeout 60 "$bin" scan "$tree"
    has "fifo-$file-scan" "2 files / 1 links"
  done
  ;;
linked)
  # A linked data folder: every writing command refuses it by name before its
  # first write, and leaves the link's target and the project as they were.
  # The target holds the project's own files, or nothing at all (where the
  # founding commands would make a spec and its ignore list).
  printf 'template = "clean"\nwhy = "by layer"\n[[part]]\nname = "billing"\ndoes = "takes the money"\n[[part]]\nname = "cart"\ndoes = "holds the order"\n' >"$work/design.toml"
  founding=("adopt clean" init "new shop --template clean --can billing --can cart" "found shop --design $work/design.toml")
  snapshot() {  # folder: every name below it (links not followed) and every file's digest
    (cd "$1" && find . -path ./.git -prune -o -print | sort && find . -path ./.git -prune -o -type f -exec md5sum {} + | sort)
  }
  n=0
  for target in kept empty; do
    commands=("${founding[@]}")
    [ "$target" = kept ] && commands+=(approve accept "spec accept --why x")
    for command in "${commands[@]}"; do
      n=$((n + 1))
      tree="$work/linked-$n"
      project "$tree"
      if [ "$target" = kept ]; then mv "$tree/.gantrywell" "$work/target-$n"; else rm -rf "$tree/.gantrywell"; mkdir "$work/target-$n"; fi
      mkdir -p "$tree/config"
      ln -s "$work/target-$n" "$tree/.gantrywell"
      snapshot "$work/target-$n" >"$work/before-target"
      snapshot "$tree" >"$work/before-tree"
      name="linked-$target-${command%% *}"
      # shellcheck disable=SC2086  # the command's words are meant to split
      expect "$name" 2 timeout 60 "$bin" $command "$tree"
      says "$name" "$tree/.gantrywell: a symbolic link; nothing is written through it"
      snapshot "$work/target-$n" >"$work/after-target"
      snapshot "$tree" >"$work/after-tree"
      cmp -s "$work/before-target" "$work/after-target" ||
        { echo "FAIL $name: the target changed"; diff "$work/before-target" "$work/after-target"; fail=1; }
      cmp -s "$work/before-tree" "$work/after-tree" ||
        { echo "FAIL $name: the project changed"; diff "$work/before-tree" "$work/after-tree"; fail=1; }
    done
  done
  ;;
leak)
  # Project files linked to a secret: an error that names the file, and not a
  # byte of the secret.
  printf 'machine example.com login me password %s\n' "$marker" >"$work/netrc"
  for file in spec.toml baseline.toml spec.lock spec/0001-leak.toml; do
    for target in "$work/netrc" /proc/self/environ; do
      tree="$work/leak-${file//\//-}-$(basename "$target")"
      project "$tree"
      "$bin" approve "$tree" >/dev/null 2>&1
      mkdir -p "$(dirname "$tree/.gantrywell/$file")"
      rm -f "$tree/.gantrywell/$file"
      ln -s "$target" "$tree/.gantrywell/$file"
      expect "leak-$file-$target" 2 env GW_LEAK_MARKER="$marker" timeout 60 "$bin" check "$tree"
      says "leak-$file-$target" "$tree/.gantrywell/$file: a link to a file outside the project; not read"
      quiet_about "leak-$file-$target" "$marker"
    done
  done
  # A link that stays inside the project is read as before.
  tree="$work/inside"
  project "$tree"
  mv "$tree/.gantrywell/spec.toml" "$tree/design.toml"
  ln -s ../design.toml "$tree/.gantrywell/spec.toml"
  expect leak-inside 0 timeout 60 "$bin" check "$tree"
  ;;
size)
  # A 1 GiB revision file is refused unread; a long broken line is quoted only
  # around its error.
  tree="$work/big-revision"
  project "$tree"
  "$bin" approve "$tree" >/dev/null 2>&1
  mkdir -p "$tree/.gantrywell/spec"
  truncate -s 1G "$tree/.gantrywell/spec/0001-big.toml"
  /usr/bin/time -o "$work/time" -f '%M' timeout 60 "$bin" check "$tree" >"$work/out" 2>"$work/err"
  [ $? = 2 ] || { echo "FAIL big-revision: want status 2"; fail=1; }
  says big-revision "$tree/.gantrywell/spec/0001-big.toml: larger than 64 MiB; not read"
  small_err big-revision 1000
  [ "$(tail -1 "$work/time")" -lt 200000 ] || { echo "FAIL big-revision: $(tail -1 "$work/time") KiB"; fail=1; }
  tree="$work/long-line"
  project "$tree"
  python3 -c 'print("[project]\nname = \"x\"\nintent = " + "\"y\" " * 2000000)' >"$tree/.gantrywell/spec.toml"
  expect long-line 2 timeout 60 "$bin" check "$tree"
  says long-line "$tree/.gantrywell/spec.toml"
  says long-line "…"
  small_err long-line 1500
  ;;
manifests)
  # Manifests of 16 MiB and one byte: decide reads neither side of a changed
  # one, the working file nor the committed blob, and scan passes over a
  # Cargo.toml; each is named once, and the run peaks where the same run on a
  # small file does (a whole read would cost 16 MiB more). The same for
  # changed source files, and for an ignore file, which is read up to its
  # bound. A requirement line too long to name a package adds nothing and is
  # never printed.
  big=$((16 * 1048576 + 1))
  peak() {  # name, command...: runs it, the peak in KiB in $kib, output in $work/out and $work/err
    local name=$1
    shift
    /usr/bin/time -o "$work/time" -f '%M' timeout 60 "$@" >"$work/out" 2>"$work/err"
    kib=$(tail -1 "$work/time")
  }
  within() {  # name, control KiB: the last peak is at most 8 MiB above the control
    [ "$kib" -lt $(($2 + 8192)) ] || { echo "FAIL $1: peak $kib KiB, a small file's run $2 KiB"; fail=1; }
  }
  fill() {  # file, bytes, head: the head, then 'x' up to the size
    python3 -c 'import sys; h = sys.argv[3]; open(sys.argv[1], "w").write(h + "x" * (int(sys.argv[2]) - len(h)))' "$@"
  }
  for manifest in package.json requirements.txt; do
    case $manifest in
      package.json) small='{"dependencies": {"left-pad": "1"}}' head='{"dependencies": {"left-pad": "1"}, "x": "' ;;
      *) small='left-pad' head='left-pad' ;;
    esac
    for side in working committed; do
      name="$manifest-$side"
      control="$work/$name-small"
      tree="$work/$name"
      for t in "$control" "$tree"; do
        project "$t"
        if [ "$side" = committed ]; then
          if [ "$t" = "$tree" ]; then fill "$t/$manifest" $big "$head"; else printf '%s' "$small" >"$t/$manifest"; fi
          git -C "$t" add -A && git -C "$t" commit -q -m manifest
        fi
        printf '%s' "$small" >"$t/$manifest"
      done
      [ "$side" = working ] && fill "$tree/$manifest" $big "$head"
      peak "$name-control" "$bin" decide "$control"
      control_kib=$kib
      peak "$name" "$bin" decide "$tree"
      says "$name" "Warning: $manifest is larger than 16 MiB and was not read"
      [ "$(grep -c 'larger than 16 MiB' "$work/err")" = 1 ] || { echo "FAIL $name: want one warning"; cat "$work/err"; fail=1; }
      small_err "$name" 1000
      within "$name" "$control_kib"
    done
  done
  # Changed source files of 16 MiB and one byte: decide reads neither the
  # working file nor the committed blob (its size comes from the object's
  # header), passes the file over as scan does, and names it once; so does
  # behavior.
  for side in working committed; do
    name="source-$side"
    control="$work/$name-small"
    tree="$work/$name"
    for t in "$control" "$tree"; do
      project "$t"
      if [ "$side" = committed ]; then
        if [ "$t" = "$tree" ]; then fill "$t/src/gen.ts" $big 'export const gen = 1;
// '; else printf 'export const gen = 1;\n' >"$t/src/gen.ts"; fi
        git -C "$t" add -A && git -C "$t" commit -q -m generated
      fi
      printf 'export const gen = 2;\n' >"$t/src/gen.ts"
    done
    [ "$side" = working ] && fill "$tree/src/gen.ts" $big 'export const gen = 1;
// '
    peak "$name-control" "$bin" decide "$control"
    control_kib=$kib
    peak "$name" "$bin" decide "$tree"
    says "$name" "Warning: 1 changed source file is larger than 16 MiB before or after the change and was passed over unread"
    says "$name" ": src/gen.ts"
    [ "$(wc -l <"$work/err")" = 1 ] || { echo "FAIL $name: want one warning line"; cat "$work/err"; fail=1; }
    within "$name" "$control_kib"
    expect "$name-json" 0 timeout 60 "$bin" --json decide "$tree"
    says "$name-json" ": src/gen.ts"
    # behavior, which tells what changed inside the changed files, says that
    # it never looked inside this one.
    for json in "" --json; do
      expect "$name-behavior$json" 0 timeout 60 "$bin" $json behavior "$tree"
      says "$name-behavior$json" "and was passed over unread (a generated file, most likely); what changed in it is not weighed: src/gen.ts"
    done
  done
  # A .gitignore of 64 MiB: scan reads its first 16 MiB, where a pattern
  # ignores gone.ts; the line cut there would ignore kept.ts and is dropped;
  # the pattern past the cut does not count, so after.ts is scanned. One
  # warning names the file, and the run holds no more than those 16 MiB.
  tree="$work/ignore-file"
  project "$tree"
  for f in kept after gone; do printf 'export const %s = 1;\n' "$f" >"$tree/src/lib/$f.ts"; done
  printf 'src/lib/gone.ts\n' >"$tree/.gitignore"
  peak ignore-file-control "$bin" scan "$tree"
  has ignore-file-control "4 files / 1 links"
  control_kib=$kib
  python3 - "$tree/.gitignore" <<'PY'
import sys
limit = 16 << 20
head, cut = b"src/lib/gone.ts\n", b"src/lib/kept.ts"
body = head + b"#" * (limit - len(head) - len(cut) - 1) + b"\n" + cut + b"-and-more\nsrc/lib/after.ts\n"
open(sys.argv[1], "wb").write(body + b"#" * (64 * 1048576 - len(body) - 1) + b"\n")
PY
  peak ignore-file "$bin" scan "$tree"
  has ignore-file "4 files / 1 links"
  says ignore-file "Warning: .gitignore is larger than 16 MiB; only its first 16 MiB were read (the line cut there dropped)"
  [ "$(wc -l <"$work/err")" = 1 ] || { echo "FAIL ignore-file: want one warning line"; cat "$work/err"; fail=1; }
  [ "$kib" -lt $((control_kib + 16384 + 8192)) ] ||
    { echo "FAIL ignore-file: peak $kib KiB, a small file's run $control_kib KiB"; fail=1; }
  tree="$work/cargo"
  project "$tree"
  printf '[package]\nname = "app"\n' >"$tree/Cargo.toml"
  peak cargo-control "$bin" scan "$tree"
  control_kib=$kib
  fill "$tree/Cargo.toml" $big '[package]
name = "app"
# '
  peak cargo "$bin" scan "$tree"
  has cargo "2 files / 1 links"
  says cargo "Warning: Cargo.toml is larger than 16 MiB and was not read"
  [ "$(wc -l <"$work/err")" = 1 ] || { echo "FAIL cargo: want one warning line"; cat "$work/err"; fail=1; }
  within cargo "$control_kib"
  tree="$work/long-name"
  project "$tree"
  python3 -c 'import sys; open(sys.argv[1], "w").write("y" * 4096 + "\nflask\n")' "$tree/requirements.txt"
  expect long-name 0 timeout 60 "$bin" --json decide "$tree"
  python3 -c 'import json, sys
added = [a for f in json.load(open(sys.argv[1]))["data"]["fired"] for a in f.get("added", [])]
sys.exit(added != ["flask"])' "$work/out" || { echo "FAIL long-name: $(head -c 300 "$work/out")"; fail=1; }
  quiet_about long-name "yyyyyyyy"
  ;;
memory)
  # A 100 MB generated bundle beside ordinary sources: not parsed, named once,
  # and the rest analysed as before, in bounded memory.
  tree="$work/bundle"
  project "$tree"
  expect bundle-before 0 "$bin" scan "$tree"
  mkdir -p "$tree/gen"
  python3 -c '
import sys
line = "export const v%09d = { a: %9d, b: \"%09d\", c: [1, 2] };\n"
with open(sys.argv[1], "w") as f:
    f.writelines(line % (i, i, i) for i in range(100 * 1048576 // 64))' "$tree/gen/bundle.ts"
  /usr/bin/time -o "$work/time" -f '%M' timeout 120 "$bin" scan "$tree" >"$work/out" 2>"$work/err"
  [ $? = 0 ] || { echo "FAIL bundle: want status 0"; cat "$work/err"; fail=1; }
  has bundle "3 files / 1 links"
  says bundle "Warning: 1 source file larger than 16 MiB was not parsed"
  says bundle "gen/bundle.ts"
  [ "$(wc -l <"$work/err")" = 1 ] || { echo "FAIL bundle: want one warning line"; cat "$work/err"; fail=1; }
  kib=$(tail -1 "$work/time")
  [ "$kib" -lt 1048576 ] || { echo "FAIL bundle: peak memory $kib KiB"; fail=1; }
  ;;
ignore)
  # Ignore lines whose stars git's own matcher tries in every split.
  tree="$work/stars"
  project "$tree"
  name=$(printf 'a%.0s' $(seq 1 40))
  mkdir -p "$tree/src/$name" "$tree/src/${name}b"
  printf 'export const k = 1;\n' >"$tree/src/$name/kept.ts"
  printf 'export const g = 1;\n' >"$tree/src/${name}b/gone.ts"
  printf '*a*a*a*a*a*a*a*a*a*a*a*a*a*ab\nsrc/**/*a*a*a*a*a*a*a*a*a*a*a*a*a*a*ax\n' >"$tree/.gitignore"
  expect stars 0 timeout 60 "$bin" --json scan "$tree"
  has stars '"files": 3'
  ;;
links)
  # Folder links out of the project are never followed by the scans.
  tree="$work/links"
  project "$tree"
  mkdir -p "$work/outside/pkg"
  printf '{"name": "outside", "dependencies": {"outside-dep": "1"}}\n' >"$work/outside/package.json"
  printf '{"name": "outside-pkg"}\n' >"$work/outside/pkg/package.json"
  ln -s / "$tree/src/rootdir"
  ln -s "$work/outside" "$tree/src/away"
  command -v strace >/dev/null || { echo "FAIL links: strace is not installed (scripts/setup --test)"; exit 1; }
  # LeakSanitizer cannot run under a tracer: a sanitizer build leaves it out here.
  expect links 0 env ASAN_OPTIONS=detect_leaks=0 timeout 60 strace -f -e trace=open,openat,stat,newfstatat,lstat -o "$work/trace" "$bin" scan "$tree"
  has links "2 files / 1 links"
  if grep -E "src/(rootdir|away)/" "$work/trace" | grep -q .; then
    echo "FAIL links: opened through a folder link:"; grep -E "src/(rootdir|away)/" "$work/trace" | head; fail=1
  fi
  if grep -F "$work/outside" "$work/trace" | grep -q .; then echo "FAIL links: opened the outside folder"; fail=1; fi
  ;;
*)
  echo "hostile.sh: unknown part $part"; exit 2 ;;
esac
exit $fail
