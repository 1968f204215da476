// The JSON documents the timeline, history and stopped subcommands print with
// --json in place of their reports.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/engine/check/stopped.h"
#include "gw/engine/files/guard_log.h"
#include "gw/history/path_summary.h"
#include "gw/store/queries.h"

namespace gw::cli {

/// The snapshot rows in the order given, as a pretty JSON array; every column
/// under its name in column order, a missing or non-finite value as null.
std::string snapshot_json(const std::vector<store::Snapshot>& rows);

/// The history document's `files`: one object per path in the order given.
nlohmann::json history_widths_json(const std::vector<history::PathSummary>& rows);

/// The four members of the stopped document.
nlohmann::json stopped_tally_json(const engine::StoppedSummary& summary);
nlohmann::json gate_tally_json(const engine::GateTally& tally);
nlohmann::json gate_stops_json(const std::vector<engine::Note>& notes);
nlohmann::json stopped_records_json(const std::vector<const engine::StoppedEntry*>& shown);

}  // namespace gw::cli
