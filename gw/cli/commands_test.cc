/*
 * Checks the path from typed words to typed records. The table and the reachability test send
 * argument lists through the real parser and then cli_from_matches, so they cover the defaults in
 * the command tree as well as the conversion. The failure test builds Matches by hand instead, to
 * reach states with missing values or unknown names and compare the exact text. The last test
 * checks which path project_root picks out of a parsed command.
 */
#include "gw/cli/commands.h"

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"

namespace gw::cli {

// Failures name the subcommand and the global flags; the row's argv says the rest.
void PrintTo(const Cli& cli, std::ostream* os) {
  *os << command_name(cli.command) << (cli.json ? " --json" : "") << (cli.lang ? " --lang " + *cli.lang : "");
}

namespace {

using namespace cmd;

// Failures are recorded with EXPECT, not ASSERT, because ASSERT needs a function returning void;
// the caller therefore gets a Cli in any case and the remaining rows still run.
Cli parse(std::vector<std::string> args) {
  // The parser expects the program's name first, as in argv, so the rows can begin at the
  // subcommand or a global flag.
  args.insert(args.begin(), "gantrywell");
  ParseOutcome parsed = parse_command_line(cli_command(), args);
  EXPECT_EQ(parsed.kind, ParseOutcome::Kind::Matched) << parsed.text;
  auto cli = cli_from_matches(parsed.matches);
  // error() may be called only when there is no value. That holds here because gtest evaluates the
  // streamed part only after the check has failed.
  EXPECT_TRUE(cli.has_value()) << cli.error();
  return cli.value_or(Cli{.command = Templates{}, .lang = "(failed)"});
}

// Keeps the rows short: most need neither global flag, and those that do add them after the
// command, as in `of(Check{...}, true)` for --json.
Cli of(Commands c, bool json = false, std::optional<std::string> lang = std::nullopt) {
  return {.command = std::move(c), .json = json, .lang = std::move(lang)};
}

// Each row pairs typed words with the complete record expected. Fields a row leaves out of its
// initializer must equal the record's own initial value, so an unexpected flag or list entry fails
// too.
TEST(CliFromMatches, Table) {
  // The value the parser supplies when `plan` is run without --model; it has to change together
  // with the default in the command tree.
  const std::string model = "anthropic/claude-opus-4-5";
  struct Case {
    std::vector<std::string> argv;
    Cli want;
  };
  // Besides ordinary use, the rows pin down edge cases. After `--`, the word `--json` is a task
  // and not a flag. `+12` reads as 12 and `010` as 10. 65535, 4294967295 and 18446744073709551615
  // are the largest values of their 16, 32 and 64-bit fields, so a narrower type would break those
  // rows.
  const Case cases[] = {
      {{"app"}, of(App{.path = "."})},
      {{"app", "--start", "p"}, of(App{.path = "p", .start = true})},
      {{"serve"}, of(Serve{.path = ".", .host = "127.0.0.1", .port = 0, .token = "", .allow_writes = false})},
      {{"serve", "--port", "65535", "--host", "0.0.0.0", "--token", "s", "--allow-writes", "proj"},
       of(Serve{.path = "proj", .host = "0.0.0.0", .port = 65535, .token = "s", .allow_writes = true})},
      {{"mcp", "proj"}, of(Mcp{.path = "proj"})},
      {{"behavior"}, of(Behavior{.path = "."})},
      {{"start", "fix the login"}, of(Start{.task = "fix the login", .path = "."})},
      {{"start", "--", "--json"}, of(Start{.task = "--json", .path = "."})},
      {{"finish", "12"}, of(Finish{.id = 12, .path = "."})},
      {{"finish", "+12", "proj"}, of(Finish{.id = 12, .path = "proj"})},
      {{"finish", "--", "-7"}, of(Finish{.id = -7, .path = "."})},
      {{"tasks", "sub/dir"}, of(Tasks{.path = "sub/dir"})},
      {{"plan"}, of(Plan{.path = ".", .wave = 1, .model = model})},
      {{"plan", "--agents", "3", "--emit", "docker-agent", "--wave", "0", "--model", "m", "--record"},
       of(Plan{.path = ".", .agents = 3, .emit = "docker-agent", .wave = 0, .model = "m", .record = true})},
      {{"plan", "--wave", "010", "--agents=18446744073709551615"},
       of(Plan{.path = ".", .agents = 18446744073709551615ull, .wave = 10, .model = model})},
      {{"found", "a shop for tea"}, of(Found{.intent = "a shop for tea", .path = "."})},
      {{"found", "tea", "proj", "--name", "Shop", "--design", "d.toml"},
       of(Found{.intent = "tea", .path = "proj", .name = "Shop", .design = "d.toml"})},
      {{"new", "shop", "--template", "t", "--can", "list", "--can", "pay"},
       of(New{.name = "shop", .path = ".", .about = "", .template_ = "t", .can = {"list", "pay"}, .src = "src",
              .ext = "ts"})},
      {{"new", "shop", "proj", "--src", "", "--about", "sells tea", "--ext", "py", "--can", "x", "--template", "t"},
       of(New{.name = "shop", .path = "proj", .about = "sells tea", .template_ = "t", .can = {"x"}, .src = "",
              .ext = "py"})},
      {{"emit", "--check"}, of(Emit{.path = ".", .check = true})},
      {{"decided", "pool", "--why", "locks", "--supersedes", "3", "--supersedes", "5", "--about", "Pool"},
       of(Decided{.what = "pool", .path = ".", .why = "locks", .about = {"Pool"}, .supersedes = {3, 5}})},
      {{"decided", "pool", "--why", "locks"}, of(Decided{.what = "pool", .path = ".", .why = "locks"})},
      {{"decided", "pool", "proj", "--why=w", "--region", "web", "--deadend", "--supersedes=4294967295"},
       of(Decided{.what = "pool", .path = "proj", .why = "w", .supersedes = {4294967295u}, .region = "web",
                  .deadend = true})},
      {{"park", "wire the form", "--done", "a", "--done", "b", "--region", "r"},
       of(Park{.next = "wire the form", .path = ".", .done = {"a", "b"}, .region = "r"})},
      {{"context", "a.ts", "b.ts", "--path", "proj"}, of(Context{.paths = {"a.ts", "b.ts"}, .path = "proj"})},
      {{"context", "--path", "proj", "a.ts"}, of(Context{.paths = {"a.ts"}, .path = "proj"})},
      {{"context", "a.ts"}, of(Context{.paths = {"a.ts"}, .path = "."})},
      {{"assign"}, of(Assign{.region = "", .path = ".", .task = "", .ticket = false})},
      {{"assign", "web"}, of(Assign{.region = "web", .path = "."})},
      {{"assign", "web", "proj", "--task", "t", "--ticket"},
       of(Assign{.region = "web", .path = "proj", .task = "t", .ticket = true})},
      {{"spec", "show"}, of(Spec{SpecShow{.path = "."}})},
      {{"spec", "show", "--json"}, of(Spec{SpecShow{.path = "."}}, true)},
      {{"--lang", "en", "spec", "show"}, of(Spec{SpecShow{.path = "."}}, false, "en")},
      {{"spec", "show", "--lang", "en"}, of(Spec{SpecShow{.path = "."}}, false, "en")},
      {{"spec", "--json", "log", "p"}, of(Spec{SpecLog{.path = "p"}}, true)},
      {{"spec", "why", "no cycles"}, of(Spec{SpecWhy{.needle = "no cycles", .path = "."}})},
      {{"spec", "propose", "--title", "T", "--why", "W", "--based-on", "abc", "--remove", "r1", "--evidence", "e",
        "--remove", "r2", "proj"},
       of(Spec{SpecPropose{.title = "T", .why = "W", .based_on = "abc", .evidence = {"e"}, .removes = {"r1", "r2"},
                           .path = "proj"}})},
      {{"spec", "accept", "--why", "hand edit"}, of(Spec{SpecAccept{.why = "hand edit", .path = "."}})},
      {{"spec", "revert", "3", "--why", "w", "proj"}, of(Spec{SpecRevert{.version = 3, .why = "w", .path = "proj"}})},
      {{"decide", "--dismiss", "rename", "--unmute", "rename"},
       of(Decide{.path = ".", .dismiss = "rename", .unmute = "rename"})},
      {{"decide"}, of(Decide{.path = "."})},
      {{"conflict", "main", "dev", "proj"}, of(Conflict{.a = "main", .b = "dev", .path = "proj"})},
      {{"diverged"}, of(Diverged{.path = "."})},
      {{"past", "Parser"}, of(Past{.symbol = "Parser", .path = ".", .limit = 20})},
      {{"past", "Parser", "--file", "a.ts", "--limit", "5"},
       of(Past{.symbol = "Parser", .path = ".", .file = "a.ts", .limit = 5})},
      {{"templates"}, of(Templates{})},
      {{"templates", "--json"}, of(Templates{}, true)},
      {{"fit"}, of(Fit{.path = "."})},
      {{"adopt", "layered"}, of(Adopt{.template_ = "layered", .path = "."})},
      {{"adopt", "layered", "proj", "--name", "Shop"}, of(Adopt{.template_ = "layered", .path = "proj", .name = "Shop"})},
      {{"place", "screen", "Cart"}, of(Place{.kind = "screen", .name = "Cart", .path = "."})},
      {{"init", "--name", "X"}, of(Init{.path = ".", .name = "X"})},
      {{"--lang", "xx", "scan"}, of(Scan{.path = "."}, false, "xx")},
      {{"--json", "check"}, of(Check{.path = "."}, true)},
      {{"check", "--json"}, of(Check{.path = "."}, true)},
      {{"check", ".", "--json"}, of(Check{.path = "."}, true)},
      {{"check", "--held"}, of(Check{.path = ".", .held = true})},
      {{"report"}, of(Report{.path = "."})},
      {{"report", "--out", "page.html"}, of(Report{.path = ".", .out = "page.html"})},
      {{"view"}, of(View{.path = "."})},
      {{"timeline"}, of(Timeline{.path = ".", .limit = 20})},
      {{"timeline", "--limit", "0"}, of(Timeline{.path = ".", .limit = 0})},
      {{"timeline", "--limit", "+5"}, of(Timeline{.path = ".", .limit = 5})},
      {{"gate"}, of(Gate{.path = "."})},
      {{"gate", "--hook", "cursor"}, of(Gate{.hook = "cursor", .path = "."})},
      {{"brief", "--hook", "claude"}, of(Brief{.hook = "claude", .path = "."})},
      {{"pulse", "p"}, of(Pulse{.path = "p"})},
      {{"install-hooks", "--user"}, of(InstallHooks{.user = true, .path = "."})},
      {{"install-hooks", "--agent", "claude", "proj"}, of(InstallHooks{.agent = "claude", .path = "proj"})},
      {{"history"}, of(History{.path = ".", .max_commits = 20000})},
      {{"approve"}, of(Approve{.path = "."})},
      {{"accept"}, of(Accept{.path = "."})},
      {{"contract"}, of(Contract{.path = ".", .task = ""})},
      {{"doctor", "--json"}, of(Doctor{.path = "."}, true)},
      {{"ci", "--init", "gitlab"}, of(Ci{.path = ".", .init = "gitlab"})},
      {{"ci", "--github", "--base", "origin/main"}, of(Ci{.path = ".", .base = "origin/main", .github = true})},
      {{"stopped", "--open"}, of(Stopped{.limit = 20, .open = true, .path = "."})},
      {{"stopped", "proj"}, of(Stopped{.limit = 20, .path = "proj"})},
      {{"connect", "--dry-run"}, of(Connect{.dry_run = true, .path = "."})},
  };
  for (const Case& c : cases) {
    // Rebuilds the command line as the failure label, since PrintTo shows just the command's name
    // and the global flags.
    std::string shown;
    for (const std::string& a : c.argv) shown += " " + a;
    // Compares the whole Cli, including which alternative is held. EXPECT lets the later rows run
    // after a mismatch.
    EXPECT_EQ(parse(c.argv), c.want) << shown;
  }
}

// Guards three lists that must agree when a subcommand is added: the command tree, the Commands
// variant and the converter table. A missing converter shows up as a failed parse, a misplaced
// variant as a wrong index.
TEST(CliFromMatches, EveryVariantIsReachable) {
  // The variants follow the order of the tree, so each subcommand name maps
  // to the variant of the same position.
  const auto& subs = cli_command().subcommands;
  // ASSERT stops the test here, because with different counts the comparison by position below
  // would only produce misleading failures.
  ASSERT_EQ(subs.size(), std::variant_size_v<Commands>);
  for (size_t i = 0; i < subs.size(); ++i) {
    // minimal_argv supplies an argument list for the subcommand, so new commands are covered
    // without adding a row here.
    Cli cli = parse(minimal_argv(subs[i]));
    EXPECT_EQ(cli.command.index(), i) << subs[i].name;
    // command_name includes the nested word, so `spec` cannot equal its tree name; the minimal
    // arguments for it lead to `spec log`.
    EXPECT_EQ(command_name(cli.command), subs[i].name == "spec" ? "spec log" : subs[i].name);
  }
}

// Calls the conversion without the parser, whose defaults and checks would otherwise stand in
// front of these errors. The expected strings are exact, so a change of wording or line breaks in
// conversion_error fails here.
TEST(CliFromMatches, FailuresReadLikeTheParsers) {
  auto fails_with = [](const Matches& m) {
    auto cli = cli_from_matches(m);
    EXPECT_FALSE(cli.has_value());
    // Should the conversion succeed unexpectedly, the empty string makes the caller's comparison
    // fail as well, without touching error() on a value.
    return cli ? std::string() : cli.error();
  };
  const std::string tail = "\n\nFor more information, try '--help'.\n";
  // One tree of matches is extended step by step below, so the order of the checks matters: each
  // relies on the state the previous lines left.
  Matches top;
  top.command = "gantrywell";
  // No nested matches at all: the null `sub` is reported as a missing subcommand.
  EXPECT_EQ(fails_with(top), "error: a subcommand is required but one was not provided" + tail);
  top.sub = std::make_unique<Matches>();
  top.sub->command = "frobnicate";
  EXPECT_EQ(fails_with(top), "error: the subcommand 'frobnicate' wasn't recognized" + tail);
  // A known name, but nobody filled in the default `.` for the path, so even this normally
  // optional argument counts as missing.
  top.sub->command = "scan";
  EXPECT_EQ(fails_with(top), "error: the following required argument was not provided: path" + tail);
  // `spec` is recognized, yet its own nested matches are still null, which gives the same message
  // one level down.
  top.sub->command = "spec";
  EXPECT_EQ(fails_with(top), "error: a subcommand is required but one was not provided" + tail);
  top.sub->sub = std::make_unique<Matches>();
  top.sub->sub->command = "rewrite";
  // The name is looked up among the nested commands of `spec` and is reported alone, without
  // `spec` in front.
  EXPECT_EQ(fails_with(top), "error: the subcommand 'rewrite' wasn't recognized" + tail);
  top.sub->sub->command = "revert";
  // Supplies all that `revert` reads except the reason, so the error can concern nothing but
  // `why`.
  top.sub->sub->values = {{"version", {"3"}}, {"path", {"."}}};
  EXPECT_EQ(fails_with(top), "error: the following required argument was not provided: why" + tail);
}

TEST(ProjectRoot, IsThePathArgumentUnchanged) {
  EXPECT_EQ(project_root(parse({"check", "sub/dir"}).command), std::filesystem::path("sub/dir"));
  // Comparing filesystem paths is lexical, so this fails if the path is normalized to `b/` or made
  // absolute on the way.
  EXPECT_EQ(project_root(parse({"check", "./a/../b/"}).command), std::filesystem::path("./a/../b/"));
  // The file `x.ts` is also a path, but the project comes from --path.
  EXPECT_EQ(project_root(parse({"context", "x.ts", "--path", "p"}).command), std::filesystem::path("p"));
  // The path lies inside the nested record, so this covers the second visit that project_root
  // makes for `spec`.
  EXPECT_EQ(project_root(parse({"spec", "why", "x", "q"}).command), std::filesystem::path("q"));
  EXPECT_EQ(project_root(parse({"scan"}).command), std::filesystem::path("."));
  // Not the default `.`, but no value at all.
  EXPECT_EQ(project_root(parse({"templates"}).command), std::nullopt);
}

}  // namespace
}  // namespace gw::cli
