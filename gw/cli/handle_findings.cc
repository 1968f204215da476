// Behavior, decide and accept: what the findings memory knows about the current change.
#include <string>

#include "gw/cli/handlers.h"
#include "gw/core/paths.h"
#include "gw/engine/accept_baseline.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Behavior&, Output& o) { return not_available(o, cmd::Behavior::kName); }

core::Result<uint8_t> handle(const cmd::Decide&, Output& o) { return not_available(o, cmd::Decide::kName); }

// No JSON form: with --json the same two lines are printed.
core::Result<uint8_t> handle(const cmd::Accept& command, Output& o) {
  auto accepted = engine::accept_current_findings(command.path);
  if (!accepted) return std::unexpected(accepted.error());
  if (!*accepted) {
    o.refusal(i18n::lookup_message("cli.no-spec-first"));
    return 2;
  }
  o.line(i18n::message("cli.accept.done", {{"path", core::path_to_string((*accepted)->file)}}));
  o.line(i18n::message("cli.accept.note", {{"n", std::to_string((*accepted)->accepted)}}));
  return 0;
}

}  // namespace gw::cli
