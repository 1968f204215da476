// One handler per subcommand. Each takes its parsed arguments and the shared
// output, does its work and decides the exit status; an error it does not
// handle itself is returned and printed as "Error: …" with status 2.
//
// The handlers live in handle_*.cc, grouped as the work behind them is; a
// subcommand whose work is not part of this build answers with not_available.
#pragma once

#include <cstdint>

#include "gw/cli/commands.h"
#include "gw/cli/output.h"
#include "gw/core/error.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::App& command, Output& o);
core::Result<uint8_t> handle(const cmd::Serve& command, Output& o);
core::Result<uint8_t> handle(const cmd::Mcp& command, Output& o);
core::Result<uint8_t> handle(const cmd::Behavior& command, Output& o);
core::Result<uint8_t> handle(const cmd::Start& command, Output& o);
core::Result<uint8_t> handle(const cmd::Finish& command, Output& o);
core::Result<uint8_t> handle(const cmd::Tasks& command, Output& o);
core::Result<uint8_t> handle(const cmd::Plan& command, Output& o);
core::Result<uint8_t> handle(const cmd::Found& command, Output& o);
core::Result<uint8_t> handle(const cmd::New& command, Output& o);
core::Result<uint8_t> handle(const cmd::Emit& command, Output& o);
core::Result<uint8_t> handle(const cmd::Decided& command, Output& o);
core::Result<uint8_t> handle(const cmd::Park& command, Output& o);
core::Result<uint8_t> handle(const cmd::Context& command, Output& o);
core::Result<uint8_t> handle(const cmd::Assign& command, Output& o);
core::Result<uint8_t> handle(const cmd::Spec& command, Output& o);
core::Result<uint8_t> handle(const cmd::Decide& command, Output& o);
core::Result<uint8_t> handle(const cmd::Conflict& command, Output& o);
core::Result<uint8_t> handle(const cmd::Diverged& command, Output& o);
core::Result<uint8_t> handle(const cmd::Past& command, Output& o);
core::Result<uint8_t> handle(const cmd::Templates& command, Output& o);
core::Result<uint8_t> handle(const cmd::Fit& command, Output& o);
core::Result<uint8_t> handle(const cmd::Adopt& command, Output& o);
core::Result<uint8_t> handle(const cmd::Place& command, Output& o);
core::Result<uint8_t> handle(const cmd::Init& command, Output& o);
core::Result<uint8_t> handle(const cmd::Scan& command, Output& o);
core::Result<uint8_t> handle(const cmd::Check& command, Output& o);
core::Result<uint8_t> handle(const cmd::Report& command, Output& o);
core::Result<uint8_t> handle(const cmd::View& command, Output& o);
core::Result<uint8_t> handle(const cmd::Timeline& command, Output& o);
core::Result<uint8_t> handle(const cmd::Gate& command, Output& o);
core::Result<uint8_t> handle(const cmd::Brief& command, Output& o);
core::Result<uint8_t> handle(const cmd::Pulse& command, Output& o);
core::Result<uint8_t> handle(const cmd::InstallHooks& command, Output& o);
core::Result<uint8_t> handle(const cmd::History& command, Output& o);
core::Result<uint8_t> handle(const cmd::Approve& command, Output& o);
core::Result<uint8_t> handle(const cmd::Accept& command, Output& o);
core::Result<uint8_t> handle(const cmd::Contract& command, Output& o);
core::Result<uint8_t> handle(const cmd::Doctor& command, Output& o);
core::Result<uint8_t> handle(const cmd::Ci& command, Output& o);
core::Result<uint8_t> handle(const cmd::Stopped& command, Output& o);
core::Result<uint8_t> handle(const cmd::Connect& command, Output& o);

}  // namespace gw::cli
