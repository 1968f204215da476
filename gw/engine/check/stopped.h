// The findings memory: every Blocking finding a check catches is kept as a stopped record.
// Each record is append-only, keeps its context, and is closed once when the
// finding is fixed, accepted or gone. Records are never deleted, reopened or
// changed after closing; at most one record per fingerprint is open, which the
// database itself enforces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/engine/check/check_run.h"
#include "gw/engine/check/stopped_context.h"
#include "gw/engine/check/stopped_json.h"
#include "gw/look/analysis.h"
#include "gw/spec/model.h"
#include "gw/store/db.h"
#include "gw/store/queries.h"

namespace gw::engine {

/// How far a record's reach can be trusted: every import resolved, some not
/// (the reach is a lower bound), or a silent change (only the absence of a
/// watching test is certain).
enum class Certainty : uint8_t { Exact, Floor, Unwatched };

/// "exact", "floor", "unwatched".
std::string_view certainty_word(Certainty certainty);

/// Opens a record for each Blocking finding of `run` whose fingerprint has no
/// open record, and closes each open record whose fingerprint is no longer
/// among them: "accepted" when the check still produced the finding (the
/// baseline holds it, or it is no longer Blocking), "fixed" when lines recorded
/// as added are gone from their file, "vanished" otherwise. Stops at the first
/// database failure; what was written before stays.
store::StoreResult<void> record_findings(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                                         const spec::Spec& spec, const CheckRun& run,
                                         const DecisionSource& decisions = {});

/// One stored record, read back for showing.
struct StoppedEntry {
  int64_t id = 0;
  std::string kind;
  int64_t opened_ts = 0;
  std::optional<std::string> opened_sha;
  std::optional<int64_t> closed_ts;
  std::optional<store::Outcome> outcome;
  Certainty certainty = Certainty::Floor;
  /// The certainty word exactly as stored.
  std::string certainty_text;
  /// The finding's sentence in the current language; empty when unreadable.
  std::string what;
  Against against;
  std::optional<Attempt> attempt;
  Reach reach;
  /// The lines whose removal fixed the finding.
  std::vector<std::string> removed;
};

struct StoppedSummary {
  std::vector<StoppedEntry> entries;  // newest first
  int64_t total = 0;
  int64_t distinct = 0;  // fingerprints
  int64_t fixed = 0;
  int64_t accepted = 0;
  int64_t vanished = 0;
  int64_t open = 0;
};

/// The counts over the whole table and the newest `limit` records (a limit of
/// 2^63 or more reads all). Any database failure fails the whole call.
store::StoreResult<StoppedSummary> stopped_tallies(const std::filesystem::path& root, uint64_t limit);

/// A stored row as an entry. Never fails: a JSON text that cannot be read
/// gives the empty value of its field.
StoppedEntry read_stopped_findings(store::StoppedRecord record);

}  // namespace gw::engine
