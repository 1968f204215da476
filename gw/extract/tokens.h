// The normalised token stream of a syntax tree: the bytes of every leaf in
// document order, each followed by the byte 0x01, with comments and docstrings
// left out together with everything below them. Whitespace between tokens
// never enters the stream, so reformatting leaves it unchanged while any
// change of a token changes it.
#pragma once

#include <tree_sitter/api.h>

#include <string>

#include "gw/extract/syntax.h"

namespace gw::extract {

/// The separator written after every token.
inline constexpr char kTokenEnd = '\x01';

/// An expression statement that is a lone string: a Python docstring or any
/// other string-only statement, or a directive such as "use strict". Tested in
/// every language and at every depth.
bool is_docstring(const syntax::Tree& tree, TSNode node);

/// Comments and docstrings, which no normalised stream or shape includes.
inline bool is_left_out(const syntax::Tree& tree, TSNode node) {
  return tree.kind(node) == syntax::Kind::Comment || is_docstring(tree, node);
}

/// Appends the normalised tokens of `node` to `out`, leaving out `skip` and
/// its subtree when `skip` is not null. Uses the tree's walk cursor.
void write_normalized_tokens(syntax::Tree& tree, TSNode node, std::string& out, TSNode skip = TSNode{});

}  // namespace gw::extract
