// Recording the findings of one check as stopped records.
#include <unordered_set>

#include "gw/engine/check/stopped.h"
#include "gw/engine/check/stopped_fingerprint.h"
#include "gw/engine/files/time_text.h"
#include "gw/history/repo.h"
#include "gw/look/project_text.h"
#include "gw/store/theta.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

using FingerprintSet = std::unordered_set<std::string, core::StringHash, std::equal_to<>>;

// A path taken back from a stored record names a file inside the project only
// when it is relative and never climbs: anything else is not read.
bool plain_relative(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return true;
}

struct Closing {
  std::string_view outcome = "vanished";
  std::optional<std::string> how;
};

// A record whose finding is neither current nor still produced: "fixed" when
// some line it recorded as added is gone from the file, else "vanished".
Closing fixed_or_vanished(store::Connection& db, const fs::path& root, int64_t id) {
  Closing vanished;
  auto st = db.prepare("SELECT attempt FROM stopped WHERE id = ?1");
  if (!st) return vanished;
  if (!st->bind(1, id)) return vanished;
  auto row = st->step();
  if (!row || !*row) return vanished;
  auto text = st->opt_text(0);
  if (!text || !*text) return vanished;
  auto attempt = read_attempt_json(**text);
  if (!attempt || !plain_relative(attempt->path)) return vanished;

  // A file that cannot be read (deleted, unreadable, not UTF-8, a link) holds no lines.
  LineSet lines = line_set(look::work_tree_text(root, attempt->path).value_or(""));
  std::vector<std::string> removed;
  for (const std::string& line : attempt->added) {
    if (!lines.contains(line)) removed.push_back(line);
  }
  if (removed.empty()) return vanished;
  return Closing{"fixed", closed_how_json(attempt->path, removed)};
}

}  // namespace

std::string_view certainty_word(Certainty certainty) {
  switch (certainty) {
    case Certainty::Exact: return "exact";
    case Certainty::Floor: return "floor";
    case Certainty::Unwatched: return "unwatched";
  }
  return "floor";
}

store::StoreResult<void> record_findings(const fs::path& root, const look::RepoAnalysis& analysis,
                                         const spec::Spec& spec, const CheckRun& run,
                                         const DecisionSource& decisions) {
  auto db = store::open_store(root);
  if (!db) return std::unexpected(db.error());
  const int64_t now = now_seconds();
  const std::optional<std::string> head = history::head_commit_id(root);
  const Certainty base_certainty = analysis.extraction.unresolved == 0 ? Certainty::Exact : Certainty::Floor;

  // The change cost only serves new records; it is loaded when the first one needs it.
  std::optional<history::ChangeCosts> costs;
  std::optional<ContextMaker> context;

  auto open_one = db->prepare("SELECT id FROM stopped WHERE fingerprint = ?1 AND closed_ts IS NULL");
  if (!open_one) return std::unexpected(open_one.error());
  // The unique index on open records turns a record that a concurrent check
  // opened a moment ago into no row, never into a second open record.
  auto insert = db->prepare(
      "INSERT OR IGNORE INTO stopped (fingerprint, opened_ts, opened_sha, kind, detected, against, attempt, reach, "
      "certainty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!insert) return std::unexpected(insert.error());

  FingerprintSet current;
  for (const spec::Violation& finding : run.findings) {
    if (finding.severity != spec::Severity::Blocking) continue;
    std::string fingerprint = finding_fingerprint(finding.kind);
    current.insert(fingerprint);

    open_one->reset();
    if (auto b = open_one->bind(1, std::string_view(fingerprint)); !b) return std::unexpected(b.error());
    auto found = open_one->step();
    // Reset at once: a statement left on a row would hold its read snapshot
    // into the writes below.
    open_one->reset();
    if (!found) return std::unexpected(found.error());
    if (*found) continue;  // already open: nothing is written for it

    if (!context) {
      costs = store::load_theta(root);
      context.emplace(root, analysis, spec, *costs, decisions);
    }
    std::optional<Attempt> attempt = context->attempt(finding);
    Certainty certainty =
        std::holds_alternative<spec::SilentChange>(finding.kind) ? Certainty::Unwatched : base_certainty;

    std::optional<std::string> attempt_text;
    if (attempt) attempt_text = attempt_json(*attempt);
    const std::string detected = detected_json(finding);
    const std::string against = against_json(context->against(finding));
    const std::string reach = reach_json(context->reach(finding));
    insert->reset();
    bool bound = insert->bind(1, std::string_view(fingerprint)) && insert->bind(2, now) && insert->bind(3, head) &&
                 insert->bind(4, kind_word(finding.kind)) && insert->bind(5, std::string_view(detected)) &&
                 insert->bind(6, std::string_view(against)) && insert->bind(7, attempt_text) &&
                 insert->bind(8, std::string_view(reach)) && insert->bind(9, certainty_word(certainty));
    if (!bound) return std::unexpected(db->last_error());
    if (auto r = insert->run(); !r) return std::unexpected(r.error());
  }

  FingerprintSet earlier;
  for (const spec::Violation& finding : run.all) earlier.insert(finding_fingerprint(finding.kind));

  // Every open row is collected before the first one is closed.
  auto open_rows = store::read_open_stopped(*db);
  if (!open_rows) return std::unexpected(open_rows.error());
  auto close = db->prepare(
      "UPDATE stopped SET closed_ts = ?2, closed_sha = ?3, closed_how = ?4, outcome = ?5 "
      "WHERE id = ?1 AND closed_ts IS NULL");
  if (!close) return std::unexpected(close.error());
  for (const auto& [id, fingerprint] : *open_rows) {
    if (current.contains(fingerprint)) continue;
    Closing closing{"accepted", std::nullopt};
    if (!earlier.contains(fingerprint)) {
      closing = fixed_or_vanished(*db, root, id);
    }
    close->reset();
    bool bound = close->bind(1, id) && close->bind(2, now) && close->bind(3, head) && close->bind(4, closing.how) &&
                 close->bind(5, closing.outcome);
    if (!bound) return std::unexpected(db->last_error());
    if (auto r = close->run(); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace gw::engine
