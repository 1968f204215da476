// The parsed command line: one typed record per subcommand, with a field per
// argument named by the argument's id (`template_` for the id `template`).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gw/cli/args.h"

namespace gw::cli {

namespace cmd {

// Field order matters here and in the records below: from_matches.cc fills them with designated
// initializers, which C++ accepts only in declaration order and evaluates left to right. The order
// therefore also decides which of two missing arguments is reported first.
struct App {
  // The word command_name prints. It has to equal the name in the command tree and in the
  // converter table, since those are matched as plain strings.
  static constexpr std::string_view kName = "app";
  // The member name is significant: project_root and the folder check in dispatch.cc look for a
  // member called `path` at compile time. Under another name the code would still build, but the
  // command would count as having no project.
  std::filesystem::path path;
  bool start = false;
  // Comparing a std::variant needs equality on its alternatives, so Commands and Cli are
  // comparable because the records define this.
  bool operator==(const App&) const = default;
};

struct Serve {
  static constexpr std::string_view kName = "serve";
  std::filesystem::path path;
  std::string host;
  // The 16-bit type sets the range: 65535 converts, 65536 is refused as an invalid value instead
  // of wrapping to 0.
  uint16_t port = 0;  // 0: any free port
  std::string token;  // empty: one is made at start
  bool allow_writes = false;
  bool operator==(const Serve&) const = default;
};

struct Mcp {
  static constexpr std::string_view kName = "mcp";
  std::filesystem::path path;
  bool operator==(const Mcp&) const = default;
};

struct Behavior {
  static constexpr std::string_view kName = "behavior";
  std::filesystem::path path;
  bool operator==(const Behavior&) const = default;
};

struct Start {
  static constexpr std::string_view kName = "start";
  std::string task;
  std::filesystem::path path;
  bool operator==(const Start&) const = default;
};

struct Finish {
  static constexpr std::string_view kName = "finish";
  // Signed, so `finish -- -7` yields -7; whether such a task exists is not decided during parsing.
  int64_t id = 0;
  std::filesystem::path path;
  bool operator==(const Finish&) const = default;
};

struct Tasks {
  static constexpr std::string_view kName = "tasks";
  std::filesystem::path path;
  bool operator==(const Tasks&) const = default;
};

// A bare `plan` arrives with wave 1 and a default model, both filled in by the parser. A record
// built by hand starts at wave 0 with an empty model.
struct Plan {
  static constexpr std::string_view kName = "plan";
  std::filesystem::path path;
  // Absent means no number was given, which stays distinct from an explicit 0.
  std::optional<uint64_t> agents;   // most assignments in one wave
  std::optional<std::string> emit;  // kind of team file to write
  // Zero is accepted as typed: `--wave 0` gives 0 and `--wave 010` gives 10, because numbers are
  // read as decimal.
  uint64_t wave = 0;
  std::string model;
  bool record = false;
  bool operator==(const Plan&) const = default;
};

struct Found {
  static constexpr std::string_view kName = "found";
  std::string intent;
  std::filesystem::path path;
  std::optional<std::string> name;
  // When present, dispatch skips the check that `path` is an existing folder, because the command
  // then lays out a blank project there.
  std::optional<std::filesystem::path> design;
  bool operator==(const Found&) const = default;
};

// Dispatch runs this one without requiring `path` to exist, since the project is about to be laid
// out.
struct New {
  static constexpr std::string_view kName = "new";
  std::string name;
  std::filesystem::path path;
  std::string about;
  // `template` is a C++ keyword, hence the trailing underscore; the argument is still looked up
  // under the id without it.
  std::string template_;  // the id `template`
  std::vector<std::string> can;
  // Leaving out --src gives `src` from the parser, so the empty value arises from an explicit
  // `--src ""`.
  std::string src;  // empty: the project root itself
  std::string ext;
  bool operator==(const New&) const = default;
};

struct Emit {
  static constexpr std::string_view kName = "emit";
  std::filesystem::path path;
  bool check = false;
  bool operator==(const Emit&) const = default;
};

struct Decided {
  static constexpr std::string_view kName = "decided";
  std::string what;
  std::filesystem::path path;
  std::string why;
  std::vector<std::string> about;
  // Collected in the order typed, so `--supersedes 3 --supersedes 5` gives {3, 5}. One number that
  // does not fit 32 bits fails the whole command line.
  std::vector<uint32_t> supersedes;  // decision numbers
  std::optional<std::string> region;
  bool deadend = false;
  bool operator==(const Decided&) const = default;
};

struct Park {
  static constexpr std::string_view kName = "park";
  std::string next;
  std::filesystem::path path;
  std::vector<std::string> done;
  std::optional<std::string> region;
  bool operator==(const Park&) const = default;
};

struct Context {
  static constexpr std::string_view kName = "context";
  // Takes the positional arguments, however many, which leaves no positional place for the project
  // path: `context a.ts b.ts` names two files and works in `.`.
  std::vector<std::string> paths;
  std::filesystem::path path;  // given only as --path
  bool operator==(const Context&) const = default;
};

struct Assign {
  static constexpr std::string_view kName = "assign";
  // A plain string and not an optional, so an absent region and an empty one look the same to the
  // handler. A positional path has to follow a region, as in `assign web proj`.
  std::string region;  // empty: list the regions
  std::filesystem::path path;
  std::string task;
  bool ticket = false;
  bool operator==(const Assign&) const = default;
};

// The nested subcommands of `spec`.

struct SpecShow {
  // Just the nested word; command_name puts `spec ` in front, giving `spec show`.
  static constexpr std::string_view kName = "show";
  std::filesystem::path path;
  bool operator==(const SpecShow&) const = default;
};

struct SpecLog {
  static constexpr std::string_view kName = "log";
  std::filesystem::path path;
  bool operator==(const SpecLog&) const = default;
};

struct SpecWhy {
  static constexpr std::string_view kName = "why";
  std::string needle;
  std::filesystem::path path;
  bool operator==(const SpecWhy&) const = default;
};

struct SpecPropose {
  static constexpr std::string_view kName = "propose";
  std::string title;
  std::string why;
  // Read as a required text: if the matches hold no value for it, the conversion fails instead of
  // passing an empty string on.
  std::string based_on;
  std::vector<std::string> evidence;
  // The argument's id is `removes`, although the flag is typed --remove. Repeated flags keep their
  // order even with other options in between.
  std::vector<std::string> removes;  // clause ids, given as --remove
  std::filesystem::path path;
  bool operator==(const SpecPropose&) const = default;
};

struct SpecAccept {
  static constexpr std::string_view kName = "accept";
  std::string why;
  std::filesystem::path path;
  bool operator==(const SpecAccept&) const = default;
};

struct SpecRevert {
  static constexpr std::string_view kName = "revert";
  // Unsigned 32-bit, so a negative or larger number is refused during conversion.
  uint32_t version = 0;
  std::string why;
  std::filesystem::path path;
  bool operator==(const SpecRevert&) const = default;
};

using SpecCommand = std::variant<SpecShow, SpecLog, SpecWhy, SpecPropose, SpecAccept, SpecRevert>;

// Has no `path` of its own; the path sits in the nested record. project_root recognizes this type
// by its member `command` and dispatch.cc by the type itself, and both then visit the nested
// variant.
struct Spec {
  static constexpr std::string_view kName = "spec";
  SpecCommand command;
  bool operator==(const Spec&) const = default;
};

// The two options are independent: both may be given at once, even with the same value, and with
// neither the command is still valid.
struct Decide {
  static constexpr std::string_view kName = "decide";
  std::filesystem::path path;
  std::optional<std::string> dismiss;
  std::optional<std::string> unmute;
  bool operator==(const Decide&) const = default;
};

struct Conflict {
  static constexpr std::string_view kName = "conflict";
  std::string a;
  std::string b;
  std::filesystem::path path;
  bool operator==(const Conflict&) const = default;
};

struct Diverged {
  static constexpr std::string_view kName = "diverged";
  std::filesystem::path path;
  bool operator==(const Diverged&) const = default;
};

struct Past {
  static constexpr std::string_view kName = "past";
  std::string symbol;
  std::filesystem::path path;
  std::optional<std::string> file;
  // Holds 20 when --limit is left out; that number comes from the parser, not from this
  // initializer.
  uint64_t limit = 0;
  bool operator==(const Past&) const = default;
};

// With no member `path`, project_root returns nothing and dispatch goes straight to the handler
// without checking a folder.
struct Templates {
  static constexpr std::string_view kName = "templates";  // no argument, not even a path
  bool operator==(const Templates&) const = default;
};

struct Fit {
  static constexpr std::string_view kName = "fit";
  std::filesystem::path path;
  bool operator==(const Fit&) const = default;
};

struct Adopt {
  static constexpr std::string_view kName = "adopt";
  std::string template_;  // the id `template`
  std::filesystem::path path;
  std::optional<std::string> name;
  bool operator==(const Adopt&) const = default;
};

struct Place {
  static constexpr std::string_view kName = "place";
  std::string kind;
  std::string name;
  std::filesystem::path path;
  bool operator==(const Place&) const = default;
};

struct Init {
  static constexpr std::string_view kName = "init";
  std::filesystem::path path;
  std::optional<std::string> name;
  bool operator==(const Init&) const = default;
};

struct Scan {
  static constexpr std::string_view kName = "scan";
  std::filesystem::path path;
  bool operator==(const Scan&) const = default;
};

struct Check {
  static constexpr std::string_view kName = "check";
  std::filesystem::path path;
  bool held = false;
  bool operator==(const Check&) const = default;
};

struct Report {
  static constexpr std::string_view kName = "report";
  std::filesystem::path path;
  std::optional<std::filesystem::path> out;  // absent: the handler picks the place
  bool operator==(const Report&) const = default;
};

struct View {
  static constexpr std::string_view kName = "view";
  std::filesystem::path path;
  bool operator==(const View&) const = default;
};

struct Timeline {
  static constexpr std::string_view kName = "timeline";
  std::filesystem::path path;
  // An explicit 0 is kept and is not replaced by the default of 20.
  uint64_t limit = 0;
  bool operator==(const Timeline&) const = default;
};

struct Gate {
  static constexpr std::string_view kName = "gate";
  // The name `hook` is what dispatch.cc tests for, here and in Brief and Pulse. When it holds a
  // value the folder check is skipped, so an agent's event is answered even if `path` does not
  // exist.
  std::optional<std::string> hook;  // absent: the pre-commit check
  std::filesystem::path path;
  bool operator==(const Gate&) const = default;
};

struct Brief {
  static constexpr std::string_view kName = "brief";
  // Absent, the command is an ordinary one and `path` must be an existing folder.
  std::optional<std::string> hook;
  std::filesystem::path path;
  bool operator==(const Brief&) const = default;
};

struct Pulse {
  static constexpr std::string_view kName = "pulse";
  std::optional<std::string> hook;
  std::filesystem::path path;
  bool operator==(const Pulse&) const = default;
};

struct InstallHooks {
  static constexpr std::string_view kName = "install-hooks";
  // Not called `hook`, so the exemption for agent hooks does not apply and the project folder has
  // to exist even when an agent is named.
  std::optional<std::string> agent;  // absent: the git pre-commit hook
  bool user = false;
  std::filesystem::path path;
  bool operator==(const InstallHooks&) const = default;
};

struct History {
  static constexpr std::string_view kName = "history";
  std::filesystem::path path;
  // Left out on the command line, this becomes 20000; the id has an underscore where the flag
  // would have a hyphen.
  uint64_t max_commits = 0;
  bool operator==(const History&) const = default;
};

struct Approve {
  static constexpr std::string_view kName = "approve";
  std::filesystem::path path;
  bool operator==(const Approve&) const = default;
};

// A separate command from SpecAccept: the names come out as `accept` and `spec accept`, and this
// one takes no reason.
struct Accept {
  static constexpr std::string_view kName = "accept";
  std::filesystem::path path;
  bool operator==(const Accept&) const = default;
};

struct Contract {
  static constexpr std::string_view kName = "contract";
  std::filesystem::path path;
  // Empty when no task was given, as the parser supplies an empty default.
  std::string task;
  bool operator==(const Contract&) const = default;
};

struct Doctor {
  static constexpr std::string_view kName = "doctor";
  std::filesystem::path path;
  bool operator==(const Doctor&) const = default;
};

struct Ci {
  static constexpr std::string_view kName = "ci";
  std::filesystem::path path;
  std::optional<std::string> base;
  bool github = false;
  // When present, dispatch does not require `path` to exist, because the workflow file may go into
  // a folder still to be created. Not related to the Init record.
  std::optional<std::string> init;  // name of a CI service
  bool operator==(const Ci&) const = default;
};

struct Stopped {
  static constexpr std::string_view kName = "stopped";
  uint64_t limit = 0;
  bool open = false;
  std::filesystem::path path;
  bool operator==(const Stopped&) const = default;
};

struct Connect {
  static constexpr std::string_view kName = "connect";
  bool dry_run = false;
  std::filesystem::path path;
  bool operator==(const Connect&) const = default;
};

}  // namespace cmd

using SpecCommand = cmd::SpecCommand;

/// One variant per subcommand, in the order of the command tree.
using Commands =
    std::variant<cmd::App, cmd::Serve, cmd::Mcp, cmd::Behavior, cmd::Start, cmd::Finish, cmd::Tasks, cmd::Plan,
                 cmd::Found, cmd::New, cmd::Emit, cmd::Decided, cmd::Park, cmd::Context, cmd::Assign, cmd::Spec,
                 cmd::Decide, cmd::Conflict, cmd::Diverged, cmd::Past, cmd::Templates, cmd::Fit, cmd::Adopt, cmd::Place,
                 cmd::Init, cmd::Scan, cmd::Check, cmd::Report, cmd::View, cmd::Timeline, cmd::Gate, cmd::Brief,
                 cmd::Pulse, cmd::InstallHooks, cmd::History, cmd::Approve, cmd::Accept, cmd::Contract, cmd::Doctor,
                 cmd::Ci, cmd::Stopped, cmd::Connect>;

// What dispatch_command receives. The flags outside `command` are global and mean the same
// wherever they are typed, so `--json check` and `check --json` give equal values.
struct Cli {
  // Default-constructs to the first alternative, App, so a Cli whose command was not set looks
  // like a request for `app`. cli_from_matches assigns it before returning success.
  Commands command;
  bool json = false;
  std::optional<std::string> lang;  // exactly as given; the language is chosen later
  bool operator==(const Cli&) const = default;
};

/// Turns the parser's matches into a Cli; on failure, the parser-style report to print.
std::expected<Cli, std::string> cli_from_matches(const Matches& matches);

/// The subcommand as typed: "check", "spec show".
std::string command_name(const Commands& command);

/// The project root the subcommand names with its `path` argument, unchanged;
/// none for `templates`, which has no project.
std::optional<std::filesystem::path> project_root(const Commands& command);

}  // namespace gw::cli
