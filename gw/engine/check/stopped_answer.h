// The answers of the stopped and past operations.
// What the findings memory caught, and one symbol's recorded history with the
// runs that changed it. Objects keep their keys in ascending byte order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gw/core/error.h"
#include "gw/engine/check/stopped.h"
#include "gw/store/symbol_history.h"

namespace gw::engine {

/// The certainty word an answer gives for a record: "exact" or "floor" when
/// stored so, "unwatched" for any other stored word.
std::string_view answered_certainty(const StoppedEntry& entry);

/// {accepted, distinct, fixed, open, total, vanished}.
nlohmann::json encode_stopped_tally(const StoppedSummary& summary);

/// One object per record, in the given order. A stored certainty other than
/// "exact" or "floor" is answered "unwatched".
nlohmann::json encode_stopped_records(const std::vector<StoppedEntry>& entries);

/// {entries, path, symbol}; an entry without a run has null agent, model and
/// verdict and 0 tokens.
nlohmann::json encode_symbol_history(const store::SymbolHistory& history);

/// The newest `limit` states of `symbol` (of the file `path` alone when one is
/// given) from the project's ledger. A database that cannot be opened or read
/// is the error.
store::StoreResult<store::SymbolHistory> past_entries(const std::filesystem::path& root, const std::string& symbol,
                                                      const std::optional<std::string>& path, uint64_t limit);

}  // namespace gw::engine
