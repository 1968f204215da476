/*
 * Caches change costs in the theta table under the HEAD commit they were computed for. load_theta
 * first tries the stored rows, and on a miss walks the history and writes the result back.
 * Database failures are swallowed on both paths, since the figures can be computed again. A row
 * with an empty path marks a stored HEAD and carries the walked count in its commits column.
 */
#include "gw/store/theta.h"

#include "gw/history/repo.h"
#include "gw/store/db.h"

namespace gw::store {

namespace {

// One unreadable value discards the whole set, so the caller never gets a mix of good and missing
// rows.
std::optional<history::ChangeCosts> stored(Connection& c, const std::string& head) {
  auto st = c.prepare("SELECT path, commits, median_width, follow_up FROM theta WHERE commit_sha = ?1");
  if (!st || !st->bind(1, std::string_view(head))) return std::nullopt;
  history::ChangeCosts out;
  bool any = false;
  while (true) {
    auto row = st->step();
    if (!row) return std::nullopt;
    if (!*row) break;
    auto path = st->text(0);
    auto commits = st->integer(1);
    auto width = st->real(2);
    auto follow = st->real(3);
    if (!path || !commits || !width || !follow) return std::nullopt;
    any = true;
    // Keeps the low 32 bits: 12 stays 12, while 4294967301 becomes 5.
    auto low = static_cast<uint32_t>(static_cast<uint64_t>(*commits) & 0xFFFFFFFFu);
    if (path->empty()) {
      out.walked = low;
    } else {
      out.paths.insert_or_assign(std::move(*path), history::ChangeCost{*width, *follow, low});
    }
  }
  // No rows means this HEAD was not stored, which differs from a stored HEAD with no paths.
  if (!any) return std::nullopt;
  return out;
}

// Replaces every stored row by this HEAD's rows in one transaction, so that a
// failure part way leaves the previous rows, never a HEAD without its marker.
void store(const std::filesystem::path& root, const std::string& head, const history::ChangeCosts& costs) {
  auto c = open_store(root);
  if (!c) return;
  if (!c->exec("BEGIN IMMEDIATE")) return;
  auto fail = [&] { (void)c->exec("ROLLBACK"); };
  auto del = c->prepare("DELETE FROM theta WHERE commit_sha <> ?1");
  if (!del || !del->bind(1, std::string_view(head)) || !del->run()) return fail();
  auto ins = c->prepare(
      "INSERT OR REPLACE INTO theta(commit_sha, path, commits, median_width, follow_up) VALUES (?1,?2,?3,?4,?5)");
  if (!ins) return fail();
  auto put = [&](std::string_view path, int64_t commits, double width, double follow) {
    // The one insert statement serves all rows, so it is reset before each new set of bindings.
    ins->reset();
    return ins->bind(1, std::string_view(head)) && ins->bind(2, path) && ins->bind(3, commits) &&
           ins->bind(4, width) && ins->bind(5, follow) && ins->run();
  };
  for (const auto& [path, cost] : costs.paths) {
    if (!put(path, cost.commits, cost.median_width, cost.follow_up)) return fail();
  }
  if (!put("", static_cast<int64_t>(costs.walked), 0.0, 0.0)) return fail();
  // Both statements are released first because SQLite refuses to commit while a write statement is
  // still pending.
  ins = {};
  del = {};
  if (!c->exec("COMMIT")) fail();
}

}  // namespace

history::ChangeCosts load_theta(const std::filesystem::path& root) {
  return load_theta(root, history::head_commit_id(root));
}

history::ChangeCosts load_theta(const std::filesystem::path& root, const std::optional<std::string>& head) {
  if (head) {
    // This connection closes with the block, before the history walk and before store opens its
    // own.
    auto c = open_store(root);
    if (c) {
      if (auto rows = stored(*c, *head)) return std::move(*rows);
    }
  }
  history::ChangeCosts costs = history::compute_change_costs(root);
  // An empty walk is not stored, so the next call computes again.
  if (head && costs.walked > 0) store(root, *head, costs);
  return costs;
}

}  // namespace gw::store
