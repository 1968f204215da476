#include "gw/cli/dispatch.h"

#include <ostream>

#include <fmt/format.h>

namespace gw::cli {

namespace {

std::string conversion_error(const std::string& message) {
  return "error: " + message + "\n\nFor more information, try '--help'.\n";
}

}  // namespace

std::expected<Cli, std::string> cli_from_matches(const Matches& matches) {
  Cli cli;
  cli.json = matches.flag("json");
  cli.lang = matches.value("lang");
  if (!matches.sub) {
    return std::unexpected(conversion_error("a subcommand is required but one was not provided"));
  }
  return std::unexpected(
      conversion_error(fmt::format("the subcommand '{}' wasn't recognized", matches.sub->command)));
}

core::Result<uint8_t> dispatch_command(const Cli& cli, std::ostream&, std::ostream&) {
  return std::visit([](const auto&) -> core::Result<uint8_t> { return 2; }, cli.command);
}

}  // namespace gw::cli
