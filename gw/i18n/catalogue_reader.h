// Reading a catalogue file into its flat key → text map. The catalogues are
// written in a small part of TOML (table headers, bare keys, one-line basic and
// literal strings, multi-line basic strings, comments); a reader of just that
// part is several times faster than a full TOML parser, and every program
// start that prints a text pays for one catalogue. Anything outside that part
// is left to the full parser, which also reports what is wrong.
#pragma once

#include <optional>
#include <string_view>

#include "gw/i18n/catalog.h"

namespace gw::i18n {

/// The catalogue as the small reader reads it; none when the text leaves the
/// part of TOML it knows (or breaks TOML's rules in a way it checks).
std::optional<MessageBook::Catalogue> read_plain_catalogue(std::string_view text);

/// The catalogue as the full TOML parser reads it; none when it is not TOML.
std::optional<MessageBook::Catalogue> read_toml_catalogue(std::string_view text);

}  // namespace gw::i18n
