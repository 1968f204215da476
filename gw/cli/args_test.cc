/*
 * Builds one small command tree, feeds argument lists through the parser and checks what comes
 * back: the outcome's kind, exit status, output stream, text and parsed values. The parse helper
 * supplies the program name, so a test lists just the words typed after it. Parsed values form a
 * chain along the command path: the top level holds the global options, and each sub pointer leads
 * one level down. A test has to confirm a Matched outcome before it follows sub, which is null
 * when no subcommand was chosen. Error wording is compared literally, so rewording a message in
 * the parser means changing it here too.
 */
#include "gw/cli/args.h"

#include <gtest/gtest.h>

namespace gw::cli {
namespace {

// A small tree in the shape of the real one: globals, a nested family,
// numbers, defaults, repeatable options and a variable-length positional.
CommandSpec test_tree() {
  CommandSpec root{.name = "tool", .about = "About tool", .version = "9.9.9"};
  root.subcommand_required = true;
  root.help_when_empty = true;
  // Both globals are declared once on the root, and the tests read them from the root's matches
  // even when they were typed after a subcommand.
  root.args = {{.id = "json", .flag = true, .global = true, .help = "json help"},
               {.id = "lang", .global = true, .help = "lang help", .value_name = "LANG"}};
  CommandSpec serve{.name = "serve", .about = "serve about"};
  serve.args = {{.id = "path", .positional = true, .type = ValueType::Path, .default_value = "."},
                {.id = "port", .type = ValueType::U16, .default_value = "0", .help = "port help"},
                {.id = "allow_writes", .flag = true, .help = "writes"}};
  CommandSpec start{.name = "start", .about = "start about"};
  // Positionals fill in declaration order, so the required task comes before the optional path: a
  // single value goes to the task.
  start.args = {{.id = "task", .positional = true, .required = true, .help = "the task"},
                {.id = "path", .positional = true, .type = ValueType::Path, .default_value = "."}};
  CommandSpec finish{.name = "finish"};
  finish.args = {{.id = "id", .positional = true, .type = ValueType::I64, .required = true}};
  CommandSpec context{.name = "context"};
  // A repeatable positional takes every remaining value, which is why the folder is the option
  // --path here and not a second positional. The id removes is typed as --remove but still looked
  // up as removes.
  context.args = {{.id = "files", .positional = true, .required = true, .repeatable = true},
                  {.id = "path", .type = ValueType::Path, .default_value = "."},
                  {.id = "tag", .repeatable = true},
                  {.id = "removes", .repeatable = true, .long_name = "remove"},
                  {.id = "limit", .type = ValueType::U64}};
  // With no arguments of its own, this command lets the tests check that a stray value is refused.
  CommandSpec templates{.name = "templates"};
  CommandSpec spec{.name = "spec", .about = "spec about"};
  spec.subcommand_required = true;
  spec.help_when_empty = true;
  CommandSpec show{.name = "show"};
  show.args = {{.id = "path", .positional = true, .type = ValueType::Path, .default_value = "."}};
  spec.subcommands = {show};
  // The list copies each local spec, so a command must be complete before this line.
  root.subcommands = {serve, start, finish, context, templates, spec};
  return root;
}

ParseOutcome parse(std::vector<std::string> args) {
  // Built on the first call and shared by later ones; it is const, so one test cannot alter the
  // tree for the next.
  static const CommandSpec tree = test_tree();
  // The list is a by-value copy, so the program name that the parser expects first can be inserted
  // without touching the caller's data.
  args.insert(args.begin(), "tool");
  return parse_command_line(tree, args);
}

TEST(Args, GlobalOptionsAnywhere) {
  for (auto argv : std::vector<std::vector<std::string>>{
           {"--json", "serve"}, {"serve", "--json"}, {"serve", ".", "--json"}}) {
    ParseOutcome o = parse(argv);
    ASSERT_EQ(o.kind, ParseOutcome::Kind::Matched) << o.text;
    EXPECT_TRUE(o.matches.flag("json"));
    EXPECT_EQ(o.matches.sub->value("path"), ".");
  }
  // --lang consumes en, so x is left over as the positional path of show, two levels down.
  ParseOutcome o = parse({"spec", "show", "--lang", "en", "x"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Matched) << o.text;
  EXPECT_EQ(o.matches.value("lang"), "en");
  EXPECT_EQ(o.matches.sub->sub->value("path"), "x");
  EXPECT_FALSE(o.matches.flag("json"));
}

TEST(Args, DefaultsRepeatsAndInlineValues) {
  // Mixes the inline form --tag=x with the two-word form --tag y; both land in one list, in
  // command-line order.
  ParseOutcome o = parse({"context", "a.ts", "b.ts", "--tag=x", "--tag", "y", "--remove", "r", "--path", "p"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Matched) << o.text;
  const Matches& m = *o.matches.sub;
  EXPECT_EQ(m.list("files"), (std::vector<std::string>{"a.ts", "b.ts"}));
  EXPECT_EQ(m.list("tag"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(m.list("removes"), (std::vector<std::string>{"r"}));
  EXPECT_EQ(m.value("path"), "p");
  // limit declares no default, so leaving it out gives no value at all, unlike port below, which
  // gives 0.
  EXPECT_FALSE(m.value("limit").has_value());

  o = parse({"serve"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Matched);
  EXPECT_EQ(o.matches.sub->value("port"), "0");
  EXPECT_FALSE(o.matches.sub->flag("allow_writes"));
  // After the bare -- a word is positional whatever it looks like, so --json becomes the path and
  // not the global flag.
  o = parse({"serve", "--", "--json"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Matched) << o.text;
  EXPECT_EQ(o.matches.sub->value("path"), "--json");
}

TEST(Args, UsageErrors) {
  struct Case {
    std::vector<std::string> argv;
    std::string first_line;
  };
  // Several rows sit one step past a limit: 65536 for U16, 2^64 for U64, and the first value
  // beyond either end of I64. A separate word starting with a minus is not taken as an option's
  // value, so --limit -3 reports a missing value, while --limit=-3 reaches the number check and
  // fails on the sign. The bare -- likewise lets a negative positional reach that check.
  const Case cases[] = {
      {{"serve", "--nope"}, "error: unexpected argument '--nope' found"},
      {{"-j", "serve"}, "error: unexpected argument '-j' found"},
      {{"templates", "."}, "error: unexpected argument '.' found"},
      {{"serve", "--port", "0x10"}, "error: invalid value '0x10' for '--port <PORT>': invalid digit found in string"},
      {{"serve", "--port", "65536"}, "error: invalid value '65536' for '--port <PORT>': 65536 is not in 0..=65535"},
      {{"serve", "--port", "-1"}, "error: a value is required for '--port <PORT>' but none was supplied"},
      {{"serve", "--port"}, "error: a value is required for '--port <PORT>' but none was supplied"},
      {{"serve", "--port", "1", "--port", "2"}, "error: the argument '--port <PORT>' cannot be used multiple times"},
      {{"serve", "--allow-writes=yes"}, "error: unexpected value 'yes' for '--allow-writes' found; no more were expected"},
      {{"context", "a", "--limit", "-3"}, "error: a value is required for '--limit <LIMIT>' but none was supplied"},
      {{"context", "a", "--limit=-3"}, "error: invalid value '-3' for '--limit <LIMIT>': invalid digit found in string"},
      {{"context", "a", "--limit", "18446744073709551616"}, "error: invalid value '18446744073709551616' for '--limit <LIMIT>': number too large to fit in target type"},
      {{"finish", "9223372036854775808"}, "error: invalid value '9223372036854775808' for '<ID>': number too large to fit in target type"},
      {{"finish", "--", "-9223372036854775809"}, "error: invalid value '-9223372036854775809' for '<ID>': number too small to fit in target type"},
      {{"finish", "010x"}, "error: invalid value '010x' for '<ID>': invalid digit found in string"},
      {{"start"}, "error: the following required arguments were not provided:"},
      {{"context"}, "error: the following required arguments were not provided:"},
      {{"bogus"}, "error: unrecognized subcommand 'bogus'"},
      {{"--json"}, "error: 'tool' requires a subcommand but one was not provided"},
      {{"spec", "--json"}, "error: 'tool spec' requires a subcommand but one was not provided"},
  };
  for (const Case& c : cases) {
    ParseOutcome o = parse(c.argv);
    EXPECT_EQ(o.kind, ParseOutcome::Kind::Error) << c.first_line;
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.to_stderr);
    // Just the first line is compared, because usage and tips can follow it; substr stops before
    // the first line feed.
    EXPECT_EQ(o.text.substr(0, o.text.find('\n')), c.first_line);
    EXPECT_TRUE(o.text.ends_with("For more information, try '--help'.\n")) << o.text;
  }
}

TEST(Args, NumbersAcceptedStrictly) {
  // check_number returns the error text, so an empty optional means the number was accepted.
  EXPECT_FALSE(check_number(ValueType::U64, "+7").has_value());
  EXPECT_FALSE(check_number(ValueType::U64, "007").has_value());
  EXPECT_FALSE(check_number(ValueType::I64, "-9223372036854775808").has_value());
  EXPECT_FALSE(check_number(ValueType::U32, "4294967295").has_value());
  EXPECT_TRUE(check_number(ValueType::U32, "4294967296").has_value());
  // Unsigned types refuse the minus sign itself, even though the value would be zero.
  EXPECT_TRUE(check_number(ValueType::U64, "-0").has_value());
  EXPECT_TRUE(check_number(ValueType::U64, "").has_value());
  EXPECT_TRUE(check_number(ValueType::U64, " 1").has_value());
  EXPECT_TRUE(check_number(ValueType::I64, "1e3").has_value());
  EXPECT_TRUE(check_number(ValueType::U16, "+").has_value());
}

TEST(Args, UsageLineAndTips) {
  ParseOutcome o = parse({"start"});
  // The surrounding line feeds make sure the label stands on a line of its own and is not matched
  // inside the usage line.
  EXPECT_NE(o.text.find("\n  <TASK>\n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("Usage: tool start [OPTIONS] <TASK> [PATH]\n"), std::string::npos) << o.text;
  o = parse({"serv"});
  EXPECT_NE(o.text.find("tip: a similar subcommand exists: 'serve'"), std::string::npos) << o.text;
  o = parse({"context"});
  EXPECT_NE(o.text.find("Usage: tool context [OPTIONS] <FILES>..."), std::string::npos) << o.text;
}

TEST(Args, HelpAndVersion) {
  // No arguments at all prints the help page but counts as an error on stderr, so a script cannot
  // take it for success.
  ParseOutcome o = parse({});
  EXPECT_EQ(o.kind, ParseOutcome::Kind::Error);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.to_stderr);
  EXPECT_TRUE(o.text.starts_with("About tool\n\nUsage: tool [OPTIONS] <COMMAND>\n")) << o.text;

  // The same holds one level down when nothing follows spec. With --json added, the UsageErrors
  // table expects the short missing-subcommand error instead.
  o = parse({"spec"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.to_stderr);
  EXPECT_TRUE(o.text.starts_with("spec about\n\nUsage: tool spec [OPTIONS] <COMMAND>\n")) << o.text;

  o = parse({"--version"});
  EXPECT_EQ(o.kind, ParseOutcome::Kind::Version);
  EXPECT_EQ(o.text, "tool 9.9.9\n");
  EXPECT_FALSE(o.to_stderr);

  for (auto argv : std::vector<std::vector<std::string>>{{"--help"}, {"help"}, {"-h"}}) {
    o = parse(argv);
    EXPECT_EQ(o.kind, ParseOutcome::Kind::Help);
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(o.to_stderr);
  }
  o = parse({"help", "serve"});
  // The command's own options come first, then the globals, then help. The option column fits its
  // longest entry, --allow-writes with 14 characters, so the 13 of --port <PORT> get one more
  // space of padding. PATH has no help text, so its row shows the default alone.
  EXPECT_EQ(o.text,
            "serve about\n\n"
            "Usage: tool serve [OPTIONS] [PATH]\n\n"
            "Arguments:\n"
            "  [PATH]  [default: .]\n\n"
            "Options:\n"
            "      --port <PORT>   port help [default: 0]\n"
            "      --allow-writes  writes\n"
            "      --json          json help\n"
            "      --lang <LANG>   lang help\n"
            "  -h, --help          Print help\n");
  // --version belongs to the top level only.
  o = parse({"serve", "--version"});
  EXPECT_EQ(o.kind, ParseOutcome::Kind::Error);
}

}  // namespace
}  // namespace gw::cli
