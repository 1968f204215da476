// Gate, brief, pulse, install-hooks and connect: how agent tools and git reach the program.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Gate&, Output& o) { return not_available(o, cmd::Gate::kName); }

core::Result<uint8_t> handle(const cmd::Brief&, Output& o) { return not_available(o, cmd::Brief::kName); }

core::Result<uint8_t> handle(const cmd::Pulse&, Output& o) { return not_available(o, cmd::Pulse::kName); }

core::Result<uint8_t> handle(const cmd::InstallHooks&, Output& o) { return not_available(o, cmd::InstallHooks::kName); }

core::Result<uint8_t> handle(const cmd::Connect&, Output& o) { return not_available(o, cmd::Connect::kName); }

}  // namespace gw::cli
