// Texts that tests build: a piece repeated, for deep nesting and long strings,
// and a text padded to a size, for bounds.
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

/// `head`, then a "# " comment of 'x' that makes the text `size` bytes long
/// (TOML and line manifests read the padding as a comment).
inline std::string padded_to(std::string_view head, size_t size) {
  std::string out(head);
  out += "# ";
  out.resize(size, 'x');
  return out;
}

}  // namespace gw::core::testing
