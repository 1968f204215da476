/*
 * Links the changes and evidence of a behavior analysis to the runs and commits kept in the ledger
 * database. attribute_changes looks for the one run behind each change by three rules, from the
 * most to the least specific, writes the rows and then seals the runs that have ended.
 * record_evidence stores evidence per file, and expired_evidence later compares the newest of it
 * with the tests that guard those files now. Each of the three opens the ledger itself, and they
 * share no state but its tables.
 */
#include "gw/ledger/attribute.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "gw/history/git.h"
#include "gw/history/repo.h"
#include "gw/look/guards.h"

namespace gw::ledger {

namespace fs = std::filesystem;

namespace {

// Nanoseconds since 1970, read once per call; 0 before it, saturating above.
int64_t now_ns() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // Goes through floating point so that the range can be checked before the cast; converting an
  // out-of-range value to int64_t would be undefined.
  auto ns = std::chrono::duration_cast<std::chrono::duration<long double, std::nano>>(since).count();
  if (ns <= 0) return 0;
  if (ns >= static_cast<long double>(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(ns);
}

// Rows of the HEAD commit's own changes carry its id; uncommitted work carries none.
std::optional<std::string> change_commit(const fs::path& root, const look::BehaviorAnalysis& behavior) {
  if (behavior.working) return std::nullopt;
  return history::head_commit_id(root);
}

// A stored digest: its first 32 bytes, zero-padded when shorter.
core::Digest stored_digest(std::string_view blob) {
  core::Digest d{};
  std::copy_n(blob.begin(), std::min(blob.size(), d.size()), d.begin());
  return d;
}

// The one run a query names, or none when it names no run or several.
store::StoreResult<std::optional<int64_t>> sole_run(store::Statement& st) {
  // Expects a statement that is already bound and resets it on every way out, so the caller can
  // bind it again for the next change.
  std::optional<int64_t> found;
  size_t count = 0;
  while (true) {
    auto row = st.step();
    if (!row) {
      st.reset();
      return std::unexpected(row.error());
    }
    if (!*row) break;
    auto id = st.integer(0);
    if (!id) {
      st.reset();
      return std::unexpected(id.error());
    }
    found = *id;
    ++count;
  }
  st.reset();
  // found holds the last id read, so the count has to decide: with runs 3 and 7 it is 7, yet the
  // answer is none.
  if (count != 1) return std::optional<int64_t>{};
  return found;
}

// The default, no run and Unknown, is what a change gets when all three rules fail.
struct Decided {
  std::optional<int64_t> run;
  Attribution how = Attribution::Unknown;
};

}  // namespace

// These words are stored in the ledger's how column, so renaming one would make new rows differ
// from those already written.
std::string_view attribution_text(Attribution how) {
  switch (how) {
    case Attribution::Assigned: return "assigned";
    case Attribution::Observed: return "observed";
    case Attribution::Window: return "window";
    case Attribution::Unknown: return "unknown";
  }
  return "unknown";
}

// Returns the number of rows added. With no analysis or no changes it returns before the ledger is
// opened, so no run is sealed either.
store::StoreResult<uint64_t> attribute_changes(const fs::path& root, const look::BehaviorAnalysis& behavior) {
  if (!behavior.available || behavior.changes.empty()) return uint64_t{0};
  const std::optional<std::string> commit = change_commit(root, behavior);
  // Read once, so that the rows of a call share one time and the sealing step uses the same limit
  // as the run queries.
  const int64_t now = now_ns();
  auto db = store::open_ledger(root);
  if (!db) return std::unexpected(db.error());

  // A stored prefix covers a path when the path begins with exactly its
  // bytes: compared as text, so case counts and '%' or '_' are plain characters.
  auto assigned = db->prepare(
      "SELECT DISTINCT r.id FROM run r JOIN assignment a ON a.key = r.trace_id OR a.key = r.agent "
      "WHERE substr(?1, 1, length(a.prefix)) = a.prefix AND r.started_ns <= ?2 AND r.head_sha IS NULL");
  if (!assigned) return std::unexpected(assigned.error());
  // DISTINCT matters because sole_run counts rows: a run that touched the path three times must
  // still count as one.
  auto observed = db->prepare(
      "SELECT DISTINCT t.run_id FROM touch t JOIN run r ON r.id = t.run_id "
      "WHERE t.path = ?1 AND r.started_ns <= ?2 AND r.head_sha IS NULL");
  if (!observed) return std::unexpected(observed.error());
  // Takes no account of the path, so it settles a change only when exactly one unsealed run has
  // started.
  auto window = db->prepare("SELECT id FROM run WHERE started_ns <= ?1 AND head_sha IS NULL");
  if (!window) return std::unexpected(window.error());

  // Kept in step with behavior.changes: each turn of the loop adds exactly one element, and the
  // insert loop reads decided[i] for changes[i].
  std::vector<Decided> decided;
  decided.reserve(behavior.changes.size());
  for (const look::ItemChange& change : behavior.changes) {
    const std::string_view path = change.path;
    if (!assigned->bind(1, path) || !assigned->bind(2, now)) return std::unexpected(db->last_error());
    auto run = sole_run(*assigned);
    if (!run) return std::unexpected(run.error());
    // Several matching runs count as no answer here, so a path assigned to two runs goes on to the
    // observed rule.
    if (*run) {
      decided.push_back({*run, Attribution::Assigned});
      continue;
    }
    if (!observed->bind(1, path) || !observed->bind(2, now)) return std::unexpected(db->last_error());
    run = sole_run(*observed);
    if (!run) return std::unexpected(run.error());
    if (*run) {
      decided.push_back({*run, Attribution::Observed});
      continue;
    }
    if (!window->bind(1, now)) return std::unexpected(db->last_error());
    run = sole_run(*window);
    if (!run) return std::unexpected(run.error());
    decided.push_back(*run ? Decided{*run, Attribution::Window} : Decided{});
  }

  auto insert = db->prepare(
      "INSERT OR IGNORE INTO ledger (path, symbol, sig, body, change, exported, commit_sha, ts_ns, run_id, how, "
      "guarded, impact, author) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)");
  if (!insert) return std::unexpected(insert.error());
  uint64_t written = 0;
  for (size_t i = 0; i < behavior.changes.size(); ++i) {
    const look::ItemChange& c = behavior.changes[i];
    // The statement is reused, and SQLite refuses new bindings until a statement that has run is
    // reset.
    insert->reset();
    // The chain stops at the first binding that fails, so last_error still describes that one.
    bool bound = insert->bind(1, std::string_view(c.path)) && insert->bind(2, std::string_view(c.name)) &&
                 insert->bind_blob(3, core::digest_bytes(c.sig)) && insert->bind_blob(4, core::digest_bytes(c.body)) &&
                 insert->bind(5, look::change_kind_text(c.change)) && insert->bind(6, int64_t{c.exported}) &&
                 insert->bind(7, commit) && insert->bind(8, now) && insert->bind(9, decided[i].run) &&
                 insert->bind(10, attribution_text(decided[i].how)) && insert->bind(11, int64_t{c.guarded}) &&
                 insert->bind(12, static_cast<int64_t>(c.impact)) && insert->bind_null(13);
    if (!bound) return std::unexpected(db->last_error());
    if (auto r = insert->run(); !r) return std::unexpected(r.error());
    written += static_cast<uint64_t>(db->changes());
  }

  // Runs that have ended take no more rows.
  auto seal = db->prepare("UPDATE run SET head_sha = COALESCE(?1, '-') WHERE head_sha IS NULL AND ended_ns <= ?2");
  if (!seal) return std::unexpected(seal.error());
  // Without a commit the COALESCE stores '-', which still takes the run out of the three queries
  // above, as they want head_sha to be null. A run with no ended_ns fails the comparison and stays
  // open. Sealing comes last, so runs that have just ended can still be given this call's changes.
  if (!seal->bind(1, commit) || !seal->bind(2, now)) return std::unexpected(db->last_error());
  if (auto r = seal->run(); !r) return std::unexpected(r.error());
  return written;
}

// Stores one row per piece of evidence and returns how many were added; a row that conflicts with
// a stored one is skipped, not reported as an error.
store::StoreResult<uint64_t> record_evidence(const fs::path& root, const look::BehaviorAnalysis& behavior) {
  if (!behavior.available || behavior.evidence.empty()) return uint64_t{0};
  auto db = store::open_ledger(root);
  if (!db) return std::unexpected(db.error());
  const std::optional<std::string> commit = change_commit(root, behavior);
  const int64_t now = now_ns();
  auto insert = db->prepare(
      "INSERT OR IGNORE INTO evidence(path, grade, subject, ground, ts_ns, commit_sha) VALUES(?1,?2,?3,?4,?5,?6)");
  if (!insert) return std::unexpected(insert.error());
  uint64_t written = 0;
  for (const look::FileEvidence& e : behavior.evidence) {
    insert->reset();
    bool bound = insert->bind(1, std::string_view(e.path)) && insert->bind(2, look::evidence_grade_text(e.grade)) &&
                 insert->bind_blob(3, core::digest_bytes(e.subject)) &&
                 insert->bind_blob(4, core::digest_bytes(e.ground)) && insert->bind(5, now) && insert->bind(6, commit);
    if (!bound) return std::unexpected(db->last_error());
    if (auto r = insert->run(); !r) return std::unexpected(r.error());
    written += static_cast<uint64_t>(db->changes());
  }
  return written;
}

// Failure to open the ledger, read it or open the repository gives an empty list, so a caller
// cannot tell it from nothing having expired.
std::vector<ExpiredEvidence> expired_evidence(const look::RepoAnalysis& analysis) {
  struct Newest {
    std::string path, grade;
    core::Digest ground{};
    int64_t ts_ns = 0;
  };
  std::vector<Newest> rows;
  {
    // The block closes the ledger before the repository is opened; the rows are moved out because
    // they are needed after it.
    auto db = store::open_ledger(analysis.root);
    if (!db) return {};
    // Picks the newest row of each path; of two with the same ts_ns, the higher id is taken. The
    // grade is filtered only afterwards, so a newer row of another grade hides an older
    // "independent" one.
    auto st = db->prepare(
        "SELECT e.path, e.grade, e.ground, e.ts_ns FROM evidence e "
        "JOIN (SELECT path, MAX(ts_ns) AS t, MAX(id) AS i FROM evidence GROUP BY path) m "
        "ON m.path = e.path AND m.t = e.ts_ns AND m.i = e.id ORDER BY e.path");
    if (!st) return {};
    auto newest = store::read_rows(*st, [](const store::Statement& st, std::optional<store::StoreError>& err) {
      Newest n;
      std::string ground;
      store::read_into(st.text(0), n.path, err);
      store::read_into(st.text(1), n.grade, err);
      store::read_into(st.blob(2), ground, err);
      store::read_into(st.integer(3), n.ts_ns, err);
      n.ground = stored_digest(ground);
      return n;
    });
    if (!newest) return {};
    rows = std::move(*newest);
  }
  // Only a claim that an existing test passed can expire.
  std::erase_if(rows, [](const Newest& n) { return n.grade != "independent"; });
  if (rows.empty()) return {};

  history::Repository repo = history::open_repository(analysis.root);
  if (!repo) return {};
  // Limits the guard search to the files whose evidence is in question.
  std::vector<std::string> paths;
  for (const Newest& n : rows) paths.push_back(n.path);
  look::TestGuards guards = look::find_test_guards_of(analysis, repo.get(), std::nullopt, paths);
  std::vector<ExpiredEvidence> out;
  for (Newest& n : rows) {
    look::GuardsDigest now = look::guards_digest(guards, n.path);
    // Evidence stands while the digest of the guards equals the stored one. A file that has no
    // guards now is left out as well, not reported as expired.
    if (now.guards.empty() || now.digest == n.ground) continue;
    out.push_back({std::move(n.path), std::move(n.grade), std::move(now.guards), n.ts_ns});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

}  // namespace gw::ledger
