/*
 * Translates the names used by the tree-sitter grammars into small numbers, so that walks compare
 * enum values and field ids instead of strings. The first call to grammar_info builds the tables
 * of all four grammars, and later calls hand out references to them. A Tree then joins one such
 * table with a file's text and the two cursors that its traversals move.
 */
#include "gw/extract/syntax.h"

#include <array>
#include <cstring>
#include <utility>

namespace gw::extract::syntax {

namespace {

// One list serves all grammars, and a name that a grammar lacks simply matches nothing there. The
// four comment names share one kind, so a single comparison finds any of them. A new Kind needs a
// row here, or no node will ever be given it.
constexpr std::pair<std::string_view, Kind> kKindNames[] = {
    {"comment", Kind::Comment},
    {"line_comment", Kind::Comment},
    {"block_comment", Kind::Comment},
    {"doc_comment", Kind::Comment},
    {"identifier", Kind::Identifier},
    {"import_statement", Kind::ImportStatement},
    {"import_clause", Kind::ImportClause},
    {"import_require_clause", Kind::ImportRequireClause},
    {"export_statement", Kind::ExportStatement},
    {"call_expression", Kind::CallExpression},
    {"string", Kind::String},
    {"string_fragment", Kind::StringFragment},
    {"template_string", Kind::TemplateString},
    {"template_substitution", Kind::TemplateSubstitution},
    {"type", Kind::Type},
    {"import", Kind::Import},
    {"import_specifier", Kind::ImportSpecifier},
    {"export_specifier", Kind::ExportSpecifier},
    {"namespace_import", Kind::NamespaceImport},
    {"namespace_export", Kind::NamespaceExport},
    {"use_declaration", Kind::UseDeclaration},
    {"mod_item", Kind::ModItem},
    {"macro_invocation", Kind::MacroInvocation},
    {"token_tree", Kind::TokenTree},
    {"scoped_identifier", Kind::ScopedIdentifier},
    {"scoped_type_identifier", Kind::ScopedTypeIdentifier},
    {"type_identifier", Kind::TypeIdentifier},
    {"crate", Kind::Crate},
    {"super", Kind::Super},
    {"self", Kind::Self},
    {"metavariable", Kind::Metavariable},
    {"primitive_type", Kind::PrimitiveType},
    {"use_as_clause", Kind::UseAsClause},
    {"use_wildcard", Kind::UseWildcard},
    {"use_list", Kind::UseList},
    {"scoped_use_list", Kind::ScopedUseList},
    {"import_from_statement", Kind::ImportFromStatement},
    {"call", Kind::Call},
    {"dotted_name", Kind::DottedName},
    {"aliased_import", Kind::AliasedImport},
    {"relative_import", Kind::RelativeImport},
    {"wildcard_import", Kind::WildcardImport},
    {"function_definition", Kind::FunctionDefinition},
    {"class_definition", Kind::ClassDefinition},
    {"decorated_definition", Kind::DecoratedDefinition},
    {"expression_statement", Kind::ExpressionStatement},
    {"assignment", Kind::Assignment},
    {"concatenated_string", Kind::ConcatenatedString},
    {"function_declaration", Kind::FunctionDeclaration},
    {"generator_function_declaration", Kind::GeneratorFunctionDeclaration},
    {"function_signature", Kind::FunctionSignature},
    {"class_declaration", Kind::ClassDeclaration},
    {"abstract_class_declaration", Kind::AbstractClassDeclaration},
    {"method_definition", Kind::MethodDefinition},
    {"method_signature", Kind::MethodSignature},
    {"public_field_definition", Kind::PublicFieldDefinition},
    {"field_definition", Kind::FieldDefinition},
    {"function", Kind::Function},
    {"function_expression", Kind::FunctionExpression},
    {"arrow_function", Kind::ArrowFunction},
    {"interface_declaration", Kind::InterfaceDeclaration},
    {"type_alias_declaration", Kind::TypeAliasDeclaration},
    {"enum_declaration", Kind::EnumDeclaration},
    {"lexical_declaration", Kind::LexicalDeclaration},
    {"variable_declaration", Kind::VariableDeclaration},
    {"variable_declarator", Kind::VariableDeclarator},
    {"attribute_item", Kind::AttributeItem},
    {"struct_item", Kind::StructItem},
    {"enum_item", Kind::EnumItem},
    {"union_item", Kind::UnionItem},
    {"type_item", Kind::TypeItem},
    {"trait_item", Kind::TraitItem},
    {"function_item", Kind::FunctionItem},
    {"const_item", Kind::ConstItem},
    {"static_item", Kind::StaticItem},
    {"macro_definition", Kind::MacroDefinition},
    {"impl_item", Kind::ImplItem},
    {"visibility_modifier", Kind::VisibilityModifier},
};

// Gives 0 when the grammar has no field of this name. Tree::field turns that 0 into a null node,
// so walks can ask for a field that only another language has.
TSFieldId field_id(const TSLanguage* lang, const char* name) {
  return ts_language_field_id_for_name(lang, name, static_cast<uint32_t>(std::strlen(name)));
}

GrammarInfo make_info(Grammar grammar) {
  const TSLanguage* lang = grammar_language(grammar);
  GrammarInfo info;
  info.grammar = grammar;
  uint32_t count = ts_language_symbol_count(lang);
  // Symbols start as Other, and a match below overrides that. The symbol of an ERROR node lies
  // beyond this count, which is why GrammarInfo::kind checks the bound before indexing.
  info.kinds.assign(count, Kind::Other);
  // Goes through the symbols rather than looking up each name once, because several symbols of a
  // grammar can carry the same name and all of them need the kind.
  for (uint32_t s = 0; s < count; ++s) {
    const char* name = ts_language_symbol_name(lang, static_cast<TSSymbol>(s));
    // A symbol without a name stays Other; comparing a null pointer with a string_view would be
    // undefined.
    if (name == nullptr) continue;
    for (const auto& [text, kind] : kKindNames) {
      if (text == name) {
        info.kinds[s] = kind;
        break;
      }
    }
  }
  // A member added to Fields must also be filled here; left at 0, its lookups would quietly give
  // null nodes.
  Fields& f = info.fields;
  f.source = field_id(lang, "source");
  f.function = field_id(lang, "function");
  f.arguments = field_id(lang, "arguments");
  f.argument = field_id(lang, "argument");
  f.name = field_id(lang, "name");
  f.body = field_id(lang, "body");
  f.path = field_id(lang, "path");
  f.list = field_id(lang, "list");
  f.module_name = field_id(lang, "module_name");
  f.definition = field_id(lang, "definition");
  f.left = field_id(lang, "left");
  f.right = field_id(lang, "right");
  f.value = field_id(lang, "value");
  f.type = field_id(lang, "type");
  f.trait = field_id(lang, "trait");
  return info;
}

}  // namespace

const GrammarInfo& grammar_info(Grammar grammar) {
  // The entries must stand in the order of the Grammar values, since the value is the index: Rust
  // is third here, so it is found only if its value is 2. Initialisation of a local static runs
  // once even when threads race, and the references stay valid until the process exits.
  static const std::array<GrammarInfo, kGrammarCount> infos = {
      make_info(Grammar::TypeScript), make_info(Grammar::Tsx), make_info(Grammar::Rust),
      make_info(Grammar::Python)};
  return infos[static_cast<size_t>(grammar)];
}

// The tree keeps references to the grammar tables and a view of the text, so both must outlive it,
// as must the syntax tree that owns `root`. There are two cursors so that a callback of walk() can
// list children without losing the walk's place; each traversal resets its cursor, so starting at
// the root is only a valid first position.
Tree::Tree(const GrammarInfo& info, std::string_view text, TSNode root)
    : info(info),
      fields(info.fields),
      text(text),
      cursor_(ts_tree_cursor_new(root)),
      walk_cursor_(ts_tree_cursor_new(root)) {}

// Each cursor owns heap memory that the C library does not free by itself. A copied Tree would
// free it twice, hence the deleted copy operations.
Tree::~Tree() {
  ts_tree_cursor_delete(&cursor_);
  ts_tree_cursor_delete(&walk_cursor_);
}

}  // namespace gw::extract::syntax
