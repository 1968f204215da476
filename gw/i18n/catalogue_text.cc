#include "gw/i18n/catalogue_text.h"

#include <cstdint>

#include <algorithm>

#include <toml++/toml.h>

#include "gw/core/toml_parse.h"

namespace gw::i18n {

namespace {

// toml++ turns the CR LF line ends inside multi-line strings into LF, but the
// catalogue keeps them. Before parsing, each raw line end inside a multi-line
// basic string is written as the escapes \r\n (the line end right after the
// opening quotes is dropped, as TOML drops it).
std::string escape_multiline_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 256);
  enum class State { Outside, Comment, Basic, Literal, MultiBasic, MultiLiteral } st = State::Outside;
  size_t i = 0;
  auto starts = [&](std::string_view s) { return text.substr(i).starts_with(s); };
  while (i < text.size()) {
    char c = text[i];
    switch (st) {
      case State::Outside:
        if (c == '#') {
          st = State::Comment;
        } else if (starts("\"\"\"")) {
          out.append("\"\"\"");
          i += 3;
          if (starts("\r\n")) i += 2;
          else if (starts("\n")) i += 1;
          st = State::MultiBasic;
          continue;
        } else if (starts("'''")) {
          out.append("'''");
          i += 3;
          st = State::MultiLiteral;
          continue;
        } else if (c == '"') {
          st = State::Basic;
        } else if (c == '\'') {
          st = State::Literal;
        }
        out.push_back(c);
        ++i;
        break;
      case State::Comment:
        if (c == '\n') st = State::Outside;
        out.push_back(c);
        ++i;
        break;
      case State::Basic:
        if (c == '\\' && i + 1 < text.size()) {
          out.append(text.substr(i, 2));
          i += 2;
          continue;
        }
        if (c == '"' || c == '\n') st = State::Outside;
        out.push_back(c);
        ++i;
        break;
      case State::Literal:
        if (c == '\'' || c == '\n') st = State::Outside;
        out.push_back(c);
        ++i;
        break;
      case State::MultiBasic:
        if (c == '\\' && i + 1 < text.size()) {
          if (text[i + 1] == '\r' || text[i + 1] == '\n' || text[i + 1] == ' ' || text[i + 1] == '\t') {
            // A line-ending backslash: TOML drops it with the white space that follows.
            size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
            out.append(text.substr(i, j - i));
            i = j;
            continue;
          }
          out.append(text.substr(i, 2));
          i += 2;
          continue;
        }
        if (starts("\"\"\"")) {
          // Up to two further quotes may close the string as part of its value.
          size_t q = 3;
          while (q < 5 && i + q < text.size() && text[i + q] == '"') ++q;
          out.append(text.substr(i, q));
          i += q;
          st = State::Outside;
          continue;
        }
        if (starts("\r\n")) {
          out.append("\\r\\n");
          i += 2;
          continue;
        }
        if (c == '\n') {
          out.append("\\n");
          ++i;
          continue;
        }
        out.push_back(c);
        ++i;
        break;
      case State::MultiLiteral:
        if (starts("'''")) {
          out.append("'''");
          i += 3;
          st = State::Outside;
          continue;
        }
        out.push_back(c);
        ++i;
        break;
    }
  }
  return out;
}

void flatten(const toml::table& table, const std::string& prefix, CatalogueEntries& out) {
  for (const auto& [name, node] : table) {
    std::string key = prefix.empty() ? std::string(name.str()) : prefix + "." + std::string(name.str());
    if (const toml::table* sub = node.as_table()) {
      flatten(*sub, key, out);
    } else if (const auto* s = node.as_string()) {
      out.emplace_back(std::move(key), s->get());
    }
  }
}

}  // namespace

std::expected<CatalogueEntries, std::string> parse_catalogue_text(std::string_view text) {
  CatalogueEntries out;
  if (text.empty()) return out;
  auto doc = core::parse_toml(escape_multiline_line_ends(text));
  if (!doc) return std::unexpected(std::string(doc.error().message));
  flatten(*doc, "", out);
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  // A dotted key and a table can spell the same key; the first one read stays.
  out.erase(std::unique(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
            out.end());
  return out;
}

std::optional<PackedText> pack_entries(const CatalogueEntries& entries) {
  PackedText out;
  out.entries.reserve(entries.size());
  for (const auto& [key, text] : entries) {
    if (uint64_t{out.chars.size()} + key.size() + text.size() > UINT32_MAX) return std::nullopt;
    auto at = static_cast<uint32_t>(out.chars.size());
    out.entries.push_back({at, static_cast<uint32_t>(key.size()), static_cast<uint32_t>(at + key.size()),
                           static_cast<uint32_t>(text.size())});
    out.chars += key;
    out.chars += text;
  }
  return out;
}

}  // namespace gw::i18n
