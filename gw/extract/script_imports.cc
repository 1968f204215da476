// Imports of TypeScript and JavaScript: import and re-export statements,
// require("...") and import("...") calls (import(`...`) too, without `${}`).
//
// Imports are listed as a stack walk meets them: pop a node, examine it, push
// its named children in document order, so siblings come out last first.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/paths.h"
#include "gw/extract/import_walks.h"

namespace gw::extract {

namespace {

using syntax::Kind;
using syntax::Tree;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The code point `hex` writes: hex digits only, at most U+10FFFF.
std::optional<char32_t> hex_code(std::string_view hex) {
  if (hex.empty()) return std::nullopt;
  char32_t value = 0;
  for (char c : hex) {
    if (!is_hex(c)) return std::nullopt;
    value = value * 16 + hex_value(c);
    if (value > 0x10FFFF) return std::nullopt;
  }
  return value;
}

// The character a backslash and `c` stand for, where it is not `c` itself.
std::optional<char32_t> single_escape(char c) {
  switch (c) {
    case 'b':
      return U'\b';
    case 'f':
      return U'\f';
    case 'n':
      return U'\n';
    case 'r':
      return U'\r';
    case 't':
      return U'\t';
    case 'v':
      return U'\v';
    default:
      return std::nullopt;
  }
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The value of a string literal's text between its quotes (a template
// literal's with `in_template`), as the runtime reads it: every escape
// sequence decoded, line continuations dropped. A specifier is a value, so
// '\u002e\u002e/ui' names "../ui" as plainly as '../ui' does. Two escaped
// halves of a surrogate pair make one character; a half alone becomes U+FFFD,
// as it does when Node turns the text into a file path. None for what names
// no module: an escape the language refuses (a malformed \x or \u, a code
// point past U+10FFFF, an octal escape in a template literal) and a text
// holding NUL, which no file path can hold.
std::optional<std::string> script_string_value(std::string_view raw, bool in_template) {
  if (raw.find_first_of(std::string_view("\\\r\0", 3)) == std::string_view::npos) return std::string(raw);
  std::u32string units;  // code points, with each escaped surrogate half kept alone
  units.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c != '\\') {
      if (in_template && c == '\r') {  // a template's line ends all read as "\n"
        units.push_back(U'\n');
        i += raw.substr(i, 2) == "\r\n" ? 2 : 1;
        continue;
      }
      auto [cp, n] = core::code_point_at(raw, i);
      units.push_back(cp);
      i += n;
      continue;
    }
    if (++i >= raw.size()) return std::nullopt;
    c = raw[i];
    if (auto single = single_escape(c)) {
      units.push_back(*single);
      ++i;
      continue;
    }
    switch (c) {
      case '\n':  // a line continuation
        ++i;
        continue;
      case '\r':
        i += raw.substr(i, 2) == "\r\n" ? 2 : 1;
        continue;
      case 'x': {
        auto code = raw.size() - i > 2 ? hex_code(raw.substr(i + 1, 2)) : std::nullopt;
        if (!code) return std::nullopt;
        units.push_back(*code);
        i += 3;
        continue;
      }
      case 'u': {
        std::string_view hex;
        if (raw.substr(i + 1, 1) == "{") {
          size_t close = raw.find('}', i + 2);
          if (close == std::string_view::npos) return std::nullopt;
          hex = raw.substr(i + 2, close - i - 2);
          i = close + 1;
        } else {
          if (raw.size() - i <= 4) return std::nullopt;
          hex = raw.substr(i + 1, 4);
          i += 5;
        }
        auto code = hex_code(hex);
        if (!code) return std::nullopt;
        units.push_back(*code);
        continue;
      }
      default:
        break;
    }
    if (c >= '0' && c <= '9') {
      bool digit_follows = i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '9';
      if (c == '0' && !digit_follows) {
        units.push_back(0);
        ++i;
        continue;
      }
      if (in_template) return std::nullopt;  // a template literal has no octal escapes
      if (c >= '8') {  // \8 and \9 stand for the digit
        units.push_back(static_cast<char32_t>(c));
        ++i;
        continue;
      }
      // A legacy octal escape: up to three digits from 0-3, two from 4-7.
      size_t most = c <= '3' ? 3 : 2, n = 0;
      char32_t value = 0;
      for (; n < most && i < raw.size() && is_octal(raw[i]); ++n, ++i) {
        value = value * 8 + static_cast<char32_t>(raw[i] - '0');
      }
      units.push_back(value);
      continue;
    }
    // Any other character stands for itself; a line separator after the
    // backslash continues the line.
    auto [cp, n] = core::code_point_at(raw, i);
    if (cp != 0x2028 && cp != 0x2029) units.push_back(cp);
    i += n;
  }
  std::string out;
  out.reserve(units.size());
  for (size_t k = 0; k < units.size(); ++k) {
    char32_t cp = units[k];
    if (cp == 0) return std::nullopt;
    if (is_high_surrogate(cp) && k + 1 < units.size() && is_low_surrogate(units[k + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[k + 1] - 0xDC00);
      ++k;
    } else if (is_high_surrogate(cp) || is_low_surrogate(cp)) {
      cp = 0xFFFD;
    }
    core::append_utf8(out, cp);
  }
  return out;
}

// A node that may hold a specifier: whether it is a literal, and its value.
struct Literal {
  bool literal = false;
  std::optional<std::string> value;  // none: a literal that names no module
};

// A string literal, or with `templates` a template literal without
// substitutions too (import(`./x.js`) names its module as plainly as a string
// does), with its value (script_string_value). A literal tree-sitter could
// not close has none.
Literal literal_of(Tree& tree, TSNode node, bool templates) {
  if (ts_node_is_null(node)) return {};
  Kind kind = tree.kind(node);
  if (kind != Kind::String && !(templates && kind == Kind::TemplateString)) return {};
  bool substituted = false;
  tree.for_each_child(node, false, [&](TSNode child) {
    if (tree.kind(child) == Kind::TemplateSubstitution) substituted = true;
  });
  if (substituted) return {};
  std::string_view whole = tree.text_of(node);
  if (whole.size() < 2 || whole.front() != whole.back() || ts_node_has_error(node)) return {true, std::nullopt};
  return {true, script_string_value(whole.substr(1, whole.size() - 2), kind == Kind::TemplateString)};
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
        Literal spec = literal_of(tree, source, false);
        if (spec.value) {
          Specifiers s = count_specifiers(tree, node, scratch);
          bool type_only = is_type_only(tree, node) || s.all_type_only;
          add(facts, *spec.value, node, s.count, type_only ? ImportKind::TypeOnly : ImportKind::Import);
        } else if (spec.literal) {
          ++facts.nonliteral;
        }
        break;
      }
      case Kind::ExportStatement: {
        Literal spec = literal_of(tree, Tree::field(node, f.source), false);
        if (spec.value) {
          Specifiers s = count_specifiers(tree, node, scratch);
          add(facts, *spec.value, node, s.count,
              is_type_only(tree, node) ? ImportKind::TypeOnly : ImportKind::Import);
        } else if (spec.literal) {
          ++facts.nonliteral;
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
        if (auto spec = literal_of(tree, *arg, dynamic).value) {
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
