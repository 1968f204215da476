// Report and view: the screen as a file and as data.
#include "gw/cli/handlers.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Report&, Output& o) { return not_available(o, cmd::Report::kName); }

// The view has no report for people: with and without --json it prints the
// view operation's envelope, and a failure travels inside it.
core::Result<uint8_t> handle(const cmd::View& command, Output& o) {
  return print_op(o, command.path, engine::ops::View{});
}

}  // namespace gw::cli
