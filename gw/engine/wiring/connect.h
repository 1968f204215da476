// Registering the program's MCP server with every AI tool found on the machine.
// Each such tool then starts `gantrywell mcp` on the project by itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace gw::engine {

/// When a tool takes up a changed configuration.
enum class Restart : uint8_t { NextRun, Reopen };

/// What connect did for one tool.
struct ConnectOutcome {
  enum class Kind : uint8_t { Added, Updated, Same, Unreadable, Failed };
  std::string agent;   // the tool's label
  std::string config;  // the configuration file, resolved where it exists
  Kind outcome = Kind::Same;
  std::string why;  // Failed only: the error's display text
  Restart restart = Restart::Reopen;
  bool operator==(const ConnectOutcome&) const = default;
};

/// The server's key in a configuration file of the user's, which every
/// project on the machine shares: "gantrywell-", the project folder's name
/// with every character but ASCII letters, digits, '-' and '_' turned into
/// '-', '-', and the first 8 hexadecimal digits of the BLAKE3 digest of the
/// canonical project path, so that two projects of one name keep their own
/// entries. The name part is left out for a root folder.
std::string user_server_name(const std::filesystem::path& project);

/// Walks the five known tools (Claude Desktop, Claude Code, Cursor, VS Code,
/// Windsurf) in that order and, for each one present under the home folder,
/// puts the server entry into its configuration file. With `dry_run`
/// nothing is written. Empty when no tool is found or no home folder is
/// known; never fails: a file's trouble is that tool's outcome.
std::vector<ConnectOutcome> connect_agents(const std::filesystem::path& project, bool dry_run);

/// The lines of the connect report.
std::vector<std::string> print_connect(std::span<const ConnectOutcome> outcomes, bool dry_run);

/// The outcomes as JSON: one object per outcome with agent, config, outcome
/// ("added", "updated", "same", "unreadable" or {"failed": why}) and restart
/// ("next-run" or "reopen"), in this key order.
nlohmann::ordered_json connect_outcomes_value(std::span<const ConnectOutcome> outcomes);

/// Adds "wired", the outcomes as above, to an answer under construction.
void encode_connect_outcomes(nlohmann::json& answer, std::span<const ConnectOutcome> outcomes);

/// Whether any outcome left its tool unconnected (unreadable or failed).
bool any_unconnected(std::span<const ConnectOutcome> outcomes);

}  // namespace gw::engine
