// Reading a message catalogue from its TOML text into sorted (key, text)
// pairs. The build packs the built-in catalogues this way ahead of time; the
// program reads TOML only for catalogues a test makes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gw/i18n/packed.h"

namespace gw::i18n {

/// The dotted keys and their texts, sorted by key bytes.
using CatalogueEntries = std::vector<std::pair<std::string, std::string>>;

/// The catalogue's entries, or the TOML parser's message.
std::expected<CatalogueEntries, std::string> parse_catalogue_text(std::string_view text);

/// Entries laid out as a packed catalogue: one run of characters, each key
/// followed by its text, and where each lies in it, in the entries' order.
struct PackedText {
  std::string chars;
  std::vector<PackedEntry> entries;
};

/// The layout of `entries`; none when their text passes 4 GiB.
std::optional<PackedText> pack_entries(const CatalogueEntries& entries);

}  // namespace gw::i18n
