/*
 * Turns the parser's string matches into the typed records of commands.h. cli_from_matches reads
 * the global flags, picks the table for `spec` or for the other commands, and convert finds the
 * entry by name and runs it. The entry pulls its values through a Fields object, which remembers
 * the first failure instead of stopping, so convert must look at the error before using the
 * record. command_name and project_root go the other way and read a finished command by visiting
 * its variant.
 */
#include <fmt/format.h>

#include <charconv>
#include <functional>
#include <string_view>

#include "gw/cli/commands.h"

namespace gw::cli {

namespace {

// Wraps a bare message in the parser's own layout, so a user cannot tell which stage refused the
// input. Applied once, in cli_from_matches; the messages below it stay without prefix.
std::string conversion_error(const std::string& message) {
  return "error: " + message + "\n\nFor more information, try '--help'.\n";
}

// Reads the typed fields of one subcommand from its matches. The parser has
// filled defaults and checked numbers already; the first value that is still
// missing or unreadable is remembered and fails the conversion.
class Fields {
 public:
  explicit Fields(const Matches& m) : m_(m) {}

  // Returns an empty string after a failure so that the record can still be completed. An argument
  // given as an empty string is a value and not a failure: `--src ""` passes.
  std::string text(std::string_view id) { return required(id).value_or(std::string()); }
  // Goes through text, so a missing path is recorded as an error too; the result is the path as
  // typed, with no normalizing.
  std::filesystem::path path(std::string_view id) { return text(id); }
  bool flag(std::string_view id) const { return m_.flag(id); }
  // Absence is a normal answer here and records no error, unlike text.
  std::optional<std::string> opt_text(std::string_view id) const { return m_.value(id); }
  std::optional<std::filesystem::path> opt_path(std::string_view id) const {
    auto v = m_.value(id);
    if (!v) return std::nullopt;
    return std::filesystem::path(*v);
  }
  // Absence gives whatever list the matches return and records no error, so a list that must not
  // be empty has to be enforced by the parser.
  std::vector<std::string> texts(std::string_view id) const { return m_.list(id); }

  template <typename N>
  N number(std::string_view id) {
    auto v = required(id);
    // The N{} returned for a missing value is a placeholder; required has already recorded the
    // failure, so convert discards it.
    return v ? to_number<N>(id, *v) : N{};
  }
  // Absent is fine, but a value that is present must be readable: a malformed one fails the
  // conversion instead of turning into nullopt.
  template <typename N>
  std::optional<N> opt_number(std::string_view id) {
    auto v = m_.value(id);
    if (!v) return std::nullopt;
    return to_number<N>(id, *v);
  }
  template <typename N>
  std::vector<N> numbers(std::string_view id) {
    std::vector<N> out;
    // Keeps going after an unreadable entry and pushes its placeholder; the recorded error makes
    // convert drop the whole list.
    for (const std::string& v : m_.list(id)) out.push_back(to_number<N>(id, v));
    return out;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  std::optional<std::string> required(std::string_view id) {
    auto v = m_.value(id);
    // Names the argument by its id, not by the flag as typed, so a missing path reads `...was not
    // provided: path`.
    if (!v) fail(fmt::format("the following required argument was not provided: {}", id));
    return v;
  }

  template <typename N>
  N to_number(std::string_view id, std::string_view text) {
    // std::from_chars does not accept a leading plus, so one is removed first: `+12` is read as
    // `12`.
    if (text.starts_with('+')) text.remove_prefix(1);
    N n{};
    // Reads base 10, so `010` is 10 and not octal 8. A minus sign is accepted for signed types
    // alone, and a value out of range sets ec: 65536 for a uint16_t leaves n at 0.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars succeeds on a numeric prefix, so the end has to be checked as well: `12x` parses
    // as 12 but stops before the `x`. Empty text fails through ec.
    if (ec != std::errc() || end != text.data() + text.size()) {
      fail(fmt::format("invalid value '{}' for '{}'", text, id));
    }
    // After a failure this may be 0 or the prefix that was read; it must not be used without
    // checking error().
    return n;
  }

  void fail(std::string message) {
    // The first failure wins. Braced initializers are evaluated left to right, so the one reported
    // belongs to the earliest field listed in the converter.
    if (!error_) error_ = std::move(message);
  }

  // A reference, so the matches have to outlive this object; convert creates it on the stack for a
  // single call.
  const Matches& m_;
  std::optional<std::string> error_;
};

// One shape for both levels, differing in the variant produced. The names are views of string
// literals, so they stay valid for the life of the program.
template <typename Variant>
using Converters = std::vector<std::pair<std::string_view, std::function<Variant(Fields&)>>>;

// Built on the first call and kept; initialization of a local static is thread-safe in C++.
const Converters<SpecCommand>& spec_converters() {
  static const Converters<SpecCommand> table = {
      {"show", [](Fields& f) -> SpecCommand { return cmd::SpecShow{.path = f.path("path")}; }},
      {"log", [](Fields& f) -> SpecCommand { return cmd::SpecLog{.path = f.path("path")}; }},
      {"why",
       [](Fields& f) -> SpecCommand { return cmd::SpecWhy{.needle = f.text("needle"), .path = f.path("path")}; }},
      {"propose",
       [](Fields& f) -> SpecCommand {
         // The strings are argument ids, with underscores and plurals of their own: --based-on is
         // `based_on` and --remove is `removes`.
         return cmd::SpecPropose{.title = f.text("title"),
                                 .why = f.text("why"),
                                 .based_on = f.text("based_on"),
                                 .evidence = f.texts("evidence"),
                                 .removes = f.texts("removes"),
                                 .path = f.path("path")};
       }},
      {"accept",
       [](Fields& f) -> SpecCommand { return cmd::SpecAccept{.why = f.text("why"), .path = f.path("path")}; }},
      {"revert",
       [](Fields& f) -> SpecCommand {
         return cmd::SpecRevert{.version = f.number<uint32_t>("version"), .why = f.text("why"), .path = f.path("path")};
       }},
  };
  return table;
}

// Holds no entry for `spec`, because cli_from_matches handles that name first with the other
// table. A new subcommand needs an entry here, or it is reported as not recognized.
const Converters<Commands>& converters() {
  static const Converters<Commands> table = {
      {"app", [](Fields& f) -> Commands { return cmd::App{.path = f.path("path"), .start = f.flag("start")}; }},
      {"serve",
       [](Fields& f) -> Commands {
         // Host, port and token are read as required although the user may omit them; this works
         // because the parser supplies defaults, an empty token among them.
         return cmd::Serve{.path = f.path("path"),
                           .host = f.text("host"),
                           .port = f.number<uint16_t>("port"),
                           .token = f.text("token"),
                           .allow_writes = f.flag("allow_writes")};
       }},
      {"mcp", [](Fields& f) -> Commands { return cmd::Mcp{.path = f.path("path")}; }},
      {"behavior", [](Fields& f) -> Commands { return cmd::Behavior{.path = f.path("path")}; }},
      {"start", [](Fields& f) -> Commands { return cmd::Start{.task = f.text("task"), .path = f.path("path")}; }},
      {"finish",
       [](Fields& f) -> Commands { return cmd::Finish{.id = f.number<int64_t>("id"), .path = f.path("path")}; }},
      {"tasks", [](Fields& f) -> Commands { return cmd::Tasks{.path = f.path("path")}; }},
      {"plan",
       [](Fields& f) -> Commands {
         // `agents` and `emit` may be absent, while `wave` and `model` must have a value, so the
         // tree has to keep defaults for those two.
         return cmd::Plan{.path = f.path("path"),
                          .agents = f.opt_number<uint64_t>("agents"),
                          .emit = f.opt_text("emit"),
                          .wave = f.number<uint64_t>("wave"),
                          .model = f.text("model"),
                          .record = f.flag("record")};
       }},
      {"found",
       [](Fields& f) -> Commands {
         // `design` has to stay optional here, since its mere presence makes dispatch skip the
         // folder check.
         return cmd::Found{.intent = f.text("intent"),
                           .path = f.path("path"),
                           .name = f.opt_text("name"),
                           .design = f.opt_path("design")};
       }},
      {"new",
       [](Fields& f) -> Commands {
         // `about`, `src` and `ext` need defaults in the tree, or a plain `new` would fail here as
         // lacking them.
         return cmd::New{.name = f.text("name"),
                         .path = f.path("path"),
                         .about = f.text("about"),
                         .template_ = f.text("template"),
                         .can = f.texts("can"),
                         .src = f.text("src"),
                         .ext = f.text("ext")};
       }},
      {"emit", [](Fields& f) -> Commands { return cmd::Emit{.path = f.path("path"), .check = f.flag("check")}; }},
      {"decided",
       [](Fields& f) -> Commands {
         return cmd::Decided{.what = f.text("what"),
                             .path = f.path("path"),
                             .why = f.text("why"),
                             .about = f.texts("about"),
                             .supersedes = f.numbers<uint32_t>("supersedes"),
                             .region = f.opt_text("region"),
                             .deadend = f.flag("deadend")};
       }},
      {"park",
       [](Fields& f) -> Commands {
         return cmd::Park{
             .next = f.text("next"), .path = f.path("path"), .done = f.texts("done"), .region = f.opt_text("region")};
       }},
      {"context",
       [](Fields& f) -> Commands { return cmd::Context{.paths = f.texts("paths"), .path = f.path("path")}; }},
      {"assign",
       [](Fields& f) -> Commands {
         // The region is read with text, so a bare `assign` depends on the parser supplying an
         // empty string; without that default, listing the regions would be refused.
         return cmd::Assign{
             .region = f.text("region"), .path = f.path("path"), .task = f.text("task"), .ticket = f.flag("ticket")};
       }},
      {"decide",
       [](Fields& f) -> Commands {
         return cmd::Decide{.path = f.path("path"), .dismiss = f.opt_text("dismiss"), .unmute = f.opt_text("unmute")};
       }},
      {"conflict",
       [](Fields& f) -> Commands { return cmd::Conflict{.a = f.text("a"), .b = f.text("b"), .path = f.path("path")}; }},
      {"diverged", [](Fields& f) -> Commands { return cmd::Diverged{.path = f.path("path")}; }},
      {"past",
       [](Fields& f) -> Commands {
         return cmd::Past{.symbol = f.text("symbol"),
                          .path = f.path("path"),
                          .file = f.opt_text("file"),
                          .limit = f.number<uint64_t>("limit")};
       }},
      {"templates", [](Fields&) -> Commands { return cmd::Templates{}; }},
      {"fit", [](Fields& f) -> Commands { return cmd::Fit{.path = f.path("path")}; }},
      {"adopt",
       [](Fields& f) -> Commands {
         // The id has no underscore; the field has one merely because `template` is a keyword.
         return cmd::Adopt{.template_ = f.text("template"), .path = f.path("path"), .name = f.opt_text("name")};
       }},
      {"place",
       [](Fields& f) -> Commands {
         return cmd::Place{.kind = f.text("kind"), .name = f.text("name"), .path = f.path("path")};
       }},
      {"init", [](Fields& f) -> Commands { return cmd::Init{.path = f.path("path"), .name = f.opt_text("name")}; }},
      {"scan", [](Fields& f) -> Commands { return cmd::Scan{.path = f.path("path")}; }},
      {"check", [](Fields& f) -> Commands { return cmd::Check{.path = f.path("path"), .held = f.flag("held")}; }},
      {"report", [](Fields& f) -> Commands { return cmd::Report{.path = f.path("path"), .out = f.opt_path("out")}; }},
      {"view", [](Fields& f) -> Commands { return cmd::View{.path = f.path("path")}; }},
      {"timeline",
       [](Fields& f) -> Commands {
         return cmd::Timeline{.path = f.path("path"), .limit = f.number<uint64_t>("limit")};
       }},
      {"gate", [](Fields& f) -> Commands { return cmd::Gate{.hook = f.opt_text("hook"), .path = f.path("path")}; }},
      {"brief", [](Fields& f) -> Commands { return cmd::Brief{.hook = f.opt_text("hook"), .path = f.path("path")}; }},
      {"pulse", [](Fields& f) -> Commands { return cmd::Pulse{.hook = f.opt_text("hook"), .path = f.path("path")}; }},
      {"install-hooks",
       [](Fields& f) -> Commands {
         return cmd::InstallHooks{.agent = f.opt_text("agent"), .user = f.flag("user"), .path = f.path("path")};
       }},
      {"history",
       [](Fields& f) -> Commands {
         return cmd::History{.path = f.path("path"), .max_commits = f.number<uint64_t>("max_commits")};
       }},
      {"approve", [](Fields& f) -> Commands { return cmd::Approve{.path = f.path("path")}; }},
      {"accept", [](Fields& f) -> Commands { return cmd::Accept{.path = f.path("path")}; }},
      {"contract", [](Fields& f) -> Commands { return cmd::Contract{.path = f.path("path"), .task = f.text("task")}; }},
      {"doctor", [](Fields& f) -> Commands { return cmd::Doctor{.path = f.path("path")}; }},
      {"ci",
       [](Fields& f) -> Commands {
         // `init` is kept optional because dispatch tells by its presence whether the folder may
         // be missing.
         return cmd::Ci{.path = f.path("path"),
                        .base = f.opt_text("base"),
                        .github = f.flag("github"),
                        .init = f.opt_text("init")};
       }},
      {"stopped",
       [](Fields& f) -> Commands {
         return cmd::Stopped{.limit = f.number<uint64_t>("limit"), .open = f.flag("open"), .path = f.path("path")};
       }},
      {"connect",
       [](Fields& f) -> Commands { return cmd::Connect{.dry_run = f.flag("dry_run"), .path = f.path("path")}; }},
  };
  return table;
}

// Shared by both levels; `sub` is the level whose name is looked up. Errors come back as bare
// messages for the caller to wrap.
template <typename Variant>
std::expected<Variant, std::string> convert(const Converters<Variant>& table, const Matches* sub) {
  if (sub == nullptr) return std::unexpected("a subcommand is required but one was not provided");
  for (const auto& [name, make] : table) {
    // A linear search through a few dozen names at most, run once or so per start, so no map is
    // needed.
    if (name != sub->command) continue;
    // A fresh reader for the one matching entry, so no error can carry over from elsewhere.
    Fields fields(*sub);
    Variant value = make(fields);
    // The record was built in full before this check, possibly from placeholders; here is where it
    // is discarded. The message is copied out because `fields` ends with this scope.
    if (fields.error()) return std::unexpected(*fields.error());
    return value;
  }
  return std::unexpected(fmt::format("the subcommand '{}' wasn't recognized", sub->command));
}

}  // namespace

std::expected<Cli, std::string> cli_from_matches(const Matches& matches) {
  Cli cli;
  // The global flags are read from the top-level matches, so the parser has to put them there even
  // when they are typed later, as in `spec show --json`.
  cli.json = matches.flag("json");
  cli.lang = matches.value("lang");
  // Borrowed from `matches`, and null when no subcommand was given; convert turns the null into an
  // error.
  const Matches* sub = matches.sub.get();
  // The null test must come first, as the name is read through the pointer. `spec` alone has a
  // second level, which is why it bypasses the main table.
  if (sub != nullptr && sub->command == cmd::Spec::kName) {
    // May pass null when `spec` stands alone; convert then reports the missing nested subcommand.
    auto nested = convert(spec_converters(), sub->sub.get());
    if (!nested) return std::unexpected(conversion_error(nested.error()));
    // Wraps the nested command so that it becomes one alternative of Commands like the others.
    cli.command = cmd::Spec{std::move(*nested)};
    return cli;
  }
  auto command = convert(converters(), sub);
  if (!command) return std::unexpected(conversion_error(command.error()));
  cli.command = std::move(*command);
  return cli;
}

std::string command_name(const Commands& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::Spec>) {
          // The nested record knows its own word alone, so the prefix is added here: SpecShow
          // gives `spec show`.
          return std::visit([](const auto& s) { return fmt::format("spec {}", s.kName); }, c.command);
        } else {
          return std::string(T::kName);
        }
      },
      command);
}

std::optional<std::filesystem::path> project_root(const Commands& command) {
  auto root = [](const auto& c) -> std::optional<std::filesystem::path> {
    // Decided at compile time for each record type. In a generic lambda a missing member makes the
    // test false instead of breaking the build, so a new record with a `path` is picked up without
    // a change here.
    if constexpr (requires { c.path; }) {
      return c.path;
    } else {
      return std::nullopt;
    }
  };
  return std::visit(
      [&](const auto& c) -> std::optional<std::filesystem::path> {
        // True for Spec, the one record with a member `command`. Without this branch it would fall
        // to `root`, which finds no `path` on it and would return nothing.
        if constexpr (requires { c.command; }) {
          return std::visit(root, c.command);
        } else {
          return root(c);
        }
      },
      command);
}

}  // namespace gw::cli
