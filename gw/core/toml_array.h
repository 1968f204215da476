// TOML arrays for the files we compose as text.
#pragma once

#include <span>
#include <string>

namespace gw::core {

/// "[", each text as toml_quote gives it, joined by ", ", "]"; "[]" when empty.
/// Never spans several lines.
std::string toml_string_array(std::span<const std::string> items);

/// An array of values already written as TOML (`items`, each one value): "[]"
/// when empty, "[value]" for one, and otherwise "[", a line per value indented
/// by four blanks and ended by a comma, and "]" on a line of its own. No line
/// end after the closing bracket.
std::string toml_block_array(std::span<const std::string> items);

}  // namespace gw::core
