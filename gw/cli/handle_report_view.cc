// Report and view: the screen as a file and as data.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Report&, Output& o) { return not_available(o, cmd::Report::kName); }

core::Result<uint8_t> handle(const cmd::View&, Output& o) { return not_available(o, cmd::View::kName); }

}  // namespace gw::cli
