// One-line TOML arrays of strings for the files we compose as text.
#pragma once

#include <span>
#include <string>

namespace gw::core {

/// "[", each text as toml_quote gives it, joined by ", ", "]"; "[]" when empty.
/// Never spans several lines.
std::string toml_string_array(std::span<const std::string> items);

}  // namespace gw::core
