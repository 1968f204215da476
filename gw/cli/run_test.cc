/*
 * Drives the whole command line in memory and compares its status and both output streams with
 * what is expected. The language choice is tested directly through choose_language; the other
 * tests go through run, which adds the program name, supplies an empty environment and puts the
 * process language back to English. The usage errors are compared to the last character, so a
 * change of wording in the parser has to be repeated here. The last test walks the command tree
 * itself and changes the working directory while it does so.
 */
#include "gw/cli/run.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/history/test_repo.h"

namespace gw::cli {
namespace {

using i18n::Language;

TEST(ChooseLanguage, Table) {
  struct Case {
    std::optional<std::string> option;
    std::map<std::string, std::string> env;
    Language want;
  };
  // The rows pin both the reading of a tag and the order of the sources. "JA" and " ja " show that
  // case and surrounding blanks do not matter. "xx" names no known language, so the search moves
  // on to LANG and finds de. LC_ALL set to "C" is skipped the same way, which lets LANG give ko.
  // With "en" as the option, neither zh nor ja from the environment is reached. The "ja\xff" row
  // fails the UTF-8 comparison and falls through to ko.
  const Case cases[] = {
      {"JA", {}, Language::Ja},
      {"ja_JP.UTF-8", {}, Language::Ja},
      {" ja ", {}, Language::Ja},
      {"xx", {{"LANG", "de_DE.UTF-8"}}, Language::De},
      {std::nullopt, {{"LC_ALL", "C"}, {"LANG", "ko_KR.UTF-8"}}, Language::Ko},
      {std::nullopt, {{"GANTRYWELL_LANG", "zh"}, {"LC_ALL", "ja_JP.UTF-8"}}, Language::Zh},
      {"en", {{"GANTRYWELL_LANG", "zh"}, {"LC_ALL", "ja_JP.UTF-8"}}, Language::En},
      {std::nullopt, {{"LANG", "C.UTF-8"}}, Language::En},
      {std::nullopt, {{"LC_MESSAGES", "de"}, {"LANG", "ja"}}, Language::De},
      {std::nullopt, {{"GANTRYWELL_LANG", "ja\xff"}, {"LANG", "ko"}}, Language::Ko},
      {"", {}, Language::En},
      {std::nullopt, {}, Language::En},
  };
  for (const Case& c : cases) {
    // A failing row is labelled by its option, with "(none)" for an absent one, so that it differs
    // from the row whose option is an empty string.
    EXPECT_EQ(choose_language(c.option, env_of(c.env)), c.want) << c.option.value_or("(none)");
  }
}

TEST(RunCli, HelpVersionAndUsageErrors) {
  // A bare program name prints the description and usage to the error stream with status 2, unlike
  // `--json` alone below, which gets a usage error.
  RunResult r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.starts_with("Keep development aligned with the spec of record\n\nUsage: gantrywell")) << r.err;

  r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  // The version is written out here and in the first rows of CommandLineTable, so these literals
  // have to change together with the program's version.
  EXPECT_EQ(r.out, "gantrywell 0.1.4\n");

  r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("      --json"), std::string::npos);
  // Help returns from run_cli before choose_language is called, so this Japanese line is expected
  // even though no language was asked for.
  EXPECT_NE(r.out.find("機械可読な JSON で出力する"), std::string::npos);
  EXPECT_TRUE(r.err.empty());

  r = run({"--json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("requires a subcommand"), std::string::npos) << r.err;

  r = run({"--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.starts_with("error: unexpected argument '--bogus' found\n")) << r.err;
}

// A usage error as the parser reports it: the problem, a tip where one helps,
// the usage line where it helps, and the pointer to --help.
std::string usage_error(const std::string& problem, const std::string& usage, const std::string& tip = "") {
  // Each optional part brings its own leading newline, so leaving one out leaves no gap. For
  // problem P, usage U and tip T the text is "error: P", a blank line, "  tip: T", a blank line,
  // "Usage: gantrywell U", a blank line and the pointer to --help.
  std::string s = "error: " + problem + "\n";
  if (!tip.empty()) s += "\n  tip: " + tip + "\n";
  if (!usage.empty()) s += "\nUsage: gantrywell " + usage + "\n";
  return s + "\nFor more information, try '--help'.\n";
}

// The name is the full path below the program, so the log command of the spec family is passed as
// "spec log".
std::string unavailable(const std::string& name) {
  return "gantrywell " + name + ": this command is not available in this build\n";
}

TEST(RunCli, CommandLineTable) {
  // The parser's list in its own order, with help at the end. A new subcommand has to be added at
  // the matching place, or the two rows that quote the list fail.
  const std::string all_subcommands =
      "app, serve, mcp, behavior, start, finish, tasks, plan, found, new, emit, decided, park, context, assign, spec, "
      "decide, conflict, diverged, past, templates, fit, adopt, place, init, scan, check, report, view, timeline, "
      "gate, brief, pulse, install-hooks, history, approve, accept, contract, doctor, ci, stopped, connect, help";
  // argv leaves out the program name, which run puts in front. An empty out or err means that
  // nothing may be printed to that stream.
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string out;
    std::string err;
  };
  // Several rows come in pairs that differ in one detail. After a space, "-1" counts as an option,
  // so `--limit` lacks its value; in `--limit=-1` it is attached, reaches the number parser and
  // fails on the minus sign. 4294967296 is one past the largest 32-bit value and is answered with
  // the permitted range, whereas 9223372036854775808, one past the largest signed 64-bit value, is
  // too large to parse at all. `--json` before and after the subcommand counts as given twice. The
  // final row passes the parser and fails in the command, hence "Error:" with a capital.
  const Case cases[] = {
      {{"--version"}, 0, "gantrywell 0.1.4\n", ""},
      {{"-V"}, 0, "gantrywell 0.1.4\n", ""},
      {{"check", "--version"}, 2, "",
       usage_error("unexpected argument '--version' found", "check [OPTIONS] [PATH]",
                   "to pass '--version' as a value, use '-- --version'")},
      {{"--json"}, 2, "",
       usage_error("'gantrywell' requires a subcommand but one was not provided\n  [subcommands: " + all_subcommands +
                       "]",
                   "[OPTIONS] <COMMAND>")},
      {{"--lang", "ja"}, 2, "",
       usage_error("'gantrywell' requires a subcommand but one was not provided\n  [subcommands: " + all_subcommands +
                       "]",
                   "[OPTIONS] <COMMAND>")},
      {{"-j", "scan"}, 2, "",
       usage_error("unexpected argument '-j' found", "[OPTIONS] <COMMAND>", "to pass '-j' as a value, use '-- -j'")},
      {{"check", "--nope"}, 2, "",
       usage_error("unexpected argument '--nope' found", "check [OPTIONS] [PATH]",
                   "to pass '--nope' as a value, use '-- --nope'")},
      {{"check", "--held=yes"}, 2, "",
       usage_error("unexpected value 'yes' for '--held' found; no more were expected", "check [OPTIONS] [PATH]")},
      {{"check", "--held", "--held"}, 2, "",
       usage_error("the argument '--held' cannot be used multiple times", "check [OPTIONS] [PATH]")},
      {{"--json", "check", "--json"}, 2, "",
       usage_error("the argument '--json' cannot be used multiple times", "check [OPTIONS] [PATH]")},
      {{"check", ".", "--lang"}, 2, "", usage_error("a value is required for '--lang <LANG>' but none was supplied", "")},
      {{"templates", "."}, 2, "", usage_error("unexpected argument '.' found", "templates [OPTIONS]")},
      {{"chek"}, 2, "",
       usage_error("unrecognized subcommand 'chek'", "[OPTIONS] <COMMAND>", "a similar subcommand exists: 'check'")},
      {{"help", "chek"}, 2, "", usage_error("unrecognized subcommand 'chek'", "[OPTIONS] <COMMAND>")},
      {{"serve", "--port", "65536"}, 2, "",
       usage_error("invalid value '65536' for '--port <PORT>': 65536 is not in 0..=65535", "")},
      {{"serve", "--port", "ten"}, 2, "",
       usage_error("invalid value 'ten' for '--port <PORT>': invalid digit found in string", "")},
      {{"serve", "--port=0x10"}, 2, "",
       usage_error("invalid value '0x10' for '--port <PORT>': invalid digit found in string", "")},
      {{"serve", "--port", "-1"}, 2, "",
       usage_error("a value is required for '--port <PORT>' but none was supplied", "")},
      {{"serve", "--port", "1", "--port", "2"}, 2, "",
       usage_error("the argument '--port <PORT>' cannot be used multiple times", "serve [OPTIONS] [PATH]")},
      {{"finish", "abc"}, 2, "", usage_error("invalid value 'abc' for '<ID>': invalid digit found in string", "")},
      {{"finish", "9223372036854775808"}, 2, "",
       usage_error("invalid value '9223372036854775808' for '<ID>': number too large to fit in target type", "")},
      {{"finish", "12", ".", "extra"}, 2, "",
       usage_error("unexpected argument 'extra' found", "finish [OPTIONS] <ID> [PATH]")},
      {{"start"}, 2, "",
       usage_error("the following required arguments were not provided:\n  <TASK>", "start [OPTIONS] <TASK> [PATH]")},
      {{"new", "shop", "--template", "t"}, 2, "",
       usage_error("the following required arguments were not provided:\n  --can <CAN>",
                   "new [OPTIONS] --template <TEMPLATE> --can <CAN> <NAME> [PATH]")},
      {{"new", "shop"}, 2, "",
       usage_error("the following required arguments were not provided:\n  --template <TEMPLATE>\n  --can <CAN>",
                   "new [OPTIONS] --template <TEMPLATE> --can <CAN> <NAME> [PATH]")},
      {{"decided", "pool", "--why", "x", "--supersedes=-3"}, 2, "",
       usage_error("invalid value '-3' for '--supersedes <SUPERSEDES>': invalid digit found in string", "")},
      {{"decided", "pool", "--why", "x", "--supersedes", "4294967296"}, 2, "",
       usage_error("invalid value '4294967296' for '--supersedes <SUPERSEDES>': 4294967296 is not in 0..=4294967295",
                   "")},
      {{"context"}, 2, "",
       usage_error("the following required arguments were not provided:\n  <PATHS>...",
                   "context [OPTIONS] <PATHS>...")},
      {{"context", "--path", "proj"}, 2, "",
       usage_error("the following required arguments were not provided:\n  <PATHS>...",
                   "context [OPTIONS] <PATHS>...")},
      {{"spec", "--json"}, 2, "",
       usage_error("'gantrywell spec' requires a subcommand but one was not provided\n  [subcommands: show, log, why, "
                   "propose, accept, revert, help]",
                   "spec [OPTIONS] <COMMAND>")},
      {{"spec", "bogus"}, 2, "", usage_error("unrecognized subcommand 'bogus'", "spec [OPTIONS] <COMMAND>")},
      {{"spec", "propose", "--title", "T", "--why", "W"}, 2, "",
       usage_error("the following required arguments were not provided:\n  --based-on <BASED_ON>",
                   "spec propose [OPTIONS] --title <TITLE> --why <WHY> --based-on <BASED_ON> [PATH]")},
      {{"spec", "revert", "3"}, 2, "",
       usage_error("the following required arguments were not provided:\n  --why <WHY>",
                   "spec revert [OPTIONS] --why <WHY> <VERSION> [PATH]")},
      {{"spec", "revert", "three", "--why", "w"}, 2, "",
       usage_error("invalid value 'three' for '<VERSION>': invalid digit found in string", "")},
      {{"conflict", "main"}, 2, "",
       usage_error("the following required arguments were not provided:\n  <B>", "conflict [OPTIONS] <A> <B> [PATH]")},
      {{"adopt"}, 2, "",
       usage_error("the following required arguments were not provided:\n  <TEMPLATE>",
                   "adopt [OPTIONS] <TEMPLATE> [PATH]")},
      {{"place", "screen"}, 2, "",
       usage_error("the following required arguments were not provided:\n  <NAME>", "place [OPTIONS] <KIND> <NAME> [PATH]")},
      {{"timeline", "--limit", "-1"}, 2, "",
       usage_error("a value is required for '--limit <LIMIT>' but none was supplied", "")},
      {{"timeline", "--limit=-1"}, 2, "",
       usage_error("invalid value '-1' for '--limit <LIMIT>': invalid digit found in string", "")},
      {{"timeline", "--limit", "ten"}, 2, "",
       usage_error("invalid value 'ten' for '--limit <LIMIT>': invalid digit found in string", "")},
      {{"timeline", "--limit="}, 2, "",
       usage_error("invalid value '' for '--limit <LIMIT>': cannot parse integer from empty string", "")},
      {{"history", "--max-commits", "1e3"}, 2, "",
       usage_error("invalid value '1e3' for '--max-commits <MAX_COMMITS>': invalid digit found in string", "")},
      // place honours no --json; a name that climbs is refused before the spec is read.
      {{"place", "screen", "../x", "--json"}, 2, "",
       "Error: The spec of record is written wrongly: `../x` cannot be the name of a new thing. Give a name without "
       "slashes, backslashes, \"..\" or control characters.\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.argv) shown += " " + a;
    RunResult r = run(c.argv);
    // These are EXPECT checks, so one wrong row reports its status and both streams, and the
    // remaining rows still run.
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
}

TEST(RunCli, UnavailableCommandsRefuseUnderTheirOwnName) {
  // No subcommand may pretend to work before its handler is built: each one
  // that is not part of this build refuses, naming itself, with status 2.
  // Landed commands run too, so they run in an empty scratch folder.
  namespace fs = std::filesystem;
  // Declared first, so that the way back is taken before the folder goes.
  history::testing::TempDir scratch;
  // The working directory belongs to the whole process, so later tests would inherit the scratch
  // folder if it were not put back. The old path is read here, before the change below.
  struct Restore {
    fs::path back;
    ~Restore() { fs::current_path(back); }
  } restore{fs::current_path()};
  fs::current_path(scratch.dir());
  // Walking the tree instead of a written list means that a subcommand added later is covered
  // without touching this test.
  for (const CommandSpec& sub : cli_command().subcommands) {
    // The local servers serve until the process ends; tests/e2e/serve.sh runs them.
    if (sub.name == "serve" || sub.name == "app") continue;
    // The arguments have to be enough to get past the parser, because a usage error lacks the
    // phrase searched for below and the subcommand would be passed over. For finish they are
    // "finish 1", where "1" also serves as a valid number.
    RunResult r = run(minimal_argv(sub));
    // What a working command prints or returns in an empty folder is not judged here.
    if (r.err.find("not available in this build") == std::string::npos) continue;  // its handler has landed
    // The spec family refuses under the name of the inner command, so this has to match the `log`
    // that minimal_argv appends.
    EXPECT_EQ(r.err, unavailable(sub.name == "spec" ? "spec log" : sub.name));
    EXPECT_EQ(r.status, 2) << sub.name;
    EXPECT_EQ(r.out, "") << sub.name;
  }
}

}  // namespace
}  // namespace gw::cli
