// The view model: everything the web screen shows about one repository.
// It is gathered in one record, built anew for every request and kept by
// nobody. Building it reads the repository, the spec of record, the database
// and files under `.gantrywell`; it writes only what opening the database and
// the analysis's facts cache write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gw/core/error.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/check/stopped.h"
#include "gw/engine/compare/divergence.h"
#include "gw/engine/files/guard_log.h"
#include "gw/engine/view/structure_field.h"
#include "gw/engine/view/team_view.h"
#include "gw/engine/wiring/doctor.h"
#include "gw/look/analysis.h"
#include "gw/look/behavior.h"
#include "gw/look/item_changes.h"
#include "gw/spec/model.h"
#include "gw/store/db.h"
#include "gw/store/queries.h"

namespace gw::engine {

/// One finding as the screen draws it.
struct Problem {
  std::string severity;  // "stop", "caution" or "info"
  std::string shape;     // a picture word for the finding's kind
  std::string title;
  std::string detail;
  std::string instruction;
  std::vector<std::string> modules;  // modules claiming a file it names, ascending, each once
  std::vector<std::string> files;    // the paths it names, in its order
  bool operator==(const Problem&) const = default;
};

/// "stop", "caution" or "info".
std::string_view problem_severity(spec::Severity severity);
/// The picture word of a finding's kind ("upstream", "wall", "whirl", ...).
std::string_view problem_shape(const spec::Violation& violation);
/// "＋", "－", "≠" or "◆": the full-width sign of a change.
std::string_view change_mark(look::ChangeKind kind);

struct HistoryPoint {
  int64_t ts = 0;
  int64_t files = 0;
  double propagation = 0;
  int64_t blocking = 0;
  int64_t accepted = 0;
  bool operator==(const HistoryPoint&) const = default;
};

struct ChangeRow {
  std::string path;
  std::string name;
  std::string mark;
  bool guarded = false;
  bool silent = false;
  uint32_t impact = 0;
  bool operator==(const ChangeRow&) const = default;
};

struct ChangeSet {
  std::string base;
  bool working = false;
  uint64_t files = 0;
  bool has_tests = false;
  bool available = false;
  std::vector<ChangeRow> rows;
  bool operator==(const ChangeSet&) const = default;
};

struct CopyPair {
  std::string more_path;
  std::string more_name;
  uint32_t more_line = 0;
  std::string less_path;
  std::string less_name;
  uint32_t less_line = 0;
  double same = 0;
  std::optional<std::pair<uint32_t, uint32_t>> guards;    // (more, less) when they differ
  std::optional<std::pair<uint32_t, uint32_t>> branches;  // likewise
  bool operator==(const CopyPair&) const = default;
};

struct ViewProject {
  std::string name;
  std::string description;
  bool operator==(const ViewProject&) const = default;
};

struct Observations {
  uint64_t count = 0;   // snapshot rows stored, all of them
  uint64_t needed = 0;  // always kObservationsNeeded
  bool established = false;
  bool operator==(const Observations&) const = default;
};
inline constexpr uint64_t kObservationsNeeded = 8;

struct Measurement {
  uint64_t files = 0;
  uint64_t edges = 0;
  double coverage = 1.0;
  bool trustworthy = true;
  uint32_t resolved = 0;
  uint32_t unresolved = 0;
  double propagation = 0;
  uint64_t reachable_pairs = 0;
  uint64_t total_pairs = 0;
  uint32_t largest_scc = 0;
  double cyclic_ratio = 0;
  uint32_t k_core = 0;
  uint32_t k_core_size = 0;
  bool operator==(const Measurement&) const = default;
};

struct ViewLanguage {
  std::string id;
  std::string name;
  bool operator==(const ViewLanguage&) const = default;
};

/// Fields in the order the screen data writes them.
struct ViewModel {
  ViewProject project;
  std::string signal;
  std::string headline;
  std::string cause;
  std::string next;
  Observations observations;
  Measurement measurement;
  std::vector<Terrace> terraces;
  std::vector<ViewModule> unplaced;
  std::vector<std::string> orphans;
  std::vector<Flow> flows;
  std::vector<Contributor> contributors;
  std::vector<Problem> problems;
  std::vector<HistoryPoint> history;  // oldest first
  ChangeSet changes;
  std::vector<CopyPair> copies;
  bool ready = false;
  std::optional<Seen> seen;
  std::vector<StoppedEntry> stopped;  // newest first
  DoctorReport doctor;
  GateTally gate;
  std::vector<Note> gate_stops;  // newest first
  StoppedSummary stopped_tally;  // the counts of all records; no entries
  TeamView team;
  std::string lang;
  std::vector<ViewLanguage> langs;
  std::map<std::string, std::string> i18n;
  unsigned __int128 elapsed_ms = 0;
};

// The caps of the lists.
inline constexpr uint64_t kViewHistory = 60;
inline constexpr uint64_t kViewStopped = 40;
inline constexpr uint64_t kViewGateStops = 40;
inline constexpr size_t kViewChangeRows = 40;
inline constexpr size_t kViewCopies = 20;

/// The changed items of a behaviour analysis as rows: silent changes first,
/// then larger impact, then path; at most kViewChangeRows.
ChangeSet change_set(const look::BehaviorAnalysis& behavior);

/// The first kViewCopies pairs of a divergence report, in its order.
std::vector<CopyPair> copy_pairs(const DivergenceReport& report);

/// Analyses the project at `root`, reads its spec and baseline, runs the check
/// when there is a spec, and builds the view. Fails only when the analysis,
/// the spec, the baseline or the check fails; a database that cannot be read
/// costs only its sections.
core::Result<ViewModel> view_op(const std::filesystem::path& root);

/// The view of an analysed repository (the root is the analysis's). The
/// snapshots are newest first; `snapshot_rows` counts all stored. Never fails.
ViewModel build_view(const look::RepoAnalysis& analysis, const spec::Spec* spec, const CheckRun* run,
                     const std::vector<store::Snapshot>& snapshots, uint64_t snapshot_rows);

/// The newest `limit` snapshots, newest first, and the number of all stored.
store::StoreResult<std::pair<std::vector<store::Snapshot>, uint64_t>> load_view_history(
    const std::filesystem::path& root, uint64_t limit);

/// The gate's refusals in the guard log (whatever their moment), the last
/// line of the log first, at most `limit`. A missing log gives none.
std::vector<Note> recent_gate_stops(const std::filesystem::path& root, uint64_t limit);

}  // namespace gw::engine
