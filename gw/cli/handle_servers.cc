// App, serve and mcp: the local screen and the two servers.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::App&, Output& o) { return not_available(o, cmd::App::kName); }

core::Result<uint8_t> handle(const cmd::Serve&, Output& o) { return not_available(o, cmd::Serve::kName); }

core::Result<uint8_t> handle(const cmd::Mcp&, Output& o) { return not_available(o, cmd::Mcp::kName); }

}  // namespace gw::cli
