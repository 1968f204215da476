// One version of a source file parsed for its public surface and function
// shapes, with the calling thread's surface parsers.
#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string_view>

#include "gw/extract/lang.h"
#include "gw/extract/syntax.h"

namespace gw::extract {

class SourceTree {
 public:
  /// Parses `content` as the surface language of `path`, with no previous tree.
  /// Null when the path has no surface language, the content is not UTF-8 (or
  /// longer than the parser takes) or the parser gives no tree. The parser is
  /// held only for the parse. The content must outlive the tree.
  static std::unique_ptr<SourceTree> parse(std::string_view path, std::string_view content);

  ~SourceTree();
  SourceTree(const SourceTree&) = delete;
  SourceTree& operator=(const SourceTree&) = delete;

  SurfaceLanguage language() const { return language_; }
  TSNode root() const { return ts_tree_root_node(tree_); }
  /// The walk state over the tree and the file text.
  syntax::Tree& walk() { return walk_; }

 private:
  SourceTree(SurfaceLanguage language, TSTree* tree, std::string_view text);

  SurfaceLanguage language_;
  TSTree* tree_;
  syntax::Tree walk_;
};

}  // namespace gw::extract
