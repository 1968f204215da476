// Work tickets: an agent opens one before it writes and closes it when it is done.
// Opening checks the repository and keeps the fingerprints of every finding
// already there; closing checks again and holds against the ticket only what it
// added, and outward promises of its region changed without a decision recorded
// under it. Tickets live in the `task` table of the project database, so they
// survive a lost conversation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/core/error.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/memory/handoff.h"
#include "gw/look/analysis.h"
#include "gw/spec/model.h"
#include "gw/spec/texts.h"
#include "gw/spec/violation.h"
#include "gw/store/tasks.h"

namespace gw::engine {

struct StartResult {
  int64_t id = 0;
  /// The contract to keep; with the region's handoff after two line feeds
  /// when it has one (the stored contract is without it).
  std::string contract;
  uint64_t known = 0;  // fingerprints present at opening
  std::optional<Handoff> handoff;
};

struct IntroducedItem {
  bool blocking = false;
  std::string human;
  std::string instruction;
  bool operator==(const IntroducedItem&) const = default;
};

struct FinishResult {
  int64_t id = 0;
  std::optional<Handoff> handoff_gone;  // the region's note that passing removed
  bool ok = false;                      // no item of `introduced` blocks
  int64_t attempts = 0;                 // after this attempt
  /// The promise item first when there is one, then one per added finding.
  std::vector<IntroducedItem> introduced;
  uint64_t inherited = 0;  // findings still present that were there at opening
};

/// An exported item of a region removed or given a new signature.
struct PromiseChange {
  std::string path;
  std::string name;
  bool operator==(const PromiseChange&) const = default;
};

/// The promise changes the promise item names, at most.
inline constexpr size_t kPromiseNamesShown = 5;

/// Every fingerprint of every finding, finding by finding, repeats kept.
std::vector<std::string> known_fingerprints(std::span<const spec::Violation> findings);

/// Opens a ticket for `text` (may be empty) in `region` (none: no region; a
/// region is taken as given). Runs the full check without recording it,
/// composes the contract (the repository's texts in it as `shown` asks) with
/// what earlier failed checks recorded, and stores the ticket "open" with the
/// fingerprints present, HEAD (none without git) and the clock. No spec of
/// record: a Spec error with the plan.no-spec text and nothing stored; a
/// database that cannot be opened or written: an Io error with the store's text.
core::Result<StartResult> start_ticket(const std::filesystem::path& root, std::string_view text,
                                       const std::optional<std::string>& region,
                                       spec::Shown shown = spec::Shown::Exact);

/// Closes ticket `id`: a done ticket answers ok at once, untouched. Otherwise
/// the check runs and is recorded (its recording may fail unnoticed); a
/// finding is inherited only when every one of its fingerprints was present
/// at opening, so a finding that grew by a file is the ticket's. The ticket
/// becomes "done" (its region's handoff removed) or "failed" with the human
/// texts of the blocking items; each closing counts one attempt. The answer's
/// texts carry the repository's texts as `shown` asks; the stored ones are
/// exact. No such ticket: a Spec error with the task.no-such text.
core::Result<FinishResult> finish_ticket(const std::filesystem::path& root, int64_t id,
                                         spec::Shown shown = spec::Shown::Exact);

/// The exported items of the check's behaviour analysis removed or with a
/// changed signature whose path starts with a prefix of the plan region named
/// exactly `region`; in the analysis's order. None for a region the plan does
/// not know.
std::vector<PromiseChange> promise_changes(const CheckRun& check, std::string_view region,
                                           const look::RepoAnalysis& analysis, const spec::Spec& spec);

/// Whether any decided record of the region, live or superseded, was recorded
/// under ticket `id`.
bool decided_by_ticket(const std::filesystem::path& root, std::string_view region, int64_t id);

/// The tickets that are not done, failed ones first, then the newest opened
/// first; the database's failure as an Io error with the store's text.
core::Result<std::vector<store::Task>> list_open_tasks(const std::filesystem::path& root);

/// {contract, handoff (only when found), id, known}.
nlohmann::json encode_start_result(const StartResult& result);
/// {attempts, handoff_gone (only when removed), id, inherited, introduced, ok}.
nlohmann::json encode_finish_result(const FinishResult& result);
/// The tickets as the tasks answer lists them; null for absent values.
nlohmann::json encode_task_rows(std::span<const store::Task> tasks);
/// The tickets whose state is exactly "failed".
uint64_t count_failed(std::span<const store::Task> tasks);

}  // namespace gw::engine
