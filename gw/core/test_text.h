// Texts that tests build: a piece repeated, for deep nesting and long strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gw::core::testing {

/// `piece` written `times` times in a row.
inline std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace gw::core::testing
