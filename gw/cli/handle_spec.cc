// The spec family and approve: the approved revision chain.
#include "gw/cli/handlers.h"
#include "gw/core/paths.h"
#include "gw/engine/spec_lock.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Spec& command, Output& o) {
  return not_available(o, command_name(command));
}

// Has no JSON form: with --json the same two lines are printed.
core::Result<uint8_t> handle(const cmd::Approve& command, Output& o) {
  auto lock = engine::approve_spec(command.path);
  if (!lock) return std::unexpected(std::move(lock.error()));
  o.line(i18n::message("cli.approve.done", {{"path", core::terminal_text(core::path_to_string(*lock))}}));
  o.line(i18n::lookup_message("cli.approve.note"));
  return 0;
}

}  // namespace gw::cli
