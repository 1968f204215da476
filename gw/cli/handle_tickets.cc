// Start, finish, tasks and contract: work tickets at the terminal.
#include "gw/cli/handlers.h"
#include "gw/engine/current_contract.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Start&, Output& o) { return not_available(o, cmd::Start::kName); }

core::Result<uint8_t> handle(const cmd::Finish&, Output& o) { return not_available(o, cmd::Finish::kName); }

core::Result<uint8_t> handle(const cmd::Tasks&, Output& o) { return not_available(o, cmd::Tasks::kName); }

// The contract as the project stands, without opening a ticket or recording
// the check. No JSON form: with --json the same Markdown is printed.
core::Result<uint8_t> handle(const cmd::Contract& command, Output& o) {
  auto contract = engine::current_contract(command.path, command.task, spec::Shown::OnTerminal);
  if (!contract) return std::unexpected(contract.error());
  if (!*contract) {
    o.refusal(i18n::lookup_message("cli.no-spec-first"));
    return 2;
  }
  o.text((*contract)->text);
  warn_store(o, command.path, (*contract)->store_problem);
  return 0;
}

}  // namespace gw::cli
