// UTF-8 validity, as strict as the Unicode standard: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace gw::core {

/// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it
/// is not one (or `s` is empty).
size_t utf8_sequence_length(std::string_view s);

/// True when `bytes` is well-formed UTF-8 from start to end.
bool is_valid_utf8(std::string_view bytes);

}  // namespace gw::core
