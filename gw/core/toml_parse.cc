#include "gw/core/toml_parse.h"

#include <fmt/format.h>

namespace gw::core {

namespace {

// Moves past the string whose opening quotes end just before `i`: past its
// closing quotes, or to the end of the line for an unclosed single-line string.
// Multi-line strings may span lines; `line` and `line_start` follow them.
size_t skip_string(std::string_view text, size_t i, char quote, bool multi, uint32_t& line, size_t& line_start) {
  const std::string_view closing = quote == '"' ? "\"\"\"" : "'''";
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      if (!multi) return i;
      ++line;
      line_start = i + 1;
    } else if (quote == '"' && c == '\\') {
      ++i;  // the escaped byte, a line end included, is content
      if (i < text.size() && text[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    } else if (c == quote) {
      if (!multi) return i + 1;
      if (text.substr(i, 3) == closing) {
        // Up to two quotes of the content may stand right before the closing three.
        size_t end = i + 3;
        while (end < text.size() && text[end] == quote && end - i < 5) ++end;
        return end;
      }
    }
    ++i;
  }
  return i;
}

// The 1-based character column of byte `i` on the line starting at `line_start`.
toml::source_index column_of(std::string_view text, size_t line_start, size_t i) {
  toml::source_index column = 1;
  for (size_t k = line_start; k < i; ++k) {
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

}  // namespace

toml::source_position toml_too_deep(std::string_view text, size_t limit) {
  size_t open = 0;         // '[' and '{' open at this point
  size_t dots = 0;         // dots of the key being read
  size_t header = 0;       // levels of the last table header
  bool in_header = false;  // reading a "[table]" or "[[table]]" header
  bool line_blank = true;  // nothing but white space so far on this line
  uint32_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    size_t depth = 0;
    switch (c) {
      case '#':
        while (i < text.size() && text[i] != '\n') ++i;
        continue;
      case '"':
      case '\'': {
        bool multi = text.substr(i, 3) == (c == '"' ? "\"\"\"" : "'''");
        i = skip_string(text, i + (multi ? 3 : 1), c, multi, line, line_start);
        line_blank = false;
        continue;
      }
      case '\n':
        ++line;
        line_start = i + 1;
        dots = 0;
        line_blank = true;
        ++i;
        continue;
      case '[':
        if (open == 0 && line_blank) {
          in_header = true;
          header = 0;
        }
        ++open;
        dots = 0;
        depth = (in_header ? 0 : header) + open;
        break;
      case '{':
        ++open;
        dots = 0;
        depth = (in_header ? 0 : header) + open;
        break;
      case ']':
      case '}':
        if (open > 0) --open;
        if (in_header && open == 0) {
          in_header = false;
          header = dots + 1;
        }
        if (!in_header) dots = 0;
        break;
      case '=':
      case ',':
        dots = 0;
        break;
      case '.':
        ++dots;
        depth = (in_header ? 0 : header) + open + dots + 1;
        break;
      default:
        break;
    }
    if (c != ' ' && c != '\t' && c != '\r') line_blank = false;
    if (depth > limit) {
      return {line, column_of(text, line_start, i)};
    }
    ++i;
  }
  return {};
}

std::expected<toml::table, TomlFailure> parse_toml(std::string_view text) {
  if (toml::source_position at = toml_too_deep(text); at.line != 0) {
    return std::unexpected(TomlFailure{
        fmt::format("nested deeper than {} levels of keys, tables and arrays", kMaxTomlNesting), {at, at, nullptr}});
  }
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(TomlFailure{std::string(e.description()), e.source()});
  }
}

}  // namespace gw::core
