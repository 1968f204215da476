// Imports of TypeScript and JavaScript: import and re-export statements,
// require("...") and import("...") calls (import(`...`) too, without `${}`).
//
// Imports are listed as a stack walk meets them: pop a node, examine it, push
// its named children in document order, so siblings come out last first.

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "gw/extract/import_walks.h"

namespace gw::extract {

namespace {

using syntax::Kind;
using syntax::Tree;

// The content of a string literal, or with `templates` of a template literal
// without substitutions too (import(`./x.js`) names its module as plainly as
// a string does): its first fragment (so only the text before an escape
// sequence), or the text inside the quotes when it has no fragment.
std::optional<std::string_view> literal_text(Tree& tree, TSNode node, bool templates) {
  if (ts_node_is_null(node)) return std::nullopt;
  Kind kind = tree.kind(node);
  if (kind != Kind::String && !(templates && kind == Kind::TemplateString)) return std::nullopt;
  bool substituted = false;
  std::optional<std::string_view> fragment;
  tree.for_each_child(node, false, [&](TSNode child) {
    Kind k = tree.kind(child);
    if (k == Kind::TemplateSubstitution) substituted = true;
    if (!fragment && k == Kind::StringFragment) fragment = tree.text_of(child);
  });
  if (substituted) return std::nullopt;
  if (fragment) return fragment;
  std::string_view whole = tree.text_of(node);
  if (whole.size() <= 1) return std::nullopt;
  return whole.substr(1, whole.size() - 2);
}

std::optional<std::string_view> string_literal_text(Tree& tree, TSNode node) {
  return literal_text(tree, node, false);
}

bool is_type_only(Tree& tree, TSNode node) {
  bool found = false;
  tree.for_each_child(node, false, [&](TSNode child) {
    if (tree.kind(child) == Kind::Type) found = true;
  });
  return found;
}

struct Specifiers {
  uint16_t count = 1;          // names brought in, at least 1
  bool all_type_only = false;  // at least one name, and every name is type-only
};

// Counts the names a statement brings in, walking its named subtree with an
// explicit stack. A default or namespace import is a runtime name, so an
// import that has one is never type-only, whatever its named specifiers say.
Specifiers count_specifiers(Tree& tree, TSNode statement, std::vector<TSNode>& stack) {
  uint32_t count = 0;
  uint32_t specifiers = 0, typed = 0;
  bool runtime_name = false;
  size_t base = stack.size();
  stack.push_back(statement);
  while (stack.size() > base) {
    TSNode node = stack.back();
    stack.pop_back();
    switch (tree.kind(node)) {
      case Kind::ImportSpecifier:
        ++count;
        ++specifiers;
        if (is_type_only(tree, node)) ++typed;
        break;
      case Kind::NamespaceImport:
        ++count;
        runtime_name = true;
        break;
      case Kind::ExportSpecifier:
      case Kind::NamespaceExport:
        ++count;
        break;
      case Kind::ImportClause:
        tree.for_each_child(node, true, [&](TSNode c) {
          if (tree.kind(c) == Kind::Identifier) runtime_name = true;  // default import
        });
        break;
      default:
        break;
    }
    tree.named_children(node, stack);
  }
  Specifiers out;
  out.count = static_cast<uint16_t>(std::clamp<uint32_t>(count, 1, 65535));
  out.all_type_only = specifiers > 0 && typed == specifiers && !runtime_name;
  return out;
}

// The first argument of a call, skipping comments (bundler hints such as
// import(/* webpackChunkName: "x" */ './x') sit before the specifier).
std::optional<TSNode> first_argument(Tree& tree, TSNode call) {
  TSNode args = Tree::field(call, tree.fields.arguments);
  if (ts_node_is_null(args)) return std::nullopt;
  std::optional<TSNode> first;
  tree.for_each_child(args, true, [&](TSNode c) {
    if (!first && tree.kind(c) != Kind::Comment) first = c;
  });
  return first;
}

void add(FileFacts& facts, std::string_view specifier, TSNode at, uint16_t used, ImportKind kind) {
  facts.imports.push_back(RawImport{std::string(specifier), syntax::line_of(at), used, kind});
}

}  // namespace

void walk_script_imports(Tree& tree, TSNode root, FileFacts& facts) {
  const syntax::Fields& f = tree.fields;
  std::vector<TSNode> scratch;
  size_t first = facts.imports.size();
  auto examine = [&](TSNode node) {
    switch (tree.kind(node)) {
      case Kind::ImportStatement: {
        TSNode source = Tree::field(node, f.source);
        if (ts_node_is_null(source)) {
          // `import x = require('./m')` keeps its string inside the clause.
          tree.for_each_child(node, true, [&](TSNode c) {
            if (tree.kind(c) == Kind::ImportRequireClause) source = Tree::field(c, f.source);
          });
        }
        if (auto spec = string_literal_text(tree, source)) {
          Specifiers s = count_specifiers(tree, node, scratch);
          bool type_only = is_type_only(tree, node) || s.all_type_only;
          add(facts, *spec, node, s.count, type_only ? ImportKind::TypeOnly : ImportKind::Import);
        }
        break;
      }
      case Kind::ExportStatement: {
        if (auto spec = string_literal_text(tree, Tree::field(node, f.source))) {
          Specifiers s = count_specifiers(tree, node, scratch);
          add(facts, *spec, node, s.count,
              is_type_only(tree, node) ? ImportKind::TypeOnly : ImportKind::Import);
        }
        break;
      }
      case Kind::CallExpression: {
        TSNode function = Tree::field(node, f.function);
        if (ts_node_is_null(function)) break;
        Kind fk = tree.kind(function);
        bool dynamic = fk == Kind::Import;
        bool require = fk == Kind::Identifier && tree.text_of(function) == "require";
        if (!dynamic && !require) break;
        auto arg = first_argument(tree, node);
        if (!arg) break;
        if (auto spec = literal_text(tree, *arg, dynamic)) {
          add(facts, *spec, node, 1, dynamic ? ImportKind::Dynamic : ImportKind::Import);
        } else {
          ++facts.nonliteral;
        }
        break;
      }
      default:
        break;
    }
  };
  // The imports are listed as a stack walk meets them: a node before its
  // children, siblings last first (so top-level imports come out in reverse
  // source order). That is exactly the reverse of examining each node after its
  // children in document order, which one cursor does without a stack.
  tree.walk(root, [](TSNode) { return true; }, examine);
  std::reverse(facts.imports.begin() + static_cast<std::ptrdiff_t>(first), facts.imports.end());
}

}  // namespace gw::extract
