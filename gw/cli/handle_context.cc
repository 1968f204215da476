// Context: what an agent should know just before it writes.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Context&, Output& o) { return not_available(o, cmd::Context::kName); }

}  // namespace gw::cli
