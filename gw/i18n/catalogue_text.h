// Reading a message catalogue from its TOML text into sorted (key, text)
// pairs. The build packs the built-in catalogues this way ahead of time; the
// program reads TOML only for catalogues a test makes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gw::i18n {

/// The dotted keys and their texts, sorted by key bytes.
using CatalogueEntries = std::vector<std::pair<std::string, std::string>>;

/// The catalogue's entries, or the TOML parser's message.
std::expected<CatalogueEntries, std::string> parse_catalogue_text(std::string_view text);

}  // namespace gw::i18n
