// Templates, fit, adopt, place, found and new: founding a design.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Templates&, Output& o) { return not_available(o, cmd::Templates::kName); }

core::Result<uint8_t> handle(const cmd::Fit&, Output& o) { return not_available(o, cmd::Fit::kName); }

core::Result<uint8_t> handle(const cmd::Adopt&, Output& o) { return not_available(o, cmd::Adopt::kName); }

core::Result<uint8_t> handle(const cmd::Place&, Output& o) { return not_available(o, cmd::Place::kName); }

core::Result<uint8_t> handle(const cmd::Found&, Output& o) { return not_available(o, cmd::Found::kName); }

core::Result<uint8_t> handle(const cmd::New&, Output& o) { return not_available(o, cmd::New::kName); }

}  // namespace gw::cli
