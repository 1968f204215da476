// App, serve and mcp: the local screen and the two servers.
#include "gw/cli/handlers.h"
#include "gw/serve/http_server.h"
#include "gw/serve/mcp.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::App&, Output& o) { return not_available(o, cmd::App::kName); }

// Serves on this thread until the process is stopped; returns only when the
// server could not start.
core::Result<uint8_t> handle(const cmd::Serve& command, Output& o) {
  serve::ServeSettings settings = serve::default_serve_settings();
  settings.path = command.path;
  settings.host = command.host;
  settings.port = command.port;
  settings.token = command.token;
  settings.allow_writes = command.allow_writes;
  o.out.flush();
  auto served = serve::serve_http(settings);
  if (!served) return std::unexpected(std::move(served.error()));
  return 0;
}

// Standard output belongs to the server from here on: nothing but its replies.
core::Result<uint8_t> handle(const cmd::Mcp& command, Output& o) {
  o.out.flush();
  auto served = serve::mcp_serve(command.path);
  if (!served) return std::unexpected(std::move(served.error()));
  return 0;
}

}  // namespace gw::cli
