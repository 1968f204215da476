// Recording a check: stopped records, changed items with runs and evidence, a snapshot row.
#include "gw/engine/check/record_check.h"

#include "gw/engine/check/stopped.h"
#include "gw/engine/files/time_text.h"
#include "gw/history/repo.h"
#include "gw/history/tree_diff.h"
#include "gw/history/walk.h"
#include "gw/ledger/attribute.h"
#include "gw/look/behavior.h"
#include "gw/store/db.h"
#include "gw/store/memo.h"
#include "gw/store/queries.h"

namespace gw::engine {

namespace {

// Kind of the kept answer of source_head; the number changes with the extension list or the walk.
constexpr std::string_view kSourceHeadMemo = "source-head/1";

// HEAD's id when the HEAD commit changed a source file; none otherwise. The
// answer depends on the commit, the rename setting and the source extensions
// alone, so it is kept under those and the commit is compared once.
std::optional<std::string> source_head(const std::filesystem::path& root, store::Connection& db) {
  std::optional<std::string> key;
  {
    history::Repository repo = history::open_repository(root);
    std::optional<std::string> head = history::head_commit_id(repo.get());
    std::optional<history::RenameTracking> tracking = repo ? history::rename_tracking(repo.get()) : std::nullopt;
    if (head && tracking) key = *head + "/" + std::to_string(static_cast<int>(*tracking));
    if (key) {
      std::optional<std::string> kept = store::memo_get(db, kSourceHeadMemo, *key);
      if (kept == "1") return head;
      if (kept == "0") return std::nullopt;
    }
  }
  history::WalkOptions options = history::default_walk_options();
  options.max_commits = 1;
  options.cutoff = 0;
  auto walk = history::history_walk(root, options);
  if (!walk || !*walk) return std::nullopt;
  bool touched = !(*walk)->commits.empty();
  // Kept only when HEAD stayed where it was keyed while the walk looked at it.
  if (key && key->starts_with(history::head_commit_id(root).value_or("-") + "/")) {
    store::memo_put(db, kSourceHeadMemo, {{*key, touched ? "1" : "0"}}, 1024);
  }
  if (!touched) return std::nullopt;
  return (*walk)->commits.front().id;
}

}  // namespace

core::Result<Recorded> record_check(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                                    const CheckRun* check, const spec::Spec* spec,
                                    const history::ChangeCosts* costs) {
  // Nothing that fails before the measurement stops it from being stored.
  if (check && spec) (void)record_findings(root, analysis, *spec, *check, recorded_decisions());
  // The check's own behaviour analysis serves when it made one.
  look::BehaviorAnalysis fresh;
  const look::BehaviorAnalysis* behavior = check && check->behavior_analysed ? &check->behavior : nullptr;
  if (behavior == nullptr) {
    fresh = costs ? look::analyze_behavior(analysis, *costs) : look::analyze_behavior(analysis);
    behavior = &fresh;
  }
  (void)ledger::attribute_changes(root, *behavior);
  (void)ledger::record_evidence(root, *behavior);
  const auto expired = static_cast<int64_t>(ledger::expired_evidence(analysis).size());
  auto db = store::open_store(root);
  if (!db) return std::unexpected(db.error().core_error());
  int64_t now = now_seconds();
  std::optional<std::string> head = source_head(root, *db);

  int64_t blocking = 0, warnings = 0;
  if (check) {
    for (const spec::Violation& v : check->findings) {
      if (v.severity == spec::Severity::Blocking) ++blocking;
      if (v.severity == spec::Severity::Warning) ++warnings;
    }
  }
  const look::GraphMetrics& m = analysis.metrics;
  auto st = db->prepare(
      "INSERT INTO snapshot(ts, commit_sha, files, edges, coverage, propagation, largest_scc, cyclic_ratio, "
      "blocking, warnings, accepted, spec_coverage, justified, orphans, expired) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)");
  if (!st) return std::unexpected(st.error().core_error());
  std::optional<int64_t> justified, orphans;
  std::optional<double> spec_coverage;
  if (check) {
    justified = static_cast<int64_t>(check->justified.size());
    orphans = static_cast<int64_t>(check->orphans.size());
    spec_coverage = check->spec_coverage;
  }
  bool bound = st->bind(1, now) && st->bind(2, head) && st->bind(3, static_cast<int64_t>(m.file_count)) &&
               st->bind(4, static_cast<int64_t>(m.edge_count)) && st->bind(5, analysis.coverage()) &&
               st->bind(6, m.propagation_cost) && st->bind(7, static_cast<int64_t>(m.largest_scc)) &&
               st->bind(8, m.cyclic_ratio) && st->bind(9, blocking) && st->bind(10, warnings) &&
               st->bind(11, static_cast<int64_t>(check ? check->accepted : 0)) &&
               (spec_coverage ? st->bind(12, *spec_coverage) : st->bind_null(12)) && st->bind(13, justified) &&
               st->bind(14, orphans) && st->bind(15, expired);
  if (!bound) return std::unexpected(db->last_error().core_error());
  if (auto r = st->run(); !r) return std::unexpected(r.error().core_error());
  Recorded out;
  out.row_id = db->last_insert_rowid();
  auto count = store::count_snapshots(*db);
  if (!count) return std::unexpected(count.error().core_error());
  out.observations = *count;
  return out;
}

std::optional<std::string> check_store_problem(const look::RepoAnalysis& analysis,
                                               const core::Result<Recorded>& recorded) {
  if (analysis.store_problem) return analysis.store_problem;
  if (!recorded) return recorded.error().detail_text();
  return std::nullopt;
}

}  // namespace gw::engine
