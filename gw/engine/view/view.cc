// Building the view model: figures, findings, changes, kept copy pairs, history and gate stops.
#include "gw/engine/view/view.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "gw/core/digest.h"
#include "gw/core/version.h"
#include "gw/engine/check/check_answer.h"
#include "gw/engine/check/plain_status.h"
#include "gw/engine/check/scan_figures.h"
#include "gw/engine/check/silent_changes.h"
#include "gw/engine/compare/divergence.h"
#include "gw/i18n/catalog.h"
#include "gw/look/behavior.h"
#include "gw/spec/texts.h"
#include "gw/store/memo.h"

namespace gw::engine {

// The switch has no default, so a compiler can warn when a new severity is not handled. The return
// after it covers values outside the enumeration.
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

// The table is indexed by the position of the violation's alternative, so its entries must keep
// that order. A kind inserted in the middle shifts each later one, and a table with too few
// entries still compiles, giving an empty shape for the kinds at the end.
std::string_view problem_shape(const spec::Violation& violation) {
  // By kind number, in the order of spec::kViolationTags.
  static constexpr std::array<std::string_view, spec::kViolationKindCount> kShapes = {
      "upstream", "blocked", "wall",    "whirl", "crowd",   "crowd",  "missing", "outside", "decision",
      "outside",  "blur",    "spec",    "crowd", "missing", "silent", "wall",    "outside",
  };
  return kShapes[violation.kind.index()];
}

// A value outside the enumeration gets the same mark as a changed body.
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

// Gathers figures from two places: file and import counts come from read_figures, the graph
// measures from the analysis itself.
Measurement measure(const look::RepoAnalysis& analysis) {
  ReadFigures read = read_figures(analysis);
  const look::GraphMetrics& m = analysis.metrics;
  Measurement out;
  out.files = read.files;
  out.edges = read.edges;
  out.resolved = read.resolved;
  out.unresolved = read.unresolved;
  out.coverage = analysis.coverage();
  // The bound is inclusive: a coverage of exactly 0.9 counts as trustworthy, 0.89 does not.
  out.trustworthy = out.coverage >= 0.9;
  out.propagation = m.propagation_cost;
  out.reachable_pairs = analysis.reach_total;
  // Counts ordered pairs including each file with itself, so 3 files give 9.
  out.total_pairs = read.files * read.files;
  out.largest_scc = m.largest_scc;
  out.cyclic_ratio = m.cyclic_ratio;
  out.k_core = m.max_k_core;
  out.k_core_size = m.max_k_core_size;
  return out;
}

// Turns a violation into its display form and finds the modules its files belong to. module_of is
// indexed by file id and holds positions in spec->modules, so it must come from the same analysis
// and spec as the other arguments.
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
    // The path stays in p.files even when no module can be named for it: no spec, a path the
    // analysis does not know, an id beyond the table, or a file in no module. The order of the
    // tests matters, as each guards the lookups after it.
    if (spec == nullptr || !id || *id >= module_of.size() || module_of[*id] == StructureField::kNoModule) continue;
    p.modules.push_back(spec->modules[module_of[*id]].name);
  }
  // Sorting first is required because std::unique removes only neighbouring duplicates. Two files
  // in core thus name the module once.
  std::sort(p.modules.begin(), p.modules.end());
  p.modules.erase(std::unique(p.modules.begin(), p.modules.end()), p.modules.end());
  return p;
}

}  // namespace

// Builds one row per change, then orders and cuts them. A change counts as silent when
// silent_changes reports the same path and name, so two changes sharing both are marked alike.
ChangeSet change_set(const look::BehaviorAnalysis& behavior) {
  ChangeSet out{behavior.base, behavior.working, behavior.files, behavior.has_tests, behavior.available, {}};
  std::vector<const look::ItemChange*> silent = silent_changes(behavior);
  for (const look::ItemChange& c : behavior.changes) {
    bool is_silent = std::any_of(silent.begin(), silent.end(), [&](const look::ItemChange* s) {
      return s->path == c.path && s->name == c.name;
    });
    out.rows.push_back(ChangeRow{c.path, c.name, std::string(change_mark(c.change)), c.guarded, is_silent, c.impact});
  }
  // Silent changes come first, then higher impact, then path: a silent row with impact 1 stands
  // before a non-silent one with impact 50. The stable sort keeps the analysis order for rows
  // equal in all three.
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const ChangeRow& a, const ChangeRow& b) {
    if (a.silent != b.silent) return a.silent;
    if (a.impact != b.impact) return a.impact > b.impact;
    return a.path < b.path;
  });
  // Must follow the sort, so that the rows cut off are the least important ones.
  if (out.rows.size() > kViewChangeRows) out.rows.resize(kViewChangeRows);
  return out;
}

// Takes pairs in the report's order, up to kViewCopies. Guards and branches are filled only where
// the two sides differ, the "more" side first: 3 against 1 gives (3, 1), while 2 against 2 stays
// absent.
std::vector<CopyPair> copy_pairs(const DivergenceReport& report) {
  std::vector<CopyPair> out;
  for (size_t i = 0; i < report.found.size() && i < kViewCopies; ++i) {
    const DivergencePair& d = report.found[i];
    CopyPair pair{d.more.path, d.more.name, d.more.line, d.less.path, d.less.name, d.less.line, d.same, {}, {}};
    if (d.more.guards != d.less.guards) pair.guards = std::pair(d.more.guards, d.less.guards);
    if (d.more.branches != d.less.branches) pair.branches = std::pair(d.more.branches, d.less.branches);
    out.push_back(std::move(pair));
  }
  return out;
}

namespace {

// A plain cast would turn -1 into the largest 64-bit value, so negative counts become 0.
uint64_t count(int64_t n) { return n < 0 ? 0 : static_cast<uint64_t>(n); }

// The copy comparison reads and parses every file again, which costs more than
// the rest of a warm view together. Its pairs depend on nothing but the paths
// and contents of the analysed files, so the view keeps the pairs it shows
// under a digest of those (and of the program's version) and compares anew
// only when a file changed.
constexpr std::string_view kCopiesMemo = "view-copies/1";
// Passed to memo_put as the limit for this memo's entries.
constexpr size_t kKeptCopies = 16;

/// None when some file's content is not known by its digest.
std::optional<std::string> copies_key(const look::RepoAnalysis& analysis) {
  const extract::Extraction& x = analysis.extraction;
  // A missing digest means a change in that file could go unnoticed, so no key is made and
  // copies_of compares afresh.
  if (!x.too_large.empty() || x.digests.size() != x.files.length()) return std::nullopt;
  core::Blake3 hash;
  // Hashed first so that another program version gets other keys and does not reuse pairs kept by
  // this one.
  hash.update(core::kToolVersion);
  for (core::FileId f = 0; f < x.files.length(); ++f) {
    if (x.digests[f] == core::Digest{}) return std::nullopt;
    std::string_view path = x.files.text(f);
    // The explicit length is needed: built from the literal alone, the view would end at the zero
    // byte and be empty. The separators keep path and digest bytes apart, so "ab" followed by "c"
    // cannot hash like "a" followed by "bc".
    hash.update(std::string_view("\0", 1));
    hash.update(path);
    hash.update(std::string_view("\0", 1));
    hash.update(core::digest_bytes(x.digests[f]));
  }
  return core::to_hex(hash.finish());
}

// An absent pair is written as null, which keeps each row at nine elements; unpack_copies reads
// null back as absent.
nlohmann::json kept_pair(const std::optional<std::pair<uint32_t, uint32_t>>& p) {
  return p ? nlohmann::json::array({p->first, p->second}) : nlohmann::json(nullptr);
}

// Each row is an array without field names, so the order here and the indices in unpack_copies
// must change together. When the layout changes, kCopiesMemo should change too, so that rows in
// the old layout are not looked up.
std::string pack_copies(const std::vector<CopyPair>& pairs) {
  nlohmann::json out = nlohmann::json::array();
  for (const CopyPair& c : pairs) {
    out.push_back(nlohmann::json::array({c.more_path, c.more_name, c.more_line, c.less_path, c.less_name, c.less_line,
                                         c.same, kept_pair(c.guards), kept_pair(c.branches)}));
  }
  return out.dump();
}

/// The pairs of a kept text; none when it does not read back whole.
std::optional<std::vector<CopyPair>> unpack_copies(std::string_view text) {
  // With exceptions turned off, broken text yields a discarded value, which is not an array and so
  // ends in the return below.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_array()) return std::nullopt;
  // Returns whether the value is well formed, not whether a pair is present: null succeeds and
  // leaves the target absent.
  auto pair_of = [](const nlohmann::json& v, std::optional<std::pair<uint32_t, uint32_t>>& out) {
    if (v.is_null()) return true;
    if (!v.is_array() || v.size() != 2 || !v[0].is_number_unsigned() || !v[1].is_number_unsigned()) return false;
    out = std::pair(v[0].get<uint32_t>(), v[1].get<uint32_t>());
    return true;
  };
  std::vector<CopyPair> out;
  for (const nlohmann::json& row : value) {
    // The types are checked before any get, which would throw on a mismatch. One bad row rejects
    // the whole text, so the caller compares again instead of showing a partial list.
    if (!row.is_array() || row.size() != 9 || !row[0].is_string() || !row[1].is_string() ||
        !row[2].is_number_unsigned() || !row[3].is_string() || !row[4].is_string() || !row[5].is_number_unsigned() ||
        !row[6].is_number()) {
      return std::nullopt;
    }
    CopyPair c{row[0].get<std::string>(), row[1].get<std::string>(), row[2].get<uint32_t>(),
               row[3].get<std::string>(), row[4].get<std::string>(), row[5].get<uint32_t>(),
               row[6].get<double>(),      std::nullopt,             std::nullopt};
    if (!pair_of(row[7], c.guards) || !pair_of(row[8], c.branches)) return std::nullopt;
    out.push_back(std::move(c));
  }
  return out;
}

// Tries the kept pairs first and falls back to the full comparison when there is no key, no store,
// no entry or an unreadable one. A store that does not open costs time but not the result.
std::vector<CopyPair> copies_of(const look::RepoAnalysis& analysis) {
  std::optional<std::string> key = copies_key(analysis);
  if (!key) return copy_pairs(diverged(analysis));
  if (auto db = store::open_store(analysis.root)) {
    if (std::optional<std::string> kept = store::memo_get(*db, kCopiesMemo, *key)) {
      if (auto pairs = unpack_copies(*kept)) return std::move(*pairs);
    }
  }
  std::vector<CopyPair> pairs = copy_pairs(diverged(analysis));
  // What is kept is already cut to kViewCopies by copy_pairs, so raising that limit has no effect
  // on entries stored under an unchanged key.
  if (auto db = store::open_store(analysis.root)) store::memo_put(*db, kCopiesMemo, {{*key, pack_copies(pairs)}}, kKeptCopies);
  return pairs;
}

}  // namespace

// Puts the whole screen model together. Both spec and run may be null: without a run there are no
// problems and the status is formed without a check, and without a spec there is no project and
// ready stays false. The pointers are only used during the call.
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

  StructureField field = build_structure_field(analysis, spec, run != nullptr ? &run->findings : nullptr);
  // Only the parts the view shows are moved out of field; module_of stays, because the problems
  // loop further down still reads it.
  view.terraces = std::move(field.terraces);
  view.unplaced = std::move(field.unplaced);
  view.orphans = std::move(field.orphans);
  view.flows = std::move(field.flows);
  view.contributors = std::move(field.contributors);

  if (auto summary = stopped_tallies(root, kViewStopped)) {
    // Takes the entries out and leaves an empty list behind before the rest is moved, so the tally
    // does not carry the same rows a second time.
    view.stopped = std::exchange(summary->entries, {});
    view.stopped_tally = std::move(*summary);
  }

  if (run != nullptr) {
    for (const spec::Violation& v : run->findings) {
      view.problems.push_back(problem(v, analysis.extraction.files, spec, field.module_of));
    }
  }

  if (spec != nullptr) view.project = ViewProject{spec->project.name, spec->project.description};
  view.measurement = measure(analysis);
  // Uses the total number of stored snapshots, not the size of the list passed in, which
  // load_view_history limits.
  view.observations = Observations{snapshot_rows, kObservationsNeeded, snapshot_rows >= kObservationsNeeded};

  view.changes = change_set(look::analyze_behavior(analysis));
  view.copies = copies_of(analysis);

  view.seen = read_seen_client(root);
  view.doctor = run_doctor(root);
  view.gate = gate_tally(root);
  view.gate_stops = recent_gate_stops(root, kViewGateStops);

  // The enumeration value serves as an index, so the rows of i18n::languages() must stand in the
  // order of the language enumeration.
  view.lang = std::string(i18n::languages()[static_cast<size_t>(i18n::current_language())].code);
  for (const i18n::LanguageRow& row : i18n::languages()) {
    view.langs.push_back(ViewLanguage{std::string(row.code), std::string(row.native_name)});
  }
  for (auto& [key, text] : i18n::screen_dictionary()) view.i18n.emplace(std::move(key), std::move(text));

  view.history.reserve(snapshots.size());
  // Walks backwards, so the history comes out in the reverse of the order in which the snapshots
  // were passed.
  for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it) {
    view.history.push_back(HistoryPoint{it->ts, it->files, it->propagation, it->blocking, it->accepted});
  }
  view.ready = spec != nullptr;
  view.elapsed_ms = analysis.elapsed_ms;
  return view;
}

// Returns at most limit snapshots together with the count of all stored ones. The first step that
// fails ends the call with its error.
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

// Reads the notes from the end, so the last recorded stop comes first. The limit counts denials
// only: with a limit of 2, other answers are passed over until two denials are found or the notes
// run out.
std::vector<Note> recent_gate_stops(const std::filesystem::path& root, uint64_t limit) {
  std::vector<Note> notes = read_guard_notes(root);
  std::vector<Note> out;
  for (auto it = notes.rbegin(); it != notes.rend() && out.size() < limit; ++it) {
    if (it->answer == GuardAnswer::Deny) out.push_back(std::move(*it));
  }
  return out;
}

// Loads everything build_view needs. An unreadable spec or baseline, or a failed check, ends the
// call with an error, whereas a project without a spec is a normal case that skips the check.
core::Result<ViewModel> view_op(const std::filesystem::path& root) {
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  auto spec = load_spec(root);
  if (!spec) return std::unexpected(spec.error());
  auto baseline = load_baseline(root);
  if (!baseline) return std::unexpected(baseline.error());
  std::optional<CheckRun> run;
  if (*spec) {
    auto checked = run_check(analysis, **spec, *baseline);
    if (!checked) return std::unexpected(checked.error());
    run = std::move(*checked);
  }
  auto history = load_view_history(root, kViewHistory);
  std::vector<store::Snapshot> snapshots;
  uint64_t rows = 0;
  // A history that cannot be read is not an error here: the view is built with no snapshots and a
  // count of 0.
  if (history) std::tie(snapshots, rows) = std::move(*history);
  // The pointers refer to locals of this function, which outlive the call, and the returned model
  // owns its own data.
  return build_view(analysis, *spec ? &**spec : nullptr, run ? &*run : nullptr, snapshots, rows);
}

}  // namespace gw::engine
