// Shared pieces of the syntax-tree walks: node kinds looked up by name once per
// grammar, field ids, node texts and child enumeration through a tree cursor.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "gw/extract/parsers.h"

namespace gw::extract::syntax {

/// The node kinds the walks look at; every other kind is Other. A kind is
/// matched by its name, so an aliased node counts as the kind it is shown as.
enum class Kind : uint8_t {
  Other,
  Comment,  // every comment kind: comment, line_comment, block_comment, doc_comment
  Identifier,
  // TypeScript and JavaScript
  ImportStatement,
  ImportClause,
  ImportRequireClause,
  ExportStatement,
  CallExpression,
  String,
  StringFragment,
  TemplateString,
  TemplateSubstitution,
  Type,
  Import,
  ImportSpecifier,
  ExportSpecifier,
  NamespaceImport,
  NamespaceExport,
  // Rust
  UseDeclaration,
  ModItem,
  ScopedIdentifier,
  ScopedTypeIdentifier,
  TypeIdentifier,
  Crate,
  Super,
  Self,
  Metavariable,
  PrimitiveType,
  UseAsClause,
  MacroInvocation,
  TokenTree,
  UseWildcard,
  UseList,
  ScopedUseList,
  // Python
  ImportFromStatement,
  Call,
  DottedName,
  AliasedImport,
  RelativeImport,
  WildcardImport,
  // Public surfaces: Python
  FunctionDefinition,
  ClassDefinition,
  DecoratedDefinition,
  ExpressionStatement,
  Assignment,
  ConcatenatedString,
  // Public surfaces: TypeScript and JavaScript
  FunctionDeclaration,
  GeneratorFunctionDeclaration,
  FunctionSignature,
  ClassDeclaration,
  AbstractClassDeclaration,
  MethodDefinition,
  MethodSignature,
  PublicFieldDefinition,
  FieldDefinition,
  Function,  // also the anonymous `function` keyword, which never stands as a value
  FunctionExpression,
  ArrowFunction,
  InterfaceDeclaration,
  TypeAliasDeclaration,
  EnumDeclaration,
  LexicalDeclaration,
  VariableDeclaration,
  VariableDeclarator,
  // Public surfaces: Rust
  AttributeItem,
  StructItem,
  EnumItem,
  UnionItem,
  TypeItem,
  TraitItem,
  FunctionItem,
  ConstItem,
  StaticItem,
  MacroDefinition,
  ImplItem,
  VisibilityModifier,
};

struct Fields {
  TSFieldId source = 0;
  TSFieldId function = 0;
  TSFieldId arguments = 0;
  TSFieldId argument = 0;
  TSFieldId name = 0;
  TSFieldId body = 0;
  TSFieldId path = 0;
  TSFieldId list = 0;
  TSFieldId module_name = 0;
  TSFieldId definition = 0;
  TSFieldId left = 0;
  TSFieldId right = 0;
  TSFieldId value = 0;
  TSFieldId type = 0;
  TSFieldId trait = 0;
};

/// Kinds and fields of one grammar, computed once per process.
struct GrammarInfo {
  Grammar grammar;
  std::vector<Kind> kinds;  // indexed by symbol
  Fields fields;

  Kind kind(TSNode node) const {
    TSSymbol s = ts_node_symbol(node);
    return s < kinds.size() ? kinds[s] : Kind::Other;
  }
};

const GrammarInfo& grammar_info(Grammar grammar);

/// The walk state of one file.
class Tree {
 public:
  Tree(const GrammarInfo& info, std::string_view text, TSNode root);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const GrammarInfo& info;
  const Fields& fields;
  std::string_view text;

  Kind kind(TSNode node) const { return info.kind(node); }

  /// The source bytes between the node's start and end.
  std::string_view text_of(TSNode node) const {
    if (ts_node_is_null(node)) return {};
    uint32_t start = ts_node_start_byte(node);
    uint32_t end = ts_node_end_byte(node);
    if (start > text.size() || end < start) return {};
    return text.substr(start, end - start);
  }

  /// The node's field child; a null node when it has none.
  static TSNode field(TSNode node, TSFieldId id) {
    if (id == 0) return TSNode{};
    return ts_node_child_by_field_id(node, id);
  }

  /// Calls f(child) for every child of `node` in document order, named ones only
  /// when `named_only`. `f` must not enumerate children itself (walk is fine).
  template <typename F>
  void for_each_child(TSNode node, bool named_only, F&& f) {
    if (ts_node_child_count(node) == 0) return;  // most nodes are leaves
    ts_tree_cursor_reset(&cursor_, node);
    if (!ts_tree_cursor_goto_first_child(&cursor_)) return;
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor_);
      if (!named_only || ts_node_is_named(child)) f(child);
    } while (ts_tree_cursor_goto_next_sibling(&cursor_));
  }

  /// Appends the named children of `node` to `out` in document order.
  void named_children(TSNode node, std::vector<TSNode>& out) {
    for_each_child(node, true, [&](TSNode c) { out.push_back(c); });
  }

  /// Visits every node of the subtree of `root` (itself included), named and
  /// anonymous, in document order with the same cursor as walk(). enter(node)
  /// says whether to walk the node's children; a node that was walked into gets
  /// leave(node) after its children. Not for use inside walk().
  template <typename Enter, typename Leave>
  void walk_all(TSNode root, Enter&& enter, Leave&& leave) {
    ts_tree_cursor_reset(&walk_cursor_, root);
    for (;;) {
      TSNode node = ts_tree_cursor_current_node(&walk_cursor_);
      if (enter(node) && ts_tree_cursor_goto_first_child(&walk_cursor_)) continue;
      for (;;) {
        if (ts_tree_cursor_goto_next_sibling(&walk_cursor_)) break;
        if (!ts_tree_cursor_goto_parent(&walk_cursor_)) return;
        leave(ts_tree_cursor_current_node(&walk_cursor_));
      }
    }
  }

  /// Visits the named nodes of the subtree of `root` (itself included) in
  /// document order with one cursor, so depth costs no stack. Every node gets
  /// enter(node), which says whether to walk its children, and after them
  /// leave(node). The callbacks may use every other member.
  template <typename Enter, typename Leave>
  void walk(TSNode root, Enter&& enter, Leave&& leave) {
    ts_tree_cursor_reset(&walk_cursor_, root);
    for (;;) {
      TSNode node = ts_tree_cursor_current_node(&walk_cursor_);
      bool named = ts_node_is_named(node);
      if (named && enter(node) && ts_tree_cursor_goto_first_child(&walk_cursor_)) continue;
      if (named) leave(node);
      for (;;) {
        if (ts_tree_cursor_goto_next_sibling(&walk_cursor_)) break;
        if (!ts_tree_cursor_goto_parent(&walk_cursor_)) return;
        // Back at a node whose children are done; only named nodes are entered.
        leave(ts_tree_cursor_current_node(&walk_cursor_));
      }
    }
  }

 private:
  TSTreeCursor cursor_;
  TSTreeCursor walk_cursor_;
};

/// 1-based line of the node's first character.
inline uint32_t line_of(TSNode node) { return ts_node_start_point(node).row + 1; }

}  // namespace gw::extract::syntax
