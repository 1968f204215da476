// Report and view: the screen as a file and as data.
#include "gw/cli/handlers.h"
#include "gw/i18n/catalog.h"
#include "gw/serve/screen_page.h"

namespace gw::cli {

inline constexpr std::string_view kReportFileName = "gantrywell-report.html";

// The screen written to one file: --out as given (relative to the working
// folder), else the report file in the project folder. --json changes nothing.
core::Result<uint8_t> handle(const cmd::Report& command, Output& o) {
  std::filesystem::path out = command.out ? *command.out : command.path / kReportFileName;
  auto written = serve::write_screen_file(command.path, out);
  if (!written) return std::unexpected(std::move(written.error()));
  o.line(i18n::message("cli.report.done", {{"path", written->string()}}));
  o.line(i18n::message("cli.report.open"));
  return 0;
}

// The view has no report for people: with and without --json it prints the
// view operation's envelope, and a failure travels inside it.
core::Result<uint8_t> handle(const cmd::View& command, Output& o) {
  return print_op(o, command.path, engine::ops::View{});
}

}  // namespace gw::cli
