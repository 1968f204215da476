/*
 * Reads and writes the `interrupt` and `dismissal` tables through prepared statements on the
 * caller's connection. Each function prepares its SQL, binds any arguments, then steps or runs it,
 * and hands back the first error it meets in place of a result. Interruptions are inserted one row
 * at a time and listed by session, while a dismissal updates its cause's row in place and reads
 * the count back through `dismissal_count`.
 */
#include "gw/store/interrupts.h"

#include "gw/store/queries.h"

namespace gw::store {

StoreResult<std::optional<int64_t>> last_interrupt_ts(Connection& c) {
  auto st = c.prepare("SELECT max(ts) FROM interrupt");
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  // max() over an empty table still yields one row, holding NULL, so an empty table leaves through
  // `opt_integer` below, not here.
  if (!*row) return std::optional<int64_t>{};
  return st->opt_integer(0);
}

StoreResult<std::vector<InterruptRow>> session_interrupts(Connection& c, std::string_view session) {
  auto st = c.prepare("SELECT ts, session, cause, reversibility FROM interrupt WHERE session = ?1 ORDER BY ts");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, session); !b) return std::unexpected(b.error());
  return read_rows(*st, [](const Statement& st, std::optional<StoreError>& err) {
    InterruptRow r;
    read_into(st.integer(0), r.ts, err);
    read_into(st.text(1), r.session, err);
    read_into(st.text(2), r.cause, err);
    read_into(st.real(3), r.reversibility, err);
    return r;
  });
}

StoreResult<void> insert_interrupt(Connection& c, int64_t ts, std::string_view session, std::string_view cause,
                                   double reversibility) {
  auto st = c.prepare("INSERT INTO interrupt(ts, session, cause, reversibility) VALUES(?1,?2,?3,?4)");
  if (!st) return std::unexpected(st.error());
  // The braced list makes all four binds before the loop looks at a result; the error returned is
  // that of the lowest failing parameter.
  for (auto bound : {st->bind(1, ts), st->bind(2, session), st->bind(3, cause), st->bind(4, reversibility)}) {
    if (!bound) return std::unexpected(bound.error());
  }
  return st->run();
}

StoreResult<uint32_t> add_dismissal(Connection& c, std::string_view cause, int64_t ts) {
  // `count` on the right is the stored value: "auth" at 10 inserts count 1, and again at 20
  // updates the row to count 2, ts 20. ON CONFLICT needs a unique constraint on `cause`.
  auto st = c.prepare(
      "INSERT INTO dismissal(cause, count, ts) VALUES(?1, 1, ?2) "
      "ON CONFLICT(cause) DO UPDATE SET count = count + 1, ts = ?2");
  if (!st) return std::unexpected(st.error());
  for (auto bound : {st->bind(1, cause), st->bind(2, ts)}) {
    if (!bound) return std::unexpected(bound.error());
  }
  if (auto ran = st->run(); !ran) return std::unexpected(ran.error());
  return dismissal_count(c, cause);
}

StoreResult<void> delete_dismissal(Connection& c, std::string_view cause) {
  auto st = c.prepare("DELETE FROM dismissal WHERE cause = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, cause); !b) return std::unexpected(b.error());
  return st->run();
}

}  // namespace gw::store
