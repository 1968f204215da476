// App, serve and mcp: the local screen and the two servers.
#include "gw/cli/handlers.h"
#include "gw/serve/mcp.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::App&, Output& o) { return not_available(o, cmd::App::kName); }

core::Result<uint8_t> handle(const cmd::Serve&, Output& o) { return not_available(o, cmd::Serve::kName); }

// Standard output belongs to the server from here on: nothing but its replies.
core::Result<uint8_t> handle(const cmd::Mcp& command, Output& o) {
  o.out.flush();
  auto served = serve::mcp_serve(command.path);
  if (!served) return std::unexpected(std::move(served.error()));
  return 0;
}

}  // namespace gw::cli
