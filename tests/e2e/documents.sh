#!/usr/bin/env bash
# The project documents that the program lists, held against what plain shell
# tools find at the same 41 places (test -f, find -L, head -c | grep -F): on a
# fixture with decision folders, links and boundary configurations, then on
# every real tree given (each folder of packages counts as one tree).
#
#   documents.sh DRIVER [TREE...]     (a TREE written FOLDER/* stands for each folder in FOLDER)
set -u
driver=$1
shift
. "$(dirname "$0")/steps.sh"
export LC_ALL=C
set -f  # the marker texts hold brackets

named='README.md:intent README.rst:intent README.txt:intent README:intent ARCHITECTURE.md:design DESIGN.md:design
SPEC.md:design docs/ARCHITECTURE.md:design docs/architecture.md:design docs/DESIGN.md:design docs/design.md:design
docs/spec.md:design doc/architecture.md:design CONTRIBUTING.md:design CLAUDE.md:agent-rules AGENTS.md:agent-rules
GEMINI.md:agent-rules .cursorrules:agent-rules .windsurfrules:agent-rules .github/copilot-instructions.md:agent-rules'
folders='docs/adr doc/adr adr decisions docs/decisions docs/rfcs rfcs'
configs='.eslintrc.json|no-restricted-paths|boundaries/ .eslintrc.js|no-restricted-paths|boundaries/
.eslintrc.cjs|no-restricted-paths|boundaries/ eslint.config.js|no-restricted-paths|boundaries/
eslint.config.mjs|no-restricted-paths|boundaries/ .dependency-cruiser.js|forbidden .dependency-cruiser.cjs|forbidden
dependency-cruiser.config.js|forbidden nx.json|enforce-module-boundaries|depConstraints
pyproject.toml|[tool.importlinter|importlinter setup.cfg|importlinter .importlinter|contract Cargo.toml|[workspace]
go.work|use'

expected() {  # root: the lines the driver should print
  local root=$1 entry name kind dir n markers marker
  for entry in $named; do
    name=${entry%:*} kind=${entry##*:}
    [ -f "$root/$name" ] && printf '%s\t%s\t%s\t%s\t\n' "$root" "$name" "$kind" "$(stat -L -c %s "$root/$name")"
  done
  for dir in $folders; do
    [ -d "$root/$dir" ] || continue
    n=$(find -L "$root/$dir" -mindepth 1 -maxdepth 1 -type f 2>/dev/null | wc -l)
    [ "$n" -gt 0 ] && printf '%s\t%s/\tdecisions\t%s\t\n' "$root" "$dir" "$n"
  done
  for entry in $configs; do
    name=${entry%%|*} markers=${entry#*|}
    [ -f "$root/$name" ] || continue
    while [ -n "$markers" ]; do
      marker=${markers%%|*}
      if head -c 65536 "$root/$name" | grep -qF -- "$marker"; then
        printf '%s\t%s\tboundaries\t%s\t%s\n' "$root" "$name" "$(stat -L -c %s "$root/$name")" "$marker"
        break
      fi
      [ "$markers" = "$marker" ] && break
      markers=${markers#*|}
    done
  done
}

compare() {  # roots...: every listing equals the shell's
  local root
  for root in "$@"; do expected "$root"; done | sort -t $'\t' -k1,1 -k2,2 >"$work/want"
  "$driver" "$@" | sort -t $'\t' -k1,1 -k2,2 >"$work/got"
  if ! diff -u "$work/want" "$work/got" >"$work/diff"; then
    echo "FAIL documents differ from the shell's:"; head -40 "$work/diff"; fail=1
  fi
}

# The fixture: decision records, an nx workspace with module boundaries, an
# import-linter contract in pyproject.toml, links (to a file, dangling, to a
# folder), hidden files and a marker just past what is read.
fx="$work/fixture"
mkdir -p "$fx/docs/adr/drafts" "$fx/doc" "$fx/.github" "$fx/notes" "$fx/rfcs/sub"
printf '# Shop\n\nSells things.\n' > "$fx/README.md"
printf 'plain readme\n' > "$fx/README"
for f in 0001-record.md 0002-sqlite.md 0003-auth.md .template.md; do printf '# %s\n' "$f" > "$fx/docs/adr/$f"; done
ln -s 0001-record.md "$fx/docs/adr/0004-linked.md"
ln -s missing.md "$fx/docs/adr/0005-dangling.md"
printf '{"targetDefaults": {}, "plugins": [{"options": {"depConstraints": []}}]}\n' > "$fx/nx.json"
printf '[project]\nname = "shop"\n\n[tool.importlinter]\nroot_package = "shop"\n' > "$fx/pyproject.toml"
printf '[package]\nname = "shop"\n' > "$fx/Cargo.toml"
printf 'rules\n' > "$fx/notes/claude.md"
ln -s notes/claude.md "$fx/CLAUDE.md"
ln -s notes/gone.md "$fx/AGENTS.md"
ln -s ../notes "$fx/docs/decisions"
printf 'x' > "$fx/.github/copilot-instructions.md"
mkdir "$fx/ARCHITECTURE.md"
{ head -c 65528 /dev/zero | tr '\0' ' '; printf 'forbidden'; } > "$fx/.dependency-cruiser.js"
{ head -c 65527 /dev/zero | tr '\0' ' '; printf 'forbidden'; } > "$fx/.dependency-cruiser.cjs"
compare "$fx"
"$driver" "$fx" | cut -f2 >"$work/order"
printf '%s\n' .dependency-cruiser.cjs .github/copilot-instructions.md CLAUDE.md README README.md docs/adr/ \
  docs/decisions/ nx.json pyproject.toml >"$work/want-order"
diff -u "$work/want-order" "$work/order" || { echo "FAIL fixture: paths not in byte order"; fail=1; }

# Real trees.
trees=()
for root in "$@"; do
  if [ "${root%/\*}" != "$root" ]; then
    set +f
    inside=("${root%/\*}"/*/)
    set -f
    [ -d "${inside[0]}" ] || { echo "FAIL no folder in ${root%/\*} (scripts/setup --test installs the peers)"; fail=1; }
    for d in "${inside[@]}"; do [ -d "$d" ] && trees+=("${d%/}"); done
    continue
  fi
  [ -d "$root" ] || { echo "FAIL $root is missing"; fail=1; continue; }
  trees+=("$root")
done
[ "${#trees[@]}" -gt 0 ] && compare "${trees[@]}"
found=$("$driver" "${trees[@]}" | wc -l)
echo "documents: fixture and ${#trees[@]} real trees, $found documents on the real trees"
[ "$fail" = 0 ] && echo "documents: all passed"
exit "$fail"
