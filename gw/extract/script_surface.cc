// TypeScript and JavaScript: functions, classes with their methods and fields,
// interfaces, type aliases, enums and variable declarations at the top level.
// A declaration is exported when it stands inside an export statement; class
// members take their class's flag, whatever their modifiers say.
#include <string>
#include <vector>

#include "gw/extract/surface_walks.h"

namespace gw::extract {

namespace {

using syntax::Kind;

bool is_function_value(Kind k) {
  return k == Kind::Function || k == Kind::FunctionExpression || k == Kind::ArrowFunction;
}

// A declarator or class field: a function value gives a Function whose body is
// the function's body; any other value is a Const with the value as its body.
void push_binding(SurfaceBuilder& b, std::string name, bool exported, TSNode node, bool class_field) {
  const syntax::Fields& f = b.tree.fields;
  TSNode value = syntax::Tree::field(node, f.value);
  if (ts_node_is_null(value)) {
    b.push(std::move(name), SurfaceKind::Const, exported, node);
    return;
  }
  Kind k = b.tree.kind(value);
  bool function = class_field ? (k == Kind::FunctionExpression || k == Kind::ArrowFunction) : is_function_value(k);
  if (function) {
    b.push(std::move(name), SurfaceKind::Function, exported, node, syntax::Tree::field(value, f.body));
  } else {
    b.push(std::move(name), SurfaceKind::Const, exported, node, value);
  }
}

void class_members(SurfaceBuilder& b, std::string_view class_name, bool exported, TSNode body) {
  syntax::Tree& tree = b.tree;
  const syntax::Fields& f = tree.fields;
  const std::vector<TSNode> members = b.children(body);
  for (TSNode m : members) {
    switch (tree.kind(m)) {
      case Kind::MethodDefinition:
      case Kind::MethodSignature: {
        auto name = b.field_text(m, f.name);
        if (!name) break;
        b.push(qualified_name(class_name, "::", *name), SurfaceKind::Function, exported, m,
               syntax::Tree::field(m, f.body));
        break;
      }
      case Kind::PublicFieldDefinition:
      case Kind::FieldDefinition: {
        auto name = b.field_text(m, f.name);
        if (!name) break;
        push_binding(b, qualified_name(class_name, "::", *name), exported, m, true);
        break;
      }
      default:
        break;
    }
  }
}

void declaration(SurfaceBuilder& b, TSNode node, bool exported) {
  syntax::Tree& tree = b.tree;
  const syntax::Fields& f = tree.fields;
  switch (tree.kind(node)) {
    case Kind::FunctionDeclaration:
    case Kind::GeneratorFunctionDeclaration:
    case Kind::FunctionSignature: {
      auto name = b.field_text(node, f.name);
      if (!name) break;
      b.push(std::string(*name), SurfaceKind::Function, exported, node, syntax::Tree::field(node, f.body));
      break;
    }
    case Kind::ClassDeclaration:
    case Kind::AbstractClassDeclaration: {
      auto name = b.field_text(node, f.name);
      if (!name) break;
      TSNode body = syntax::Tree::field(node, f.body);
      b.push(std::string(*name), SurfaceKind::Type, exported, node, body);
      if (!ts_node_is_null(body)) class_members(b, *name, exported, body);
      break;
    }
    case Kind::InterfaceDeclaration:
    case Kind::TypeAliasDeclaration: {
      auto name = b.field_text(node, f.name);
      if (!name) break;
      TSNode body = syntax::Tree::field(node, f.body);
      if (ts_node_is_null(body)) body = syntax::Tree::field(node, f.value);
      b.push(std::string(*name), SurfaceKind::Type, exported, node, body);
      break;
    }
    case Kind::EnumDeclaration: {
      auto name = b.field_text(node, f.name);
      if (!name) break;
      b.push(std::string(*name), SurfaceKind::Const, exported, node, syntax::Tree::field(node, f.body));
      break;
    }
    case Kind::LexicalDeclaration:
    case Kind::VariableDeclaration: {
      const std::vector<TSNode> declarators = b.children(node);
      for (TSNode d : declarators) {
        if (tree.kind(d) != Kind::VariableDeclarator) continue;
        // A destructuring pattern is named by its whole text.
        auto name = b.field_text(d, f.name);
        if (!name) continue;
        push_binding(b, std::string(*name), exported, d, false);
      }
      break;
    }
    default:
      break;  // ambient declarations, namespaces, statements, imports
  }
}

}  // namespace

void typescript_surface_items(SurfaceBuilder& b, TSNode root) {
  syntax::Tree& tree = b.tree;
  const std::vector<TSNode> top = b.children(root);
  for (TSNode node : top) {
    if (tree.kind(node) != Kind::ExportStatement) {
      declaration(b, node, false);
      continue;
    }
    // Export clauses and default exports of expressions give nothing: only a
    // declaration inside the statement is an item.
    std::vector<TSNode> inner;
    tree.named_children(node, inner);
    for (TSNode c : inner) {
      if (tree.kind(c) != Kind::Comment) declaration(b, c, true);
    }
  }
}

}  // namespace gw::extract
