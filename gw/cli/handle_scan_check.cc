// Scan and check: the structure report and the check against the spec.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Scan&, Output& o) { return not_available(o, cmd::Scan::kName); }

core::Result<uint8_t> handle(const cmd::Check&, Output& o) { return not_available(o, cmd::Check::kName); }

}  // namespace gw::cli
