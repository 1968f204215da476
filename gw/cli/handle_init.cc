// Init: the one-step set-up of an existing project. For now the terminal runs
// the init operation and prints its answer; a refusal (a spec already there)
// is an error with status 2, as for every other failed command.
#include "gw/cli/handlers.h"
#include "gw/core/envelope.h"
#include "gw/engine/answer.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Init& command, Output& o) {
  engine::OpNotices notices;
  auto answer = engine::dispatch_op(command.path, engine::ops::Init{command.name}, &notices);
  if (!answer) return std::unexpected(std::move(answer.error()));
  uint8_t status = print_envelope(o, *answer);
  warn_store(o, command.path, notices.store_problem);
  return status;
}

}  // namespace gw::cli
