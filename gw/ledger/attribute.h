// The run ledger's record of what changed: each changed public item tied to at
// most one agent run, the test evidence of every changed file, and the
// evidence that has expired since. Rows record states, not events: a row is
// keyed without time, so returning to a state recorded before writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gw/look/analysis.h"
#include "gw/look/behavior.h"
#include "gw/store/db.h"

namespace gw::ledger {

/// How a ledger row was tied to a run: the one open run assigned to the path,
/// the one that touched it, the one open at all, or none.
enum class Attribution : uint8_t { Assigned, Observed, Window, Unknown };

/// "assigned", "observed", "window", "unknown".
std::string_view attribution_text(Attribution how);

/// Writes one ledger row per changed item (none for a state already recorded)
/// and seals the open runs that have ended. Every attribution is decided
/// before the first row is written. The number of rows written; nothing is
/// opened for an analysis without changes.
store::StoreResult<uint64_t> attribute_changes(const std::filesystem::path& root,
                                               const look::BehaviorAnalysis& behavior);

/// Writes one evidence row per changed file unless its path, subject and
/// ground were recorded before (whatever the grade then). The number written.
store::StoreResult<uint64_t> record_evidence(const std::filesystem::path& root,
                                             const look::BehaviorAnalysis& behavior);

/// The newest evidence of a path, graded independent, whose guarding tests
/// are no longer those it was recorded with, while tests still guard it.
struct ExpiredEvidence {
  std::string path;
  std::string grade;
  std::vector<std::string> tests;  // the file's guarding tests now, ascending
  int64_t ts_ns = 0;               // when the expired evidence was recorded
};

/// Sorted by path. Every failure (database, repository, test guards) gives
/// the empty list.
std::vector<ExpiredEvidence> expired_evidence(const look::RepoAnalysis& analysis);

}  // namespace gw::ledger
