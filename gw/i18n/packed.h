// The built-in catalogues, read from their TOML files when the program is
// built and kept as sorted tables, so that no run parses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gw::i18n {

/// One entry of a catalogue: where its key and its text lie in the
/// catalogue's characters. Offsets rather than pointers: the built-in tables
/// then need no patching when the program is loaded at a random address, and
/// stay shared, read-only pages instead of private copies made at every start.
struct PackedEntry {
  uint32_t key_at = 0;
  uint32_t key_size = 0;
  uint32_t text_at = 0;
  uint32_t text_size = 0;
};

/// A catalogue: entries sorted by key bytes, over one run of characters.
struct PackedTable {
  std::span<const PackedEntry> entries;
  const char* chars = nullptr;

  std::string_view key(const PackedEntry& e) const { return {chars + e.key_at, e.key_size}; }
  std::string_view text(const PackedEntry& e) const { return {chars + e.text_at, e.text_size}; }
};

/// The built-in catalogue of the language with this index (en 0 … ko 4).
PackedTable packed_catalogue(size_t index);

}  // namespace gw::i18n
