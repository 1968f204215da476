// Rust: items at the top level and inside inline modules, trait bodies and
// impl blocks. Methods are named by their impl ("Foo::tidy", "Foo<T> as
// fmt::Display::fmt") and count as exported, since their reach follows the
// type's. A module behind a cfg(test) attribute is left out whole.
#include <string>
#include <vector>

#include "gw/extract/surface_walks.h"

namespace gw::extract {

namespace {

using syntax::Kind;

// How many siblings in front of a module are searched for its cfg(test) attribute.
constexpr size_t kAttributeLookBack = 9;

struct Pending {
  TSNode node;
  std::string prefix;  // enclosing module, trait or impl names joined with "::"
  bool in_impl = false;
  bool test_module = false;
};

bool names_cfg_test(std::string_view text) {
  return text.find("cfg(test)") != std::string_view::npos || text.find("cfg (test)") != std::string_view::npos;
}

// Attributes and comments may stand between a module and its cfg(test)
// attribute; anything else ends the look-back.
bool behind_cfg_test(const syntax::Tree& tree, const std::vector<TSNode>& siblings, size_t index) {
  size_t seen = 0;
  for (size_t j = index; j > 0 && seen < kAttributeLookBack; --j, ++seen) {
    TSNode prev = siblings[j - 1];
    Kind k = tree.kind(prev);
    if (k == Kind::AttributeItem) {
      if (names_cfg_test(tree.text_of(prev))) return true;
    } else if (k != Kind::Comment) {
      return false;
    }
  }
  return false;
}

bool rust_is_pub(syntax::Tree& tree, TSNode node) {
  bool pub = false;
  tree.for_each_child(node, true, [&](TSNode c) {
    if (tree.kind(c) != Kind::VisibilityModifier) return;
    std::string_view text = tree.text_of(c);
    if (text.size() >= 3 && text.starts_with("pub")) pub = true;
  });
  return pub;
}

// Pushes the children of a module, trait or impl body so that they are taken
// in document order.
void push_children(SurfaceBuilder& b, std::vector<Pending>& stack, TSNode body, const std::string& prefix,
                   bool in_impl) {
  const std::vector<TSNode>& kids = b.children(body);
  for (size_t i = kids.size(); i > 0; --i) {
    TSNode c = kids[i - 1];
    bool test_module = b.tree.kind(c) == Kind::ModItem && behind_cfg_test(b.tree, kids, i - 1);
    stack.push_back({c, prefix, in_impl, test_module});
  }
}

}  // namespace

void rust_surface_items(SurfaceBuilder& b, TSNode root) {
  syntax::Tree& tree = b.tree;
  const syntax::Fields& f = tree.fields;
  std::vector<Pending> stack;
  push_children(b, stack, root, std::string(), false);
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    TSNode node = p.node;
    switch (tree.kind(node)) {
      case Kind::ModItem: {
        if (p.test_module) {
          b.surface.has_test_module = true;
          break;
        }
        auto name = b.field_text(node, f.name);
        TSNode body = syntax::Tree::field(node, f.body);
        // `mod x;` names a separate file, which has its own surface.
        if (!name || ts_node_is_null(body)) break;
        push_children(b, stack, body, qualified_name(p.prefix, "::", *name), p.in_impl);
        break;
      }
      case Kind::StructItem:
      case Kind::EnumItem:
      case Kind::UnionItem:
      case Kind::TypeItem:
      case Kind::TraitItem: {
        auto name = b.field_text(node, f.name);
        if (!name) break;
        std::string full = qualified_name(p.prefix, "::", *name);
        TSNode body = syntax::Tree::field(node, f.body);
        b.push(full, SurfaceKind::Type, rust_is_pub(tree, node), node, body);
        // Default methods of a trait are named by the trait.
        if (tree.kind(node) == Kind::TraitItem && !ts_node_is_null(body)) push_children(b, stack, body, full, true);
        break;
      }
      case Kind::FunctionItem:
      case Kind::ConstItem:
      case Kind::StaticItem: {
        auto name = b.field_text(node, f.name);
        if (!name) break;
        bool function = tree.kind(node) == Kind::FunctionItem;
        TSNode body = syntax::Tree::field(node, function ? f.body : f.value);
        bool exported = p.in_impl || rust_is_pub(tree, node);
        b.push(qualified_name(p.prefix, "::", *name), function ? SurfaceKind::Function : SurfaceKind::Const,
               exported, node, body);
        break;
      }
      case Kind::MacroDefinition: {
        auto name = b.field_text(node, f.name);
        if (!name) break;
        b.push(qualified_name(p.prefix, "::", *name), SurfaceKind::Function, true, node);
        break;
      }
      case Kind::ImplItem: {
        // The type as written, generic arguments included, and the trait when there is one.
        std::string name(b.field_text(node, f.type).value_or(std::string_view()));
        if (auto trait = b.field_text(node, f.trait)) name.append(" as ").append(*trait);
        TSNode body = syntax::Tree::field(node, f.body);
        if (!ts_node_is_null(body)) push_children(b, stack, body, qualified_name(p.prefix, "::", name), true);
        break;
      }
      default:
        break;  // use declarations, signatures without a body, extern blocks, macro calls
    }
  }
}

}  // namespace gw::extract
