// Runs the one handler the parsed command line asks for.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "gw/cli/commands.h"
#include "gw/core/error.h"

namespace gw::cli {

/// Runs the command: the exit status, or an error to be reported as "Error: …".
core::Result<uint8_t> dispatch_command(const Cli& cli, std::ostream& out, std::ostream& err);

}  // namespace gw::cli
