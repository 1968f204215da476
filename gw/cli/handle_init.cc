// Init: the one-step set-up of an existing project.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Init&, Output& o) { return not_available(o, cmd::Init::kName); }

}  // namespace gw::cli
