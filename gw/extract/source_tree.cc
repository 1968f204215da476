/*
 * Parses source text with the calling thread's parser and ties the resulting tree to its walk
 * state, deleting it with the object.
 */
#include "gw/extract/source_tree.h"

#include "gw/extract/parsers.h"

namespace gw::extract {

std::unique_ptr<SourceTree> SourceTree::parse(std::string_view path, std::string_view content) {
  SurfaceLanguage lang = surface_language(path);
  if (lang == SurfaceLanguage::None) return nullptr;
  TSTree* tree = parse_text(thread_surface_parser(lang).get(), content);
  if (tree == nullptr) return nullptr;
  // The new object owns the tree from here on; its constructor is private, so make_unique cannot
  // be used.
  return std::unique_ptr<SourceTree>(new SourceTree(lang, tree, content));
}

SourceTree::SourceTree(SurfaceLanguage language, TSTree* tree, std::string_view text)
    : language_(language),
      tree_(tree),
      walk_(syntax::grammar_info(surface_grammar(language)), text, ts_tree_root_node(tree)) {}

SourceTree::~SourceTree() { ts_tree_delete(tree_); }

}  // namespace gw::extract
