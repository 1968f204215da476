// Lower-casing of UTF-8 text by the Unicode case tables, for comparisons that
// people expect to ignore letter case in any script ("Bildschirm" and
// "BILDSCHIRM", "Écran" and "écran").
#pragma once

#include <string>
#include <string_view>

namespace gw::core {

/// Every letter of `text` in its lower-case form: the Unicode lower-case
/// mapping of each code point, with the two mappings that depend on more than
/// one character applied too (capital I with dot above becomes "i" and a
/// combining dot; a capital sigma that ends a word becomes the final sigma).
/// Bytes that are not valid UTF-8 stay as they are.
std::string lower_case(std::string_view text);

/// Whether two texts are equal once the letters A to Z are taken as a to z;
/// every other byte compares exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace gw::core
