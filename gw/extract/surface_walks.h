// The per-language walks that collect a file's surface items.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

#include "gw/extract/surface.h"
#include "gw/extract/syntax.h"

namespace gw::extract {

/// The surface of one file under construction.
class SurfaceBuilder {
 public:
  SurfaceBuilder(syntax::Tree& tree, FileSurface& surface) : tree(tree), surface(surface) {}

  syntax::Tree& tree;
  FileSurface& surface;

  /// Appends an item for the declaration `node`. The signature digest covers
  /// the node's tokens without `body` and its subtree, wherever the body lies
  /// inside the node; the body digest covers `body`, or is zero when `body` is
  /// null.
  void push(std::string name, SurfaceKind kind, bool exported, TSNode node, TSNode body = TSNode{});

  /// The text of the node's field; none when the node has no such field.
  std::optional<std::string_view> field_text(TSNode node, TSFieldId field) const;

  /// Every child of `node`, named and anonymous, in order; valid until the next call.
  const std::vector<TSNode>& children(TSNode node);

 private:
  std::string buffer_;
  std::vector<TSNode> children_;
};

/// `name` alone when `prefix` is empty, else prefix, separator, name.
std::string qualified_name(std::string_view prefix, std::string_view separator, std::string_view name);

/// The walks over the root's children, one per language; TypeScript serves the
/// TSX grammar and JavaScript too.
void python_surface_items(SurfaceBuilder& b, TSNode root);
void typescript_surface_items(SurfaceBuilder& b, TSNode root);
void rust_surface_items(SurfaceBuilder& b, TSNode root);

}  // namespace gw::extract
