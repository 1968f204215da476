/*
 * Keeps computed values in the `memo` table under a text kind and a blob key, as a cache whose
 * failures look like misses. The readers return nothing for a value that is absent, of the wrong
 * type or unreadable, so callers need no error path. `memo_put` writes a batch in one transaction
 * and can trim the kind to its newest rows by rowid.
 */
#include "gw/store/memo.h"

namespace gw::store {

std::optional<std::string> memo_get(Connection& c, std::string_view kind, std::string_view key) {
  auto st = c.prepare("SELECT value FROM memo WHERE kind = ?1 AND key = ?2");
  // The key must be bound as a blob, as `memo_put` does: SQLite never finds a blob equal to a
  // text, even with the same bytes.
  if (!st || !st->bind(1, kind) || !st->bind_blob(2, key)) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto value = st->blob_view(0);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::vector<std::optional<std::string>> memo_get_many(Connection& c, std::string_view kind,
                                                      const std::vector<std::string>& keys) {
  // Each slot starts as none and is filled at its key's own index, so a failed or missing key
  // leaves a gap and the rest stay aligned.
  std::vector<std::optional<std::string>> out(keys.size());
  auto st = c.prepare("SELECT value FROM memo WHERE kind = ?1 AND key = ?2");
  if (!st) return out;
  for (size_t i = 0; i < keys.size(); ++i) {
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    st->reset();
    if (!st->bind(1, kind) || !st->bind_blob(2, keys[i])) continue;
    auto row = st->step();
    if (!row || !*row) continue;
    if (auto value = st->blob_view(0)) out[i] = std::string(*value);
  }
  return out;
}

std::unordered_map<std::string, std::string, core::StringHash, std::equal_to<>> memo_get_all(Connection& c,
                                                                                           std::string_view kind) {
  std::unordered_map<std::string, std::string, core::StringHash, std::equal_to<>> out;
  auto st = c.prepare("SELECT key, value FROM memo WHERE kind = ?1");
  if (!st || !st->bind(1, kind)) return out;
  while (true) {
    auto row = st->step();
    // An error ends the walk just as the last row does; the entries read so far are returned.
    if (!row || !*row) break;
    auto key = st->blob_view(0);
    auto value = st->blob_view(1);
    if (key && value) out.emplace(std::string(*key), std::string(*value));
  }
  return out;
}

void memo_put(Connection& c, std::string_view kind, const std::vector<std::pair<std::string, std::string>>& entries,
              size_t limit) {
  // An empty batch returns before the transaction, so it trims nothing either. IMMEDIATE takes the
  // write lock now, not at the first insert.
  if (entries.empty() || !c.exec("BEGIN IMMEDIATE")) return;
  auto st = c.prepare("INSERT OR REPLACE INTO memo(kind, key, value) VALUES (?1, ?2, ?3)");
  if (st) {
    for (const auto& [key, value] : entries) {
      st->reset();
      if (st->bind(1, kind) && st->bind_blob(2, key) && st->bind_blob(3, value)) (void)st->run();
    }
  }
  // A replaced row takes a new rowid, so the largest rowids are the newest values.
  if (limit > 0) {
    // With limit 3 and rowids 1 to 5, the subquery skips 5, 4 and 3 and gives 2, so rows 1 and 2
    // go. With three rows or fewer it gives NULL, and the comparison deletes nothing.
    auto trim = c.prepare(
        "DELETE FROM memo WHERE kind = ?1 AND rowid <= "
        "(SELECT rowid FROM memo WHERE kind = ?1 ORDER BY rowid DESC LIMIT 1 OFFSET ?2)");
    if (trim && trim->bind(1, kind) && trim->bind(2, static_cast<int64_t>(limit))) (void)trim->run();
  }
  // Releases the insert statement before COMMIT, which SQLite can refuse while a statement is
  // still writing.
  st = {};
  // A failed COMMIT can leave the transaction open; the rollback frees the connection for the next
  // BEGIN.
  if (!c.exec("COMMIT")) (void)c.exec("ROLLBACK");
}

}  // namespace gw::store
