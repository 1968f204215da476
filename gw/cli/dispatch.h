// The parsed command line and the dispatcher that runs one subcommand.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

#include "gw/cli/args.h"
#include "gw/core/error.h"

namespace gw::cli {

/// One variant per subcommand; they join as their handlers are built.
using Commands = std::variant<std::monostate>;

struct Cli {
  Commands command;
  bool json = false;
  std::optional<std::string> lang;
};

/// Turns the parser's matches into a Cli; on failure, the parser-style report to print.
std::expected<Cli, std::string> cli_from_matches(const Matches& matches);

/// Runs the command: the exit status, or an error to be reported as "Error: …".
core::Result<uint8_t> dispatch_command(const Cli& cli, std::ostream& out, std::ostream& err);

}  // namespace gw::cli
