// The memory of the interrupt policy: when the tool spoke to a person
// (`interrupt`, rows only added) and how often people went ahead anyway
// (`dismissal`, one row per cause).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/store/db.h"

namespace gw::store {

/// One row of `interrupt` as the policy reads it.
struct InterruptRow {
  int64_t ts = 0;
  std::string session;
  std::string cause;
  double reversibility = 0;
  friend bool operator==(const InterruptRow&, const InterruptRow&) = default;
};

/// The time of the latest interruption of any session; none for an empty table.
StoreResult<std::optional<int64_t>> last_interrupt_ts(Connection& c);

/// The interruptions of one session, oldest first.
StoreResult<std::vector<InterruptRow>> session_interrupts(Connection& c, std::string_view session);

/// Adds one interruption.
StoreResult<void> insert_interrupt(Connection& c, int64_t ts, std::string_view session, std::string_view cause,
                                   double reversibility);

/// Counts one more dismissal of `cause` at `ts` (a new cause starts at 1) and
/// gives the count after the change.
StoreResult<uint32_t> add_dismissal(Connection& c, std::string_view cause, int64_t ts);

/// Forgets every dismissal of `cause`; an unknown cause is no error.
StoreResult<void> delete_dismissal(Connection& c, std::string_view cause);

}  // namespace gw::store
