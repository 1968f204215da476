// Composing TOML text: the one quoting of strings used by every file we write.
#pragma once

#include <string>
#include <string_view>

namespace gw::core {

/// `text` as a TOML basic string, quotes included: backslash, double quote and
/// every control character (U+0000–U+001F, U+007F) escaped.
std::string toml_quote(std::string_view text);

}  // namespace gw::core
