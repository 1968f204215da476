/*
 * Gathers what is known about one project into a single ViewModel. view_op runs the analysis,
 * loads the spec and baseline, runs the check when there is a spec, and reads the snapshot
 * history; build_view then fills the model from these and from records it reads under the root.
 * The helpers turn findings, changes and copies into rows with short words and marks. A spec,
 * baseline or check that fails ends the operation, while a history that cannot be read only leaves
 * its part empty.
 */
#include "gw/engine/view.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "gw/engine/check_answer.h"
#include "gw/engine/divergence.h"
#include "gw/engine/plain_status.h"
#include "gw/engine/scan_figures.h"
#include "gw/engine/silent_changes.h"
#include "gw/i18n/catalog.h"
#include "gw/look/behavior.h"
#include "gw/spec/texts.h"

namespace gw::engine {

std::string_view problem_severity(spec::Severity severity) {
  switch (severity) {
    case spec::Severity::Blocking:
      return "stop";
    case spec::Severity::Warning:
      return "caution";
    case spec::Severity::Info:
      return "info";
  }
  return "info";
}

std::string_view problem_shape(const spec::Violation& violation) {
  // By kind number, in the order of spec::kViolationTags.
  static constexpr std::array<std::string_view, spec::kViolationKindCount> kShapes = {
      "upstream", "blocked", "wall",    "whirl", "crowd",   "crowd",  "missing", "outside", "decision",
      "outside",  "blur",    "spec",    "crowd", "missing", "silent", "wall",    "outside",
  };
  // The variant index picks the word, so a new kind needs its row at the same position. A row
  // forgotten at the end still compiles and yields an empty word; one missing in the middle shifts
  // the words of the kinds after it.
  return kShapes[violation.kind.index()];
}

std::string_view change_mark(look::ChangeKind kind) {
  switch (kind) {
    case look::ChangeKind::Added:
      return "＋";
    case look::ChangeKind::Removed:
      return "－";
    case look::ChangeKind::SignatureChanged:
      return "≠";
    case look::ChangeKind::BodyChanged:
      return "◆";
  }
  return "◆";
}

namespace {

Measurement measure(const look::RepoAnalysis& analysis) {
  ReadFigures read = read_figures(analysis);
  const look::GraphMetrics& m = analysis.metrics;
  Measurement out;
  out.files = read.files;
  out.edges = read.edges;
  out.resolved = read.resolved;
  out.unresolved = read.unresolved;
  out.coverage = analysis.coverage();
  // Inclusive: a coverage of exactly 0.9 counts.
  out.trustworthy = out.coverage >= 0.9;
  out.propagation = m.propagation_cost;
  out.reachable_pairs = analysis.reach_total;
  // Ordered pairs, each file paired with itself included: 10 files give 100.
  out.total_pairs = read.files * read.files;
  out.largest_scc = m.largest_scc;
  out.cyclic_ratio = m.cyclic_ratio;
  out.k_core = m.max_k_core;
  out.k_core_size = m.max_k_core_size;
  return out;
}

Problem problem(const spec::Violation& v, const core::Interner& files, const spec::Spec* spec,
                const std::vector<uint32_t>& module_of) {
  Problem p;
  p.severity = std::string(problem_severity(v.severity));
  p.shape = std::string(problem_shape(v));
  p.title = spec::violation_title(v);
  p.detail = spec::violation_text(v);
  p.instruction = spec::violation_instruction(v);
  for (std::string_view path : spec::violation_paths(v)) {
    p.files.emplace_back(path);
    std::optional<core::FileId> id = files.get(path);
    // The tests run in this order so that the id is read only when the path is known, and
    // module_of only within its bounds. A path that fails one stays in the files of the problem
    // but names no module.
    if (spec == nullptr || !id || *id >= module_of.size() || module_of[*id] == StructureField::kNoModule) continue;
    p.modules.push_back(spec->modules[module_of[*id]].name);
  }
  // std::unique drops only equal neighbours, hence the sort first: ui, domain, ui becomes domain,
  // ui.
  std::sort(p.modules.begin(), p.modules.end());
  p.modules.erase(std::unique(p.modules.begin(), p.modules.end()), p.modules.end());
  return p;
}

}  // namespace

ChangeSet change_set(const look::BehaviorAnalysis& behavior) {
  ChangeSet out{behavior.base, behavior.working, behavior.files, behavior.has_tests, behavior.available, {}};
  std::vector<const look::ItemChange*> silent = silent_changes(behavior);
  for (const look::ItemChange& c : behavior.changes) {
    // The match is by path and name, so when two changes share both and one of them is silent,
    // both rows are marked.
    bool is_silent = std::any_of(silent.begin(), silent.end(), [&](const look::ItemChange* s) {
      return s->path == c.path && s->name == c.name;
    });
    out.rows.push_back(ChangeRow{c.path, c.name, std::string(change_mark(c.change)), c.guarded, is_silent, c.impact});
  }
  // Silent changes come first, then higher impact, then path: a silent row of impact 1 stands
  // above a guarded one of impact 9. Rows equal in all three keep the order of the analysis.
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const ChangeRow& a, const ChangeRow& b) {
    if (a.silent != b.silent) return a.silent;
    if (a.impact != b.impact) return a.impact > b.impact;
    return a.path < b.path;
  });
  // The cut has to follow the sort, so that the rows dropped are the lowest ranked ones.
  if (out.rows.size() > kViewChangeRows) out.rows.resize(kViewChangeRows);
  return out;
}

std::vector<CopyPair> copy_pairs(const DivergenceReport& report) {
  std::vector<CopyPair> out;
  for (size_t i = 0; i < report.found.size() && i < kViewCopies; ++i) {
    const DivergencePair& d = report.found[i];
    CopyPair pair{d.more.path, d.more.name, d.more.line, d.less.path, d.less.name, d.less.line, d.same, {}, {}};
    // Counts are given only where the two copies differ. With 3 guards against 1 and 4 branches in
    // both, guards becomes (3, 1) and branches stays empty.
    if (d.more.guards != d.less.guards) pair.guards = std::pair(d.more.guards, d.less.guards);
    if (d.more.branches != d.less.branches) pair.branches = std::pair(d.more.branches, d.less.branches);
    out.push_back(std::move(pair));
  }
  return out;
}

namespace {

// Clamps before the cast, since -1 would otherwise turn into 18446744073709551615.
uint64_t count(int64_t n) { return n < 0 ? 0 : static_cast<uint64_t>(n); }

}  // namespace

// Both spec and run may be null: without a run there are no problems, and without a spec no
// project and ready is false. snapshot_rows is passed apart from snapshots because the list may be
// cut to a limit while the count covers the whole store.
ViewModel build_view(const look::RepoAnalysis& analysis, const spec::Spec* spec, const CheckRun* run,
                     const std::vector<store::Snapshot>& snapshots, uint64_t snapshot_rows) {
  const std::filesystem::path& root = analysis.root;
  ViewModel view;
  view.team = build_team_view(root, analysis, spec);

  std::optional<StatusCheck> checked;
  if (run != nullptr) checked = status_check(*run);
  PlainStatus status = plain_status(read_figures(analysis), checked);
  view.signal = std::string(signal_name(status.signal));
  view.headline = std::move(status.now);
  view.cause = std::move(status.cause);
  view.next = std::move(status.next);

  // The members are moved out one by one below, but module_of must stay in place: the problems
  // read it further down to name their modules.
  StructureField field = build_structure_field(analysis, spec, run != nullptr ? &run->findings : nullptr);
  view.terraces = std::move(field.terraces);
  view.unplaced = std::move(field.unplaced);
  view.orphans = std::move(field.orphans);
  view.flows = std::move(field.flows);
  view.contributors = std::move(field.contributors);

  // When no tallies come back, both stopped fields keep their defaults.
  if (auto summary = stopped_tallies(root, kViewStopped)) {
    view.stopped = std::move(summary->entries);
    view.stopped_tally = StoppedCounts{count(summary->total), count(summary->distinct), count(summary->fixed),
                                       count(summary->accepted), count(summary->vanished), count(summary->open)};
  }

  if (run != nullptr) {
    for (const spec::Violation& v : run->findings) {
      view.problems.push_back(problem(v, analysis.extraction.files, spec, field.module_of));
    }
  }

  if (spec != nullptr) view.project = ViewProject{spec->project.name, spec->project.description};
  view.measurement = measure(analysis);
  // Judged by the full row count, not by the length of the list, which a limit may have shortened.
  view.observations = Observations{snapshot_rows, kObservationsNeeded, snapshot_rows >= kObservationsNeeded};

  view.changes = change_set(look::analyze_behavior(analysis));
  view.copies = copy_pairs(diverged(analysis));

  // NOT IN THIS BUILD YET: the MCP client record and the doctor's report
  // join the view with the doctor.
  view.seen = std::nullopt;
  view.doctor = ViewDoctor{root.string()};
  view.gate = gate_tally(root);
  view.gate_stops = recent_gate_stops(root, kViewGateStops);

  // The language value serves as an index, so the table has to keep the order of the language
  // values.
  view.lang = std::string(i18n::languages()[static_cast<size_t>(i18n::current_language())].code);
  for (const i18n::LanguageRow& row : i18n::languages()) {
    view.langs.push_back(ViewLanguage{std::string(row.code), std::string(row.native_name)});
  }
  for (auto& [key, text] : i18n::screen_dictionary()) view.i18n.emplace(std::move(key), std::move(text));

  view.history.reserve(snapshots.size());
  // Walks backwards, so the history points run in the opposite order to the snapshots passed in.
  for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it) {
    view.history.push_back(HistoryPoint{it->ts, it->files, it->propagation, it->blocking, it->accepted});
  }
  view.ready = spec != nullptr;
  view.elapsed_ms = analysis.elapsed_ms;
  return view;
}

// Gives at most the limited rows together with the count of all snapshots. The first step that
// fails ends it with that step's error.
store::StoreResult<std::pair<std::vector<store::Snapshot>, uint64_t>> load_view_history(
    const std::filesystem::path& root, uint64_t limit) {
  auto db = store::open_store(root);
  if (!db) return std::unexpected(db.error());
  auto rows = store::recent_snapshots(*db, limit);
  if (!rows) return std::unexpected(rows.error());
  auto total = store::count_snapshots(*db);
  if (!total) return std::unexpected(total.error());
  return std::pair(std::move(*rows), count(*total));
}

// Reads the notes from the last one back and counts only denials towards the limit. With a limit
// of 2, the notes deny A, deny B, deny C and one with another answer give C, then B.
std::vector<Note> recent_gate_stops(const std::filesystem::path& root, uint64_t limit) {
  std::vector<Note> notes = read_guard_notes(root);
  std::vector<Note> out;
  for (auto it = notes.rbegin(); it != notes.rend() && out.size() < limit; ++it) {
    if (it->answer == GuardAnswer::Deny) out.push_back(std::move(*it));
  }
  return out;
}

core::Result<ViewModel> view_op(const std::filesystem::path& root) {
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  auto spec = load_spec(root);
  if (!spec) return std::unexpected(spec.error());
  auto baseline = load_baseline(root);
  if (!baseline) return std::unexpected(baseline.error());
  std::optional<CheckRun> run;
  // Without a spec there is nothing to check against, so run stays empty and the view is built
  // from the analysis alone.
  if (*spec) {
    auto checked = run_check(analysis, **spec, *baseline);
    if (!checked) return std::unexpected(checked.error());
    run = std::move(*checked);
  }
  auto history = load_view_history(root, kViewHistory);
  std::vector<store::Snapshot> snapshots;
  uint64_t rows = 0;
  // A history error is dropped here on purpose of the result: the view is still built, with no
  // history points and a row count of 0.
  if (history) std::tie(snapshots, rows) = std::move(*history);
  return build_view(analysis, *spec ? &**spec : nullptr, run ? &*run : nullptr, snapshots, rows);
}

}  // namespace gw::engine
