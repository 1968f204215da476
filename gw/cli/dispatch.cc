#include "gw/cli/dispatch.h"

#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> dispatch_command(const Cli& cli, std::ostream& out, std::ostream& err) {
  Output o{out, err, cli.json};
  return std::visit([&](const auto& command) { return handle(command, o); }, cli.command);
}

}  // namespace gw::cli
