// The built-in catalogues, read from their TOML files when the program is
// built and kept as sorted tables, so that no run parses them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace gw::i18n {

struct PackedEntry {
  std::string_view key;
  std::string_view text;
};

/// The built-in catalogue of the language with this index (en 0 … ko 4),
/// sorted by key bytes.
std::span<const PackedEntry> packed_catalogue(size_t index);

}  // namespace gw::i18n
