// Python: functions, classes with their methods and nested classes, and
// top-level assignments to a plain name. What is exported follows `__all__`
// when the module has one, else the leading-underscore convention.
#include <string>
#include <vector>

#include "gw/extract/surface_walks.h"

namespace gw::extract {

namespace {

using syntax::Kind;
using ExportList = std::optional<std::vector<std::string>>;

// The first assignment to `__all__` among the root's children gives the list,
// also when it is empty; later assignments are not read.
ExportList find_export_list(SurfaceBuilder& b, const std::vector<TSNode>& top) {
  syntax::Tree& tree = b.tree;
  for (TSNode child : top) {
    TSNode node = tree.kind(child) == Kind::ExpressionStatement ? ts_node_named_child(child, 0) : child;
    if (ts_node_is_null(node) || tree.kind(node) != Kind::Assignment) continue;
    if (b.field_text(node, tree.fields.left) != "__all__") continue;
    TSNode right = syntax::Tree::field(node, tree.fields.right);
    if (ts_node_is_null(right)) continue;
    std::vector<std::string> names;
    tree.for_each_child(right, true, [&](TSNode entry) {
      if (tree.kind(entry) != Kind::String) return;
      std::string_view text = tree.text_of(entry);
      size_t first = text.find_first_not_of("'\"");
      if (first == std::string_view::npos) {
        names.emplace_back();
        return;
      }
      size_t last = text.find_last_not_of("'\"");
      names.emplace_back(text.substr(first, last - first + 1));
    });
    return names;
  }
  return std::nullopt;
}

bool python_is_public(std::string_view full_name, const ExportList& exports) {
  size_t dot = full_name.rfind('.');
  std::string_view last = dot == std::string_view::npos ? full_name : full_name.substr(dot + 1);
  if (exports) {
    for (const std::string& e : *exports) {
      if (e == last || e == full_name) return true;
    }
    return false;
  }
  return last.empty() || last.front() != '_';
}

struct Pending {
  TSNode node;
  std::string prefix;  // enclosing class names joined with '.'
};

}  // namespace

void python_surface_items(SurfaceBuilder& b, TSNode root) {
  syntax::Tree& tree = b.tree;
  const syntax::Fields& f = tree.fields;
  const std::vector<TSNode> top = b.children(root);
  const ExportList exports = find_export_list(b, top);

  // Classes nest; an explicit stack keeps document order without recursion.
  std::vector<Pending> stack;
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, std::string()});
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    TSNode node = p.node;
    switch (tree.kind(node)) {
      case Kind::FunctionDefinition: {
        auto name = b.field_text(node, f.name);
        if (!name) break;
        std::string full = qualified_name(p.prefix, ".", *name);
        bool exported = python_is_public(full, exports) && (p.prefix.empty() || p.prefix.front() != '_');
        b.push(std::move(full), SurfaceKind::Function, exported, node, syntax::Tree::field(node, f.body));
        break;
      }
      case Kind::ClassDefinition: {
        auto name = b.field_text(node, f.name);
        if (!name) break;
        std::string full = qualified_name(p.prefix, ".", *name);
        TSNode body = syntax::Tree::field(node, f.body);
        b.push(full, SurfaceKind::Type, python_is_public(full, exports), node, body);
        if (ts_node_is_null(body)) break;
        const std::vector<TSNode>& members = b.children(body);
        for (auto it = members.rbegin(); it != members.rend(); ++it) stack.push_back({*it, full});
        break;
      }
      case Kind::DecoratedDefinition: {
        // The item is the inner definition, so decorators enter neither digest.
        TSNode inner = syntax::Tree::field(node, f.definition);
        if (!ts_node_is_null(inner)) stack.push_back({inner, std::move(p.prefix)});
        break;
      }
      case Kind::ExpressionStatement: {
        if (!p.prefix.empty()) break;  // class attributes are no items
        TSNode assignment = ts_node_named_child(node, 0);
        if (ts_node_is_null(assignment) || tree.kind(assignment) != Kind::Assignment) break;
        TSNode left = syntax::Tree::field(assignment, f.left);
        TSNode right = syntax::Tree::field(assignment, f.right);
        if (ts_node_is_null(left) || ts_node_is_null(right) || tree.kind(left) != Kind::Identifier) break;
        std::string_view name = tree.text_of(left);
        if (name == "__all__") break;
        b.push(std::string(name), SurfaceKind::Const, python_is_public(name, exports), assignment, right);
        break;
      }
      default:
        break;  // imports, and definitions inside if, try, with and loops
    }
  }
}

}  // namespace gw::extract
