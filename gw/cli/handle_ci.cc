// Ci: the check a CI server runs, and its workflow file.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Ci&, Output& o) { return not_available(o, cmd::Ci::kName); }

}  // namespace gw::cli
