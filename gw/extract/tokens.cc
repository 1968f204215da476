/*
 * Flattens a subtree into bytes for hashing or splitting into tokens, in one cursor walk that
 * writes leaves only.
 */
#include "gw/extract/tokens.h"

namespace gw::extract {

using syntax::Kind;

bool is_docstring(const syntax::Tree& tree, TSNode node) {
  if (tree.kind(node) != Kind::ExpressionStatement || ts_node_named_child_count(node) != 1) return false;
  Kind child = tree.kind(ts_node_named_child(node, 0));
  return child == Kind::String || child == Kind::ConcatenatedString;
}

void write_normalized_tokens(syntax::Tree& tree, TSNode node, std::string& out, TSNode skip) {
  bool skipping = !ts_node_is_null(skip);
  tree.walk_all(
      node,
      [&](TSNode n) {
        // Both exclusions come before the leaf test, since a comment is often a leaf itself and
        // would otherwise be written. Returning false also prunes whatever lies below.
        if (skipping && ts_node_eq(n, skip)) return false;
        if (is_left_out(tree, n)) return false;
        if (ts_node_child_count(n) != 0) return true;
        out += tree.text_of(n);
        out += kTokenEnd;
        return false;
      },
      [](TSNode) {});
}

}  // namespace gw::extract
