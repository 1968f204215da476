// Function shapes: a function body reduced to what two copies of the same
// logic share. Identifiers become "V0", "V1", ... in order of first use,
// literals one placeholder per class ("L#" numbers, "L?" booleans and None,
// "L$" strings and characters), comments and docstrings drop out, and every
// other token stays as written. Each shape also counts the body's branches and
// null checks, so that near-copies that differ in them can be found.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gw/extract/syntax.h"

namespace gw::extract {

struct FunctionShape {
  /// The function's `name` field; empty for anonymous and arrow functions.
  std::string name;
  /// The shape tokens of the body in walk order.
  std::vector<std::string> tokens;
  /// The source text of every literal replaced by a placeholder, in walk order.
  std::vector<std::string> literals;
  /// 1-based line on which the function node starts.
  uint32_t line = 0;
  uint32_t branches = 0;
  uint32_t null_checks = 0;

  friend bool operator==(const FunctionShape&, const FunctionShape&) = default;
};

/// The shape walk of one function: its identifier table and the shape so far.
class ShapeWalker {
 public:
  ShapeWalker(syntax::Tree& tree, std::string name, uint32_t line);
  ~ShapeWalker();
  ShapeWalker(const ShapeWalker&) = delete;
  ShapeWalker& operator=(const ShapeWalker&) = delete;

  /// Adds the tokens, literals, branches and null checks of `node` and its
  /// subtree. Uses the tree's walk cursor.
  void body_shape(TSNode node);

  /// The finished shape; the walker is spent.
  FunctionShape finish() { return std::move(shape_); }

 private:
  void leaf(TSNode node);
  bool counts_as_null_check(TSNode node);
  bool decides_test(TSNode node);
  bool has_interpolation(TSNode node);
  TSTreeCursor& cursor(TSNode node);

  syntax::Tree& tree_;
  const std::vector<uint16_t>& traits_;
  FunctionShape shape_;
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::vector<TSNode> ancestors_;  // the nodes the walk is inside, innermost last
  TSTreeCursor aux_{};             // for looks below a node while the walk cursor is busy
  bool aux_live_ = false;
};

/// One shape per function node with a body, depth first with later siblings
/// before earlier ones. A function nested in another gets a shape of its own
/// and its tokens also count in the enclosing one. None when the path has no
/// surface language, the content is not UTF-8 or no tree comes back. Parses
/// with the calling thread's surface parsers.
std::optional<std::vector<FunctionShape>> function_shapes(std::string_view path, std::string_view content);

/// Some node below `node` has a kind whose name contains "substitution" or
/// "interpolation".
bool has_interpolation(const syntax::Tree& tree, TSNode node);

/// The ascending, repeat-free hashes of every window of five consecutive
/// tokens; fewer than five tokens give the one hash of the tokens joined with
/// single spaces. The hash has a fixed seed: equal input gives equal values in
/// every run.
std::vector<uint64_t> shingle_set(std::span<const std::string> tokens);

/// The Jaccard similarity of two shingle sets: common values over all values.
double shingle_similarity(std::span<const uint64_t> a, std::span<const uint64_t> b);

}  // namespace gw::extract
