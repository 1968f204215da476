/*
 * Parses TOML text and reads single nodes as typed values, describing a failure as a Problem: a
 * message and a place in the source. read_document settles newlines and the byte order mark before
 * parsing, so the places in the tree fit the text kept beside it. The readers return a bare
 * Problem, which located_report turns into a quoted line with marks under it. It has to be given
 * the same text the nodes were parsed from, or the quote and marks land elsewhere.
 */
#include "gw/spec/toml_doc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "gw/core/toml_parse.h"
#include "gw/core/toml_text.h"
#include "gw/spec/newlines.h"
#include "gw/spec/write.h"

namespace gw::spec {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The most characters of a source line that a report quotes.
constexpr size_t kQuotedChars = 200;

// In UTF-8 the bytes after a character's first have the top bits 10. Skipping them makes columns
// count characters: "é" is two bytes but one column.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += is_continuation(c) ? 0 : 1;
  return n;
}

// Line `line` (1-based) of `text`, without its LF; empty past the end.
std::string_view nth_line(std::string_view text, size_t line) {
  size_t start = 0;
  for (size_t i = 1; i < line; ++i) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The byte at character column `column` (1-based) of `line`, or npos.
size_t byte_at_column(std::string_view line, size_t column) {
  // A column of 0 or past the last character gives npos, which char_range takes as the line's end
  // when it looks for its upper bound.
  size_t chars = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (is_continuation(line[i])) continue;
    if (++chars == column) return i;
  }
  return std::string_view::npos;
}

// The characters of `line` from character `first` (0-based), at most `count` of them.
std::string_view char_range(std::string_view line, size_t first, size_t count) {
  size_t begin = byte_at_column(line, first + 1);
  if (begin == std::string_view::npos) return {};
  size_t end = byte_at_column(line, first + count + 1);
  return line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// How a refusal shows a float: as the canonical text writes it, NaN aside.
std::string float_text(double x) { return std::isnan(x) ? "NaN" : canonical_toml_float(x); }

}  // namespace

std::string_view without_bom(std::string_view text) {
  return text.starts_with(kBom) ? text.substr(kBom.size()) : text;
}

std::string located_report(std::string_view text, const Problem& problem) {
  const toml::source_position& begin = problem.where.begin;
  if (begin.line == 0) return problem.message;
  std::string_view line = nth_line(text, begin.line);
  size_t column = begin.column == 0 ? 1 : begin.column;
  size_t line_chars = char_count(line);
  // Marks run under the span, on this line only; a span that goes on past the
  // line is marked to the line's end, and a place at the end gets one mark.
  size_t room = line_chars >= column ? line_chars - column + 1 : 1;
  const toml::source_position& end = problem.where.end;
  size_t marks = 1;
  // The end column is exclusive: a span from column 5 to 8 gets three marks.
  if (end.line == begin.line && end.column > column) marks = end.column - column;
  if (end.line > begin.line) marks = room;
  marks = std::clamp<size_t>(marks, 1, room);
  // A long line is quoted only around the column, its cut ends shown by "…".
  std::string shown;
  size_t indent = column - 1;
  if (line_chars <= kQuotedChars) {
    shown = line;
  } else {
    // The window starts 100 characters before the column, but never so late that it would run past
    // the line. For column 300 of 500 characters, first is min(199, 300) = 199; for column 480 it
    // is min(379, 300) = 300. The comparison comes before the subtraction because size_t would
    // wrap below zero.
    size_t first = std::min(column - 1 > kQuotedChars / 2 ? column - 1 - kQuotedChars / 2 : 0,
                            line_chars - kQuotedChars);
    shown = first > 0 ? "\u2026" : "";
    shown += char_range(line, first, kQuotedChars);
    if (first + kQuotedChars < line_chars) shown += "\u2026";
    // The leading "…" takes one place, so the marks move right by one: column 300 with first at
    // 199 gives an indent of 101.
    indent = column - 1 - first + (first > 0 ? 1 : 0);
    // Keeps the marks inside the window. For a place just past the line's end the difference is 0,
    // and the lower bound still leaves one mark.
    marks = std::clamp<size_t>(first + kQuotedChars - (column - 1), 1, marks);
  }
  std::string number = std::to_string(begin.line);
  // The blank margin is as wide as the line number, so the bars stand under each other.
  return fmt::format("TOML parse error at line {}, column {}\n{} | {}\n{} | {}{}\n{}", begin.line, column,
                     number, shown, std::string(number.size(), ' '), std::string(indent, ' '),
                     std::string(marks, '^'), problem.message);
}

// Parses the text just as given, without touching newlines or a byte order mark. The error is a
// finished report, not a Problem.
std::expected<toml::table, std::string> parse_document(std::string_view text) {
  auto root = core::parse_toml(text);
  if (!root) return std::unexpected(located_report(text, Problem{std::move(root.error().message), root.error().where}));
  return std::move(*root);
}

std::expected<Document, std::string> read_document(std::string text) {
  // The text takes its final form before parsing and is stored with the tree, so later problems
  // can be located in doc.text.
  Document doc{normalize_newlines(std::move(text)), {}};
  if (doc.text.starts_with(kBom)) doc.text.erase(0, kBom.size());
  auto root = parse_document(doc.text);
  if (!root) return std::unexpected(std::move(root.error()));
  doc.root = std::move(*root);
  return doc;
}

// The dereferences rely on the switch: each case asks for the type the node is known to have.
std::string found_text(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string " + core::toml_quote(*node.value<std::string_view>());
    case toml::node_type::integer: return fmt::format("integer `{}`", *node.value<int64_t>());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", float_text(*node.value_exact<double>()));
    case toml::node_type::boolean: return fmt::format("boolean `{}`", *node.value<bool>());
    case toml::node_type::array: return "sequence";
    default: return "map";  // tables, and dates and times, which read as maps
  }
}

Problem invalid_type(const toml::node& node, std::string_view expected) {
  return Problem{fmt::format("invalid type: {}, expected {}", found_text(node), expected), node.source()};
}

// A missing key has no place of its own, so the problem points at the table that lacks it.
Problem missing_field(std::string_view name, const toml::node& table) {
  return Problem{fmt::format("missing field `{}`", name), table.source()};
}

Problem invalid_length(size_t given, std::string_view expected, const toml::node& array) {
  return Problem{fmt::format("invalid length {}, expected {}", given, expected), array.source()};
}

// value_exact does not convert, so an integer is refused rather than read as text.
Read<std::string> read_string(const toml::node& node) {
  if (auto s = node.value_exact<std::string>()) return std::move(*s);
  return std::unexpected(invalid_type(node, "a string"));
}

// Stops at the first item that is not a string and reports that item's place, not the list's. An
// empty array gives an empty list.
Read<std::vector<std::string>> read_string_list(const toml::node& node) {
  const toml::array* array = node.as_array();
  if (array == nullptr) return std::unexpected(invalid_type(node, "a sequence"));
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const toml::node& item : *array) {
    auto s = read_string(item);
    if (!s) return std::unexpected(std::move(s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

// A wrong type and a number out of range get different messages. 4294967295 is accepted; -1 and
// 4294967296 are refused as invalid values.
Read<uint32_t> read_u32(const toml::node& node) {
  auto n = node.value_exact<int64_t>();
  if (!n) return std::unexpected(invalid_type(node, "u32"));
  if (*n < 0 || *n > int64_t{std::numeric_limits<uint32_t>::max()}) {
    return std::unexpected(
        Problem{fmt::format("invalid value: {}, expected u32", found_text(node)), node.source()});
  }
  return static_cast<uint32_t>(*n);
}

Read<bool> read_bool(const toml::node& node) {
  if (auto b = node.value_exact<bool>()) return *b;
  return std::unexpected(invalid_type(node, "a boolean"));
}

// An integer is accepted as well, so 1 reads as 1.0. The text serves only to find the sign of a
// NaN.
Read<double> read_f64(const toml::node& node, std::string_view text) {
  if (auto n = node.value_exact<int64_t>()) return static_cast<double>(*n);
  auto x = node.value_exact<double>();
  if (!x) return std::unexpected(invalid_type(node, "f64"));
  // The sign of a NaN is taken from the source: a minus at the node's first character gives a
  // negative one. If the place cannot be found in the text, the result is positive.
  if (std::isnan(*x)) {
    std::string_view line = nth_line(text, node.source().begin.line);
    size_t at = byte_at_column(line, node.source().begin.column);
    if (at != std::string_view::npos && line[at] == '-') return -std::numeric_limits<double>::quiet_NaN();
    return std::numeric_limits<double>::quiet_NaN();
  }
  return *x;
}

}  // namespace gw::spec
