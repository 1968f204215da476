// Unicode White_Space in UTF-8 text: what "blank" and "trimmed" mean for texts
// people write (a Japanese author's U+3000 counts as a blank too).
#pragma once

#include <cstddef>
#include <string_view>

namespace gw::core {

/// Byte length of the White_Space character that begins `s`, else 0.
size_t white_space_length(std::string_view s);

/// Byte length of the White_Space character that ends `s`, else 0.
size_t trailing_white_space_length(std::string_view s);

/// `s` without White_Space at either end.
std::string_view trim_white_space(std::string_view s);

/// True when `s` holds nothing but White_Space.
inline bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

}  // namespace gw::core
