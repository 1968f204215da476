// Reading our TOML files with toml++: the document parse and the located
// report that every refusal carries, plus the typed readers of single values.
// Only the readers of this library include this header; it pulls in toml++.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace gw::spec {

/// One refusal of a document: its message and the region it points at
/// (`where.begin.line` is 0 when the place is unknown).
struct Problem {
  std::string message;
  toml::source_region where;
};

template <typename T>
using Read = std::expected<T, Problem>;

/// A document's text with the UTF-8 byte-order mark at its start, if any,
/// left out; positions reported by the parser count from there.
std::string_view without_bom(std::string_view text);

/// The report of a problem in `text` (the text the parser saw):
///   TOML parse error at line L, column C
///   L | the source line
///     |     ^^^^
///   message
/// Without a known place, the message alone.
std::string located_report(std::string_view text, const Problem& problem);

/// Parses `text` as one TOML document; a syntax error gives its located report.
std::expected<toml::table, std::string> parse_document(std::string_view text);

/// A document and the text its positions count in.
struct Document {
  std::string text;  // line ends normalised, a leading byte-order mark dropped
  toml::table root;
};

/// Normalises the line ends of a file's text, drops a leading byte-order mark
/// and parses it; a syntax error gives its located report.
std::expected<Document, std::string> read_document(std::string text);

/// How a refusal names the value it was given: `string "x"`, "integer `3`",
/// "floating point `0.5`", "boolean `true`", "map" (tables and date-times),
/// "sequence".
std::string found_text(const toml::node& node);

Problem invalid_type(const toml::node& node, std::string_view expected);
Problem missing_field(std::string_view name, const toml::node& table);
Problem invalid_length(size_t given, std::string_view expected, const toml::node& array);

Read<std::string> read_string(const toml::node& node);
Read<std::vector<std::string>> read_string_list(const toml::node& node);
Read<uint32_t> read_u32(const toml::node& node);
Read<bool> read_bool(const toml::node& node);
/// A float, or an integer taken as the equal float. `text` is the document,
/// needed because the parser drops the sign of "-nan".
Read<double> read_f64(const toml::node& node, std::string_view text);

}  // namespace gw::spec
