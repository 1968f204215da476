// Start, finish, tasks and contract: work tickets at the terminal.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Start&, Output& o) { return not_available(o, cmd::Start::kName); }

core::Result<uint8_t> handle(const cmd::Finish&, Output& o) { return not_available(o, cmd::Finish::kName); }

core::Result<uint8_t> handle(const cmd::Tasks&, Output& o) { return not_available(o, cmd::Tasks::kName); }

core::Result<uint8_t> handle(const cmd::Contract&, Output& o) { return not_available(o, cmd::Contract::kName); }

}  // namespace gw::cli
