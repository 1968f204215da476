// Behavior, decide and accept: what the findings memory knows about the current change.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Behavior&, Output& o) { return not_available(o, cmd::Behavior::kName); }

core::Result<uint8_t> handle(const cmd::Decide&, Output& o) { return not_available(o, cmd::Decide::kName); }

core::Result<uint8_t> handle(const cmd::Accept&, Output& o) { return not_available(o, cmd::Accept::kName); }

}  // namespace gw::cli
