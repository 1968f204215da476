/*
 * Builds the facts of one source text in two steps: digest, line count and language come from the
 * bytes alone, then the imports come from a walk over a tree-sitter tree. The parse entry points
 * start with plain_facts, and the grammar it sets or leaves empty decides whether a parser is
 * borrowed at all. The function that makes a tree also deletes it, after the last walk that reads
 * it. For an edited file, the tree of the old text is kept for its own walk while an adjusted copy
 * speeds up the parse of the new text.
 */
#include "gw/extract/imports.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "gw/core/fs.h"
#include "gw/extract/import_walks.h"
#include "gw/extract/parsers.h"

namespace gw::extract {

namespace {

// The facts `text` gives without its syntax tree; `grammar` is set when the
// path's language has one.
FileFacts plain_facts(core::FileId file, std::string_view path, std::string_view text,
                      std::optional<Grammar>& grammar) {
  FileFacts facts;
  facts.file = file;
  facts.digest = core::blake3(text);
  // Counts newlines plus one, so empty text has 1 line and "a\nb\n" has 3.
  facts.loc = static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n')) + 1;

  PathLanguage lang = language_of_path(path);
  // Returning with `grammar` still empty is how the callers learn that there is nothing to parse.
  if (lang == PathLanguage::None) return facts;
  facts.language = facts_language(lang);
  if (lang == PathLanguage::Rust) {
    // A plain text search that needs no tree, so the marker is set even when the parse gives none.
    // A match inside a comment counts too.
    facts.test_marker = text.find("cfg(test)") != std::string_view::npos ? TestMarker::Present : TestMarker::Absent;
  }
  // The cast needs Grammar and PathLanguage to number the four languages alike. None, which is
  // 255, has already returned above.
  grammar = static_cast<Grammar>(lang);
  return facts;
}

// Adds the imports of `tree`, the syntax tree of `text`, to `facts`.
void walk_imports(Grammar grammar, std::string_view text, TSTree* tree, FileFacts& facts) {
  TSNode root = ts_tree_root_node(tree);
  syntax::Tree walk(syntax::grammar_info(grammar), text, root);
  switch (grammar) {
    case Grammar::Rust:
      walk_rust_imports(walk, root, facts);
      break;
    case Grammar::Python:
      walk_python_imports(walk, root, facts);
      break;
    // TypeScript and Tsx both end here.
    default:
      walk_script_imports(walk, root, facts);
      break;
  }
}

// Where `text` stands after its first `offset` bytes.
TSPoint point_at(std::string_view text, size_t offset) {
  // Rows and columns count from zero, and columns are bytes, as tree-sitter wants them. For
  // "ab\ncd" and offset 4 the head is "ab\nc", the line starts at 3, and the point is row 1,
  // column 1.
  std::string_view head = text.substr(0, offset);
  size_t line_start = head.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  return TSPoint{static_cast<uint32_t>(std::count(head.begin(), head.end(), '\n')),
                 static_cast<uint32_t>(offset - line_start)};
}

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx. In `é`, C3 A9, this
// holds for A9 and not for C3.
bool continues_code_point(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The one edit that turns `before` into `after`: what lies between their
// common head and common tail, both cut back to whole code points.
TSInputEdit edit_between(std::string_view before, std::string_view after) {
  // Bounds both comparisons by the shorter text, so neither runs past an end. From `é` (C3 A9) to
  // `è` (C3 A8) the head first takes in C3, then steps back before it, so the edit covers the
  // whole character.
  size_t most = std::min(before.size(), after.size());
  size_t head = static_cast<size_t>(std::mismatch(before.begin(), before.begin() + most, after.begin()).first -
                                    before.begin());
  // At the end of `before` the head ends on a whole code point already.
  while (head > 0 && head < before.size() && continues_code_point(before[head])) --head;
  // The tail may use only what the head left of the shorter text, or the two would overlap. From
  // "aa" to "aaa" the head is 2, the room 0, and the edit inserts bytes 2 to 3.
  size_t tail_room = most - head;
  size_t tail = static_cast<size_t>(
      std::mismatch(before.rbegin(), before.rbegin() + tail_room, after.rbegin()).first - before.rbegin());
  while (tail > 0 && continues_code_point(before[before.size() - tail])) --tail;
  size_t old_end = before.size() - tail;
  size_t new_end = after.size() - tail;
  return TSInputEdit{static_cast<uint32_t>(head),         static_cast<uint32_t>(old_end),
                     static_cast<uint32_t>(new_end),      point_at(before, head),
                     point_at(before, old_end),           point_at(after, new_end)};
}

}  // namespace

FileFacts parse_file_imports(core::FileId file, std::string_view path, std::string_view text) {
  std::optional<Grammar> grammar;
  FileFacts facts = plain_facts(file, path, text, grammar);
  if (!grammar) return facts;
  ParserSet::Lease parser = import_parsers().borrow(*grammar);
  TSTree* tree = parse_text(parser.get(), text);
  if (tree == nullptr) return facts;
  walk_imports(*grammar, text, tree, facts);
  ts_tree_delete(tree);
  return facts;
}

EditedFacts parse_edited_imports(core::FileId file, std::string_view path, std::string_view before,
                                 std::string_view after,
                                 const std::function<bool(const FileFacts&)>& wants_before) {
  std::optional<Grammar> grammar;
  // The facts after come first because `wants_before` judges them; their imports are added further
  // down.
  EditedFacts out{std::nullopt, plain_facts(file, path, after, grammar)};
  // Runs last on both paths, once `out.after` is complete. A null tree means no grammar or a
  // failed parse, and the facts before then carry no imports. `*grammar` is read only with a tree
  // in hand, which implies a grammar.
  auto before_facts = [&](TSTree* tree) {
    if (!wants_before(out.after)) return;
    std::optional<Grammar> same;
    out.before = plain_facts(file, path, before, same);
    if (tree != nullptr) walk_imports(*grammar, before, tree, *out.before);
  };
  if (!grammar) {
    before_facts(nullptr);
    return out;
  }
  ParserSet::Lease parser = import_parsers().borrow(*grammar);
  // Parsed even if the facts before turn out not to be wanted, since this tree is what the second
  // parse reuses.
  TSTree* old_tree = parse_text(parser.get(), before);
  TSTree* tree = nullptr;
  if (old_tree == nullptr) {
    tree = parse_text(parser.get(), after);
  } else {
    // The edited copy keeps the tree of the text before intact for its walk.
    TSTree* edited = ts_tree_copy(old_tree);
    // The edit has to reach the copied tree before the parse. It shifts the old positions and
    // marks what changed; without it tree-sitter would take outdated nodes for current ones.
    TSInputEdit edit = edit_between(before, after);
    ts_tree_edit(edited, &edit);
    tree = parse_text(parser.get(), after, edited);
    ts_tree_delete(edited);
  }
  if (tree != nullptr) {
    walk_imports(*grammar, after, tree, out.after);
    ts_tree_delete(tree);
  }
  // `old_tree` must live until here, as its walk waits for the verdict on the facts after.
  before_facts(old_tree);
  if (old_tree != nullptr) ts_tree_delete(old_tree);
  return out;
}

FileFacts unread_file_facts(core::FileId file, std::string_view path) {
  // Parsing empty text gives the language of the path and the digest of no bytes. For a Rust path
  // it also gives an Absent marker, which is overwritten below.
  FileFacts facts = parse_file_imports(file, path, {});
  facts.unread = true;
  facts.test_marker = TestMarker::Unknown;  // nothing was read to look in
  return facts;
}

FileFacts read_file_imports(core::FileId file, const std::filesystem::path& root, std::string_view path,
                            size_t max_bytes) {
  auto bytes = core::read_regular_file(root / std::filesystem::path(path), false, max_bytes);
  if (!bytes) return unread_file_facts(file, path);
  return parse_file_imports(file, path, *bytes);
}

}  // namespace gw::extract
