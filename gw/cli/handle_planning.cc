// Plan, emit, decided, park and assign: planning and agent work.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Plan&, Output& o) { return not_available(o, cmd::Plan::kName); }

core::Result<uint8_t> handle(const cmd::Emit&, Output& o) { return not_available(o, cmd::Emit::kName); }

core::Result<uint8_t> handle(const cmd::Decided&, Output& o) { return not_available(o, cmd::Decided::kName); }

core::Result<uint8_t> handle(const cmd::Park&, Output& o) { return not_available(o, cmd::Park::kName); }

core::Result<uint8_t> handle(const cmd::Assign&, Output& o) { return not_available(o, cmd::Assign::kName); }

}  // namespace gw::cli
