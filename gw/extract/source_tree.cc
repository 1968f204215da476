#include "gw/extract/source_tree.h"

#include <limits>

#include "gw/core/paths.h"
#include "gw/extract/parsers.h"

namespace gw::extract {

std::unique_ptr<SourceTree> SourceTree::parse(std::string_view path, std::string_view content) {
  SurfaceLanguage lang = surface_language(path);
  if (lang == SurfaceLanguage::None) return nullptr;
  // Tree-sitter takes 32-bit lengths; a longer text is treated as unparsable.
  if (content.size() > std::numeric_limits<uint32_t>::max() || !core::is_utf8(content)) return nullptr;
  TSTree* tree = nullptr;
  {
    ParserSet::Lease parser = thread_surface_parser(lang);
    tree = ts_parser_parse_string_encoding(parser.get(), nullptr, content.data(),
                                           static_cast<uint32_t>(content.size()), TSInputEncodingUTF8);
    if (tree == nullptr) ts_parser_reset(parser.get());
  }
  if (tree == nullptr) return nullptr;
  return std::unique_ptr<SourceTree>(new SourceTree(lang, tree, content));
}

SourceTree::SourceTree(SurfaceLanguage language, TSTree* tree, std::string_view text)
    : language_(language),
      tree_(tree),
      walk_(syntax::grammar_info(surface_grammar(language)), text, ts_tree_root_node(tree)) {}

SourceTree::~SourceTree() { ts_tree_delete(tree_); }

}  // namespace gw::extract
