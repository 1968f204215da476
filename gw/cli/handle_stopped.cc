// Stopped: the record of what was stopped.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Stopped&, Output& o) { return not_available(o, cmd::Stopped::kName); }

}  // namespace gw::cli
