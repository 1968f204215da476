// Conflict, diverged and past: looking sideways and backwards at the code.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Conflict&, Output& o) { return not_available(o, cmd::Conflict::kName); }

core::Result<uint8_t> handle(const cmd::Diverged&, Output& o) { return not_available(o, cmd::Diverged::kName); }

core::Result<uint8_t> handle(const cmd::Past&, Output& o) { return not_available(o, cmd::Past::kName); }

}  // namespace gw::cli
