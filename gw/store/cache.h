// The per-file facts cache in `file_facts`: load every row, save the files
// parsed afresh. Neither ever fails the analysis.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/extract/extraction.h"
#include "gw/store/db.h"

namespace gw::store {

/// Every row whose stamp and facts read back; unreadable rows are left out.
/// The packed form is read where it is whole, with the extraction version the
/// row was saved with (0 when it names none); else the JSON form, as version 0.
extract::CachedFactsMap load_file_facts(Connection& c);

/// Stores the rows in one transaction; a failing row is skipped, a failing
/// commit loses the save. Reports nothing.
void save_file_facts(Connection& c, const std::vector<extract::FactsRow>& rows);

/// The compact JSON text of cached facts.
std::string facts_json(const std::vector<extract::RawImport>& imports, const std::vector<std::string>& mods,
                       uint32_t nonliteral, uint32_t loc, const core::Digest& hash);

/// The packed binary form of cached facts: what the JSON text says, read
/// back several times faster.
std::string packed_facts(const std::vector<extract::RawImport>& imports, const std::vector<std::string>& mods,
                         uint32_t nonliteral, uint32_t loc, const core::Digest& hash, extract::TestMarker marker);

/// Cached facts from their packed form; none unless the bytes are exactly one
/// record of this layout with every number in range.
std::optional<extract::CachedFacts> unpack_facts(std::string_view bytes);

/// Cached facts from their JSON text; none when anything is missing, repeated,
/// of the wrong type or out of range.
std::optional<extract::CachedFacts> parse_facts_json(std::string_view text);

/// A signed decimal of up to 128 bits ("+123", "-5"); none otherwise.
std::optional<__int128> parse_mtime_text(std::string_view text);

}  // namespace gw::store
