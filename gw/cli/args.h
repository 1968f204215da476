// A small table-driven command-line parser in the manner of the common
// "subcommands with long options" tools: global options anywhere, no short
// letters except -h and -V, strict decimal numbers, help and usage errors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gw::cli {

enum class ValueType { Text, Path, U16, U32, I64, U64 };

struct ArgSpec {
  std::string id;
  bool positional = false;
  bool flag = false;  // an option without a value
  ValueType type = ValueType::Text;
  std::optional<std::string> default_value;
  bool required = false;
  bool repeatable = false;  // options: may repeat; positionals: take every remaining value
  bool global = false;      // accepted by every subcommand below too
  std::string help;
  std::string long_help;   // shown instead of `help` by the full help page (--help, help <command>)
  std::string value_name;  // empty: the id in upper case
  std::string long_name;   // empty: the id with '_' written '-'

  std::string option_name() const;  // "--allow-writes"
  std::string value_label() const;  // "PORT"
};

struct CommandSpec {
  std::string name;
  std::string about;
  std::string long_about;  // shown by --help when set
  std::string version;     // top level only
  std::vector<ArgSpec> args;
  std::vector<CommandSpec> subcommands;
  bool subcommand_required = false;
  bool help_when_empty = false;  // invoked with no arguments at all: help on stderr, status 2
};

/// What one command level of the command line holds after parsing.
struct Matches {
  std::string command;                                  // name of this level
  std::map<std::string, std::vector<std::string>> values;  // by arg id; defaults filled in
  std::map<std::string, bool> flags;                   // by arg id
  std::unique_ptr<Matches> sub;                         // the chosen subcommand

  bool flag(std::string_view id) const;
  std::optional<std::string> value(std::string_view id) const;
  std::vector<std::string> list(std::string_view id) const;
};

struct ParseOutcome {
  enum class Kind { Matched, Help, Version, Error };
  Kind kind = Kind::Error;
  int status = 2;
  std::string text;  // help, version or error report, ending in a line feed
  bool to_stderr = true;
  Matches matches;
};

/// Parses `args` (the program name first) against the tree.
ParseOutcome parse_command_line(const CommandSpec& root, std::span<const std::string> args);

/// The help page of the command reached by `path` (names below the root).
std::string render_help(const CommandSpec& root, std::span<const std::string> path, bool long_form);

/// Parses a strict decimal number of the given type: digits, an optional '+',
/// and '-' only for signed types. Gives the error text on refusal.
std::optional<std::string> check_number(ValueType type, std::string_view text);

}  // namespace gw::cli
