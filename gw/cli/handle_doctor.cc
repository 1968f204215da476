// Doctor: whether the program is really at work here.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Doctor&, Output& o) { return not_available(o, cmd::Doctor::kName); }

}  // namespace gw::cli
