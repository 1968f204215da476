// The one entry through which every TOML text is parsed. toml++ descends
// recursively into nested keys, tables and arrays (and frees them the same
// way), so a text nested deep enough would overflow the stack: such a text is
// refused before the parser sees it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace gw::core {

/// The deepest nesting a TOML text may have: levels of dotted keys, table
/// headers, arrays and inline tables counted together.
inline constexpr size_t kMaxTomlNesting = 256;

/// Where a TOML text first nests deeper than `limit`, found by a lexical pass
/// (strings and comments skipped) that over-counts rather than under-counts:
/// every '.' of a key, every open '[' and '{', and the levels of the current
/// table header. A position whose line is 0 when the text stays within.
toml::source_position toml_too_deep(std::string_view text, size_t limit = kMaxTomlNesting);

/// Why a text was refused, and the region it points at (line 0: no place).
struct TomlFailure {
  std::string message;
  toml::source_region where;
};

/// toml++'s parse of `text`, refused without parsing when the text nests
/// deeper than kMaxTomlNesting.
std::expected<toml::table, TomlFailure> parse_toml(std::string_view text);

}  // namespace gw::core
