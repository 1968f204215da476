/*
 * Reduces each function body to a normalised token list, with counts of branches and null checks,
 * and measures how alike two such lists are. function_shapes parses a source, finds the function
 * nodes and runs one ShapeWalker over each body; the walker replaces literals and identifiers with
 * placeholders, guided by a trait table built once per grammar. shingle_set then hashes windows of
 * tokens into a sorted set, and shingle_similarity compares two sets, relying on that order.
 */
#include "gw/extract/shape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "gw/extract/parsers.h"
#include "gw/extract/source_tree.h"
#include "gw/extract/tokens.h"

namespace gw::extract {

namespace {

// What the shape walk needs to know of a node kind, per grammar symbol.
enum Trait : uint16_t {
  // Bits combine: `elif_clause` is listed as a branch and also contains "if_", so it carries both
  // kBranch and kCondition.
  kFunction = 1 << 0,
  kStringLiteral = 1 << 1,  // collapsed whole when it holds no interpolation
  kNumberLiteral = 1 << 2,
  kBoolLiteral = 1 << 3,  // true, false and Python's None
  kIdentifier = 1 << 4,
  kBranch = 1 << 5,
  kComparison = 1 << 6,  // a test when it holds an equality or identity operator
  kCondition = 1 << 7,   // a test by its kind alone
  kInterpolation = 1 << 8,
  kIsNot = 1 << 9,  // Python's "is not", a node of two leaves
};

constexpr std::string_view kFunctionKinds[] = {"function_definition", "function_declaration",
                                               "function_expression", "arrow_function",
                                               "method_definition",   "function_item"};
// Rust string literals have children (quotes, content, escapes); they collapse
// like the strings of the other grammars.
constexpr std::string_view kStringKinds[] = {"string",      "template_string",    "concatenated_string",
                                             "string_literal", "raw_string_literal", "char_literal"};
constexpr std::string_view kNumberKinds[] = {"number", "integer", "float", "integer_literal", "float_literal"};
constexpr std::string_view kBoolKinds[] = {"true", "false", "none"};
constexpr std::string_view kIdentifierKinds[] = {"identifier", "type_identifier", "field_identifier",
                                                 "property_identifier"};
// TypeScript's switch cases are `switch_case` nodes; Python's match cases are
// `case_clause`.
constexpr std::string_view kBranchKinds[] = {
    "if_statement",     "if_expression",    "else_clause",        "elif_clause",
    "for_statement",    "while_statement",  "switch_statement",   "case_clause",
    "switch_case",      "match_statement",  "match_expression",   "match_arm",
    "catch_clause",     "except_clause",    "ternary_expression", "conditional_expression"};

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool contains(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

// Does all the name matching up front, indexed by symbol id, so that the walk needs only a table
// lookup per node.
std::vector<uint16_t> make_traits(Grammar grammar) {
  const TSLanguage* lang = grammar_language(grammar);
  uint32_t count = ts_language_symbol_count(lang);
  std::vector<uint16_t> traits(count, 0);
  for (uint32_t s = 0; s < count; ++s) {
    const char* raw = ts_language_symbol_name(lang, static_cast<TSSymbol>(s));
    if (raw == nullptr) continue;
    std::string_view name(raw);
    bool named = ts_language_symbol_type(lang, static_cast<TSSymbol>(s)) == TSSymbolTypeRegular;
    uint16_t t = 0;
    if (listed(kFunctionKinds, name)) t |= kFunction;
    // The TypeScript type keywords `string` and `number` share the names of
    // the literal kinds but are anonymous; they stay as written.
    if (named && listed(kStringKinds, name)) t |= kStringLiteral;
    if (named && listed(kNumberKinds, name)) t |= kNumberLiteral;
    // Rust's true and false are anonymous leaves of a boolean literal.
    if (listed(kBoolKinds, name)) t |= kBoolLiteral;
    if (listed(kIdentifierKinds, name)) t |= kIdentifier;
    if (listed(kBranchKinds, name)) t |= kBranch;
    // Substring matching covers the grammars' different spellings, such as `binary_expression`,
    // `binary_operator` and `comparison_operator`. Arithmetic gets the bit too, which is why
    // decides_test still looks at the operator.
    if (contains(name, "binary") || contains(name, "comparison")) t |= kComparison;
    if (contains(name, "if_") || contains(name, "while_") || contains(name, "ternary") ||
        contains(name, "conditional")) {
      t |= kCondition;
    }
    if (contains(name, "substitution") || contains(name, "interpolation")) t |= kInterpolation;
    if (name == "is not") t |= kIsNot;
    traits[s] = t;
  }
  return traits;
}

const std::vector<uint16_t>& shape_traits(Grammar grammar) {
  // Indexed by the enumerator's value, so this order must follow the Grammar enum. Built on the
  // first call and kept until the program ends, which keeps the returned reference valid.
  static const std::array<std::vector<uint16_t>, kGrammarCount> all = {
      make_traits(Grammar::TypeScript), make_traits(Grammar::Tsx), make_traits(Grammar::Rust),
      make_traits(Grammar::Python)};
  return all[static_cast<size_t>(grammar)];
}

uint16_t trait_of(const std::vector<uint16_t>& traits, TSNode node) {
  TSSymbol s = ts_node_symbol(node);
  // Tree-sitter gives error nodes the symbol 65535, which lies past the table; the bounds check
  // leaves them without traits.
  return s < traits.size() ? traits[s] : 0;
}

// Whether some node strictly below `node` has an interpolation kind.
bool interpolation_below(const std::vector<uint16_t>& traits, TSTreeCursor& cursor, TSNode node) {
  ts_tree_cursor_reset(&cursor, node);
  if (!ts_tree_cursor_goto_first_child(&cursor)) return false;
  for (;;) {
    if (trait_of(traits, ts_tree_cursor_current_node(&cursor)) & kInterpolation) return true;
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    // Climbs until some ancestor has a next sibling. The cursor cannot leave the node it was reset
    // to, so a failed climb means the whole subtree has been searched.
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) return false;
    }
  }
}

// These count wherever the leaf appears, with no look at the surrounding nodes, unlike the words
// below.
bool is_null_call(std::string_view t) {
  return t == "?." || t == "isNil" || t == "is_none" || t == "is_some" || t == "is_null" || t == "isNullish";
}

bool is_null_word(std::string_view t) {
  return t == "null" || t == "None" || t == "undefined" || t == "nil" || t == "NULL";
}

bool is_test_operator(std::string_view t) {
  return t == "==" || t == "!=" || t == "===" || t == "!==" || t == "is" || t == "is not";
}

}  // namespace

ShapeWalker::ShapeWalker(syntax::Tree& tree, std::string name, uint32_t line)
    : tree_(tree), traits_(shape_traits(tree.info.grammar)) {
  shape_.name = std::move(name);
  shape_.line = line;
}

ShapeWalker::~ShapeWalker() {
  if (aux_live_) ts_tree_cursor_delete(&aux_);
}

// Creates the cursor on first use and reuses it afterwards. A reused cursor still stands where the
// last search left it, so callers must reset it, and two searches must not overlap.
TSTreeCursor& ShapeWalker::cursor(TSNode node) {
  if (!aux_live_) {
    aux_ = ts_tree_cursor_new(node);
    aux_live_ = true;
  }
  return aux_;
}

bool ShapeWalker::has_interpolation(TSNode node) { return interpolation_below(traits_, cursor(node), node); }

void ShapeWalker::body_shape(TSNode root) {
  ancestors_.clear();
  tree_.walk_all(
      root,
      [&](TSNode node) {
        if (is_left_out(tree_, node)) return false;
        uint16_t t = trait_of(traits_, node);
        if (t & kBranch) ++shape_.branches;
        bool inner = ts_node_child_count(node) != 0;
        // A plain string becomes one token. One with interpolation is walked instead, so the
        // expressions inside it reach the token list.
        if ((t & kStringLiteral) && inner && !has_interpolation(node)) {
          shape_.literals.emplace_back(tree_.text_of(node));
          shape_.tokens.emplace_back("L$");
          return false;
        }
        if (inner) {
          // Only nodes that are descended into are pushed, matching the pop on leaving them. When
          // leaf runs, the last entry is therefore the leaf's parent.
          ancestors_.push_back(node);
          return true;
        }
        leaf(node);
        return false;
      },
      [&](TSNode) { ancestors_.pop_back(); });
}

void ShapeWalker::leaf(TSNode node) {
  std::string_view text = tree_.text_of(node);
  // Must come before the placeholder step, which returns early: Python's None is both a null word
  // and a kBoolLiteral.
  if (is_null_call(text) || (is_null_word(text) && counts_as_null_check(node))) ++shape_.null_checks;

  uint16_t t = trait_of(traits_, node);
  const char* placeholder = (t & kBoolLiteral)     ? "L?"
                            : (t & kNumberLiteral) ? "L#"
                            : (t & kStringLiteral) ? "L$"
                                                   : nullptr;
  if (placeholder != nullptr) {
    shape_.literals.emplace_back(text);
    shape_.tokens.emplace_back(placeholder);
    return;
  }
  if (t & kIdentifier) {
    // Numbers identifiers by first appearance, so `a + b * a` becomes V0 + V1 * V0, and a
    // consistent renaming gives the same tokens.
    auto [it, added] = ids_.try_emplace(text, static_cast<uint32_t>(ids_.size()));
    shape_.tokens.push_back("V" + std::to_string(it->second));
    return;
  }
  shape_.tokens.emplace_back(text);
}

// A null word counts when its parent is a test, or else its grandparent.
bool ShapeWalker::counts_as_null_check(TSNode node) {
  size_t depth = ancestors_.size();
  // The stack starts at the walked body, so a body that is itself a leaf, as in `() => null`, has
  // to ask the tree for its parent.
  TSNode parent = depth >= 1 ? ancestors_[depth - 1] : ts_node_parent(node);
  if (ts_node_is_null(parent)) return false;
  if (decides_test(parent)) return true;
  // Reaches through one wrapper: in `x === (null)` the parent is only the parentheses, and the
  // grandparent holds the `===`.
  TSNode grandparent = depth >= 2 ? ancestors_[depth - 2] : ts_node_parent(parent);
  return !ts_node_is_null(grandparent) && decides_test(grandparent);
}

bool ShapeWalker::decides_test(TSNode node) {
  uint16_t t = trait_of(traits_, node);
  if (t & kComparison) {
    TSTreeCursor& c = cursor(node);
    ts_tree_cursor_reset(&c, node);
    if (ts_tree_cursor_goto_first_child(&c)) {
      do {
        TSNode child = ts_tree_cursor_current_node(&c);
        // Python's "is not" is one node over the leaves "is" and "not".
        if (trait_of(traits_, child) & kIsNot) return true;
        // Looks at direct children only. `a + null` is a binary node without a test operator, so
        // it falls through to the kCondition check and fails there.
        if (ts_node_child_count(child) == 0 && is_test_operator(tree_.text_of(child))) return true;
      } while (ts_tree_cursor_goto_next_sibling(&c));
    }
  }
  return (t & kCondition) != 0;
}

bool has_interpolation(const syntax::Tree& tree, TSNode node) {
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  bool found = interpolation_below(shape_traits(tree.info.grammar), cursor, node);
  ts_tree_cursor_delete(&cursor);
  return found;
}

// Gives nullopt when parsing yields no tree, and an empty vector when the source has no function
// with a body.
std::optional<std::vector<FunctionShape>> function_shapes(std::string_view path, std::string_view content) {
  std::unique_ptr<SourceTree> source = SourceTree::parse(path, content);
  if (source == nullptr) return std::nullopt;
  syntax::Tree& tree = source->walk();
  const std::vector<uint16_t>& traits = shape_traits(tree.info.grammar);
  const syntax::Fields& f = tree.fields;

  std::vector<FunctionShape> shapes;
  // The explicit stack pops the last pushed child first, so shapes do not come out in push order.
  std::vector<TSNode> stack{source->root()};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (trait_of(traits, node) & kFunction) {
      TSNode body = syntax::Tree::field(node, f.body);
      if (!ts_node_is_null(body)) {
        ShapeWalker walker(tree, std::string(tree.text_of(syntax::Tree::field(node, f.name))),
                           ts_node_start_point(node).row + 1);
        walker.body_shape(body);
        shapes.push_back(walker.finish());
      }
    }
    // Runs for function nodes as well, so a nested function gets a shape of its own.
    tree.for_each_child(node, false, [&](TSNode c) { stack.push_back(c); });
  }
  return shapes;
}

namespace {

constexpr uint64_t kSeed = 0x6a09e667f3bcc909ULL;
constexpr uint64_t kWindowSeed = 0xbb67ae8584caa73bULL;

// The SplitMix64 step. Each operation is reversible modulo 2^64, so distinct inputs give distinct
// outputs.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A fixed-seed hash of a byte string; the length enters first, so texts that
// differ only in where they end hash apart.
uint64_t hash_text(std::string_view s) {
  uint64_t h = mix(kSeed ^ s.size());
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    h = mix(h ^ word);
  }
  // The tail is padded with zeros: 10 bytes make one full word and a 2-byte remainder. Words are
  // read in native byte order, so hashes differ between little-endian and big-endian machines.
  if (i < s.size()) {
    uint64_t word = 0;
    std::memcpy(&word, s.data() + i, s.size() - i);
    h = mix(h ^ word);
  }
  return h;
}

constexpr size_t kWindow = 5;

}  // namespace

std::vector<uint64_t> shingle_set(std::span<const std::string> tokens) {
  std::vector<uint64_t> set;
  // Too short for a window, so the whole list becomes one hash. Even an empty list yields one
  // element, which makes two empty bodies fully similar.
  if (tokens.size() < kWindow) {
    std::string joined;
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) joined += ' ';
      joined += tokens[i];
    }
    set.push_back(hash_text(joined));
    return set;
  }
  std::vector<uint64_t> token_hashes(tokens.size());
  for (size_t i = 0; i < tokens.size(); ++i) token_hashes[i] = hash_text(tokens[i]);
  set.reserve(tokens.size() - kWindow + 1);
  // Slides by one token: 7 tokens give 3 windows. Mixing after each token makes the order within a
  // window matter.
  for (size_t i = 0; i + kWindow <= tokens.size(); ++i) {
    uint64_t h = kWindowSeed;
    for (size_t k = 0; k < kWindow; ++k) h = mix(h ^ token_hashes[i + k]);
    set.push_back(h);
  }
  // shingle_similarity needs ascending, duplicate-free input; a repeated window counts once.
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  return set;
}

// Shared elements divided by distinct elements overall, found in one merge pass. {1, 2, 3} and {2,
// 3, 4} share 2 of 3 + 3 - 2 = 4, giving 0.5. Two empty spans give 0.
double shingle_similarity(std::span<const uint64_t> a, std::span<const uint64_t> b) {
  size_t common = 0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++common;
      ++i;
      ++j;
    }
  }
  size_t all = a.size() + b.size() - common;
  return all == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(all);
}

}  // namespace gw::extract
