// The spec family and approve: the approved revision chain.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Spec& command, Output& o) {
  return not_available(o, command_name(command));
}

core::Result<uint8_t> handle(const cmd::Approve&, Output& o) { return not_available(o, cmd::Approve::kName); }

}  // namespace gw::cli
