// Timeline and history: measurements over time and change cost from git.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Timeline&, Output& o) { return not_available(o, cmd::Timeline::kName); }

core::Result<uint8_t> handle(const cmd::History&, Output& o) { return not_available(o, cmd::History::kName); }

}  // namespace gw::cli
