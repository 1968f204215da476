// Operations by name, and which of them may change the project's files or database.
#include "gw/engine/ops/op.h"

#include "gw/core/overload.h"

namespace gw::engine {

// The position in the tag table is also the variant index of `Op`, so the result can index any
// per-operation table: "place" gives 5.
std::optional<size_t> op_index(std::string_view name) {
  for (size_t i = 0; i < kOpCount; ++i) {
    if (kOpNames[i] == name) return i;
  }
  return std::nullopt;
}

// The twelve plain `true` cases write whatever their fields say; the next three depend on the
// request. An operation not named here falls to the generic lambda and counts as read-only, so a
// new writing operation must be added by hand.
bool op_writes(const Op& op) {
  return std::visit(
      core::Overload{
          [](const ops::Found&) { return true; },
          [](const ops::Decided&) { return true; },
          [](const ops::Adopt&) { return true; },
          [](const ops::Init&) { return true; },
          [](const ops::Accept&) { return true; },
          [](const ops::Approve&) { return true; },
          [](const ops::Start&) { return true; },
          [](const ops::Finish&) { return true; },
          [](const ops::Board&) { return true; },
          [](const ops::Park&) { return true; },
          [](const ops::Repair&) { return true; },
          [](const ops::Begin&) { return true; },
          [](const ops::Emit& e) { return !e.check; },
          [](const ops::Assign& a) { return a.ticket; },
          [](const ops::Decide& d) { return d.dismiss.has_value() || d.unmute.has_value(); },
          [](const auto&) { return false; },
      },
      op);
}

}  // namespace gw::engine
