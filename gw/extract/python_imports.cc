// Imports of Python: `import a.b`, `from x import y` (relative ones included),
// and the count of dynamic imports through __import__ or import_module.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/extract/import_walks.h"

namespace gw::extract {

namespace {

using syntax::Kind;
using syntax::Tree;

// A dotted name as Python reads it: its identifiers joined by '.', so blanks
// and line continuations around the dots are no part of it ("a . b" is "a.b").
std::string dotted_name(Tree& tree, TSNode node) {
  std::string out;
  tree.for_each_child(node, true, [&](TSNode part) {
    if (tree.kind(part) != Kind::Identifier) return;
    if (!out.empty()) out += '.';
    out += tree.text_of(part);
  });
  return out;
}

std::optional<std::string> python_import_name(Tree& tree, TSNode node) {
  switch (tree.kind(node)) {
    case Kind::Identifier:
      return std::string(tree.text_of(node));
    case Kind::DottedName:
      return dotted_name(tree, node);
    case Kind::AliasedImport: {
      TSNode name = Tree::field(node, tree.fields.name);
      if (ts_node_is_null(name)) return std::nullopt;
      return python_import_name(tree, name);
    }
    case Kind::RelativeImport: {
      // One dot per package up, then the dotted name below, if any.
      std::vector<TSNode> parts;
      tree.named_children(node, parts);
      std::string out;
      for (TSNode part : parts) {
        if (tree.kind(part) == Kind::DottedName) {
          out += dotted_name(tree, part);
        } else if (tree.kind(part) != Kind::Comment) {
          for (char c : tree.text_of(part)) {
            if (c == '.') out += c;
          }
        }
      }
      return out;
    }
    case Kind::WildcardImport:
      return std::string("*");
    default:
      return std::nullopt;
  }
}

}  // namespace

void walk_python_imports(Tree& tree, TSNode root, FileFacts& facts) {
  const syntax::Fields& f = tree.fields;
  std::vector<TSNode> children;
  auto enter = [&](TSNode node) {
    switch (tree.kind(node)) {
      case Kind::ImportStatement: {
        uint32_t line = syntax::line_of(node);
        children.clear();
        tree.named_children(node, children);
        for (TSNode c : children) {
          if (auto name = python_import_name(tree, c)) {
            facts.imports.push_back(RawImport{std::move(*name), line, 1, ImportKind::Import});
          }
        }
        return false;
      }
      case Kind::ImportFromStatement: {
        TSNode module_node = Tree::field(node, f.module_name);
        if (ts_node_is_null(module_node)) return false;
        auto module = python_import_name(tree, module_node);
        if (!module) return false;
        // One specifier packs the module and each imported name:
        // "a.b|a.b.c|a.b.d" for `from a.b import c, d`.
        std::string spec = *module;
        std::string_view dot = module->ends_with('.') ? "" : ".";
        uint32_t names = 0;
        children.clear();
        tree.named_children(node, children);
        for (TSNode c : children) {
          if (ts_node_eq(c, module_node)) continue;
          auto name = python_import_name(tree, c);
          if (!name) continue;
          ++names;
          if (*name == "*") continue;
          spec += '|';
          spec += *module;
          spec += dot;
          spec += *name;
        }
        uint16_t used = static_cast<uint16_t>(std::clamp<uint32_t>(names, 1, 65535));
        facts.imports.push_back(RawImport{std::move(spec), syntax::line_of(node), used, ImportKind::Import});
        return false;
      }
      case Kind::Call: {
        std::string_view function = tree.text_of(Tree::field(node, f.function));
        if (function == "__import__" || function.ends_with("import_module")) ++facts.nonliteral;
        return true;
      }
      default:
        return true;
    }
  };
  tree.walk(root, enter, [](TSNode) {});
}

}  // namespace gw::extract
