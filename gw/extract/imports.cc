#include "gw/extract/imports.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>

#include "gw/core/fs.h"
#include "gw/extract/import_walks.h"
#include "gw/extract/parsers.h"

namespace gw::extract {

FileFacts parse_file_imports(core::FileId file, std::string_view path, std::string_view text) {
  FileFacts facts;
  facts.file = file;
  facts.digest = core::blake3(text);
  facts.loc = static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n')) + 1;

  PathLanguage lang = language_of_path(path);
  if (lang == PathLanguage::None) return facts;
  facts.language = facts_language(lang);
  if (lang == PathLanguage::Rust) {
    facts.test_marker = text.find("cfg(test)") != std::string_view::npos ? TestMarker::Present : TestMarker::Absent;
  }

  auto grammar = static_cast<Grammar>(lang);
  ParserSet::Lease parser = import_parsers().borrow(grammar);
  TSTree* tree = parse_text(parser.get(), text);
  if (tree == nullptr) return facts;
  TSNode root = ts_tree_root_node(tree);
  {
    syntax::Tree walk(syntax::grammar_info(grammar), text, root);
    switch (lang) {
      case PathLanguage::Rust:
        walk_rust_imports(walk, root, facts);
        break;
      case PathLanguage::Python:
        walk_python_imports(walk, root, facts);
        break;
      default:
        walk_script_imports(walk, root, facts);
        break;
    }
  }
  ts_tree_delete(tree);
  return facts;
}

FileFacts unread_file_facts(core::FileId file, std::string_view path) {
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
