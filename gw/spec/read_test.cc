/*
 * Feeds spec and revision text to the readers and compares what comes back, as a whole parsed
 * value where it can and otherwise as the literal error report, so one changed word, column or
 * caret fails a test. The read_ok and read_error helpers wrap parse_spec_text, and versioned_ok
 * and versioned_error do the same for read_versioned_spec; they record a wrong outcome without
 * stopping, so tables of cases run to the end. The SpecFile fixture writes real files, because Io
 * errors come only through parse_spec. One test reads README.md from disk and so depends on
 * GW_SOURCE_DIR or on the working directory.
 */
#include "gw/spec/read.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "gw/extract/test_tree.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/decisions.h"

namespace gw::spec {
namespace {

// Returns a default Spec after a failed read, which would equal an expected default, but the
// recorded failure still fails the test. The streamed `spec.error()` is evaluated only when the
// check fails, so it is not touched on a good result.
Spec read_ok(const std::string& text) {
  auto spec = parse_spec_text(text);
  EXPECT_TRUE(spec.has_value()) << text << "\n" << spec.error().detail;
  return spec.value_or(Spec{});
}

// The early return keeps `error()` from being called on a result that holds a value. The empty
// string it gives then differs from any expected report, so a case that is wrongly accepted shows
// up twice.
std::string read_error(const std::string& text) {
  auto spec = parse_spec_text(text);
  if (spec) {
    ADD_FAILURE() << "accepted:\n" << text;
    return {};
  }
  EXPECT_EQ(spec.error().kind, core::ErrorKind::Spec);
  return spec.error().detail;
}

TEST(ParseSpec, EmptyFileGivesDefaults) {
  Spec spec = read_ok("");
  // Comparing with `Spec{}` shows that nothing is set by an empty file, but it would follow along
  // if a default were edited. The two checks below therefore pin the policy defaults to literal
  // values.
  EXPECT_EQ(spec, Spec{});
  EXPECT_TRUE(spec.policy.forbid_unspecified_files);
  EXPECT_EQ(spec.policy.min_coverage, 0.9);
}

TEST(ParseSpec, ReadsEveryTableAndKind) {
  // The text sits on several edges at once. 4294967295 is 2^32 - 1, the largest limit that fits,
  // and 0 is a valid limit too. Empty `paths` and `allow` lists are accepted, since a required
  // list must be present but need not hold anything. The last rule gives `kind` after its other
  // keys, so the reader has to find the kind before it can interpret the rest of the table.
  Spec spec = read_ok(R"([project]
name = "shop"
intent = "sell things"
description = "a web shop"
template = "feature-sliced"

[[layer]]
name = "app"
paths = ["src/app/**", "src/main.ts"]
description = "outermost"

[[layer]]
name = "domain"
paths = []

[[module]]
name = "billing"
paths = ["src/billing/**"]
responsibility = "charges"
public = ["src/billing/index.ts"]

[[module]]
name = "auth"
paths = ["src/auth/**"]

[[rule]]
kind = "forbid"
from = "src/domain/**"
to = "src/app/**"
reason = "inward only"

[[rule]]
kind = "acyclic"
scope = "src/**"

[[rule]]
kind = "max-fan-in"
target = "src/util.ts"
limit = 4294967295

[[rule]]
kind = "max-files"
scope = "src/x/**"
limit = 0

[[rule]]
kind = "require"
path = "README.md"

[[rule]]
kind = "slice-entry"
scope = "src/features/**"
entry = ["index.ts"]

[[rule]]
kind = "dependencies"
allow = []

[[rule]]
kind = "reachable"
scope = "src/**"
entries = ["src/main.ts", "src/cli.ts"]

[[rule]]
kind = "slice-isolation"
scope = "src/features/**"

[[rule]]
scope = "src/features/**"
allow = ["ui", "model"]
kind = "segments"

[policy]
forbid_unspecified_files = false
min_coverage = 0.85
)");
  // Expected values use aggregate initialisation, so they depend on the declaration order of the
  // members in the model. Optional text left out of the file, such as the description of "domain",
  // is expected as an empty string.
  Spec want;
  want.project = {"shop", "sell things", "a web shop", "feature-sliced"};
  want.layers = {{"app", {"src/app/**", "src/main.ts"}, "outermost"}, {"domain", {}, ""}};
  want.modules = {{"billing", {"src/billing/**"}, "charges", {"src/billing/index.ts"}},
                  {"auth", {"src/auth/**"}, "", {}}};
  // The rules are compared in file order and by alternative. A reader that grouped them by kind or
  // sorted them would fail here.
  want.rules = {
      Forbid{"src/domain/**", "src/app/**", "inward only"},
      Acyclic{"src/**", ""},
      MaxFanIn{"src/util.ts", 4294967295u, ""},
      MaxFiles{"src/x/**", 0, ""},
      Require{"README.md", ""},
      SliceEntry{"src/features/**", {"index.ts"}, ""},
      Dependencies{{}, ""},
      Reachable{"src/**", {"src/main.ts", "src/cli.ts"}, ""},
      SliceIsolation{"src/features/**", ""},
      Segments{"src/features/**", {"ui", "model"}, ""},
  };
  // Both values differ from the defaults of true and 0.9, so a policy table that was skipped could
  // not pass.
  want.policy = {false, 0.85};
  EXPECT_EQ(spec, want);
}

// Pins what the reader lets through. Tightening any of these cases would turn spec files that load
// today into errors.
TEST(ParseSpec, LenientWhereTheSchemaIs) {
  struct Case {
    const char* name;
    std::string text;
    Spec want;
  };
  // One key of a table may be given alone: `forbid_unspecified_files` keeps its default of true
  // while the coverage changes.
  Spec policy_half;
  policy_half.policy.min_coverage = 0.5;
  Spec coverage_one;
  coverage_one.policy.min_coverage = 1.0;
  // The reader checks the type of the coverage, not its range. 1.5 and -0.2 arrive unchanged, so
  // code that uses the number cannot assume it lies between 0 and 1.
  Spec coverage_odd;
  coverage_odd.policy = {true, 1.5};
  Spec coverage_negative;
  coverage_negative.policy = {true, -0.2};
  // Unknown keys are dropped at the root, inside tables and as whole tables. The misspelt `resaon`
  // leaves the reason empty instead of failing, and `scope = 3` is ignored despite its type
  // because a forbid rule has no such field.
  Spec unknown;
  unknown.project.name = "p";
  unknown.rules = {Forbid{"a", "b", ""}};
  // A table may also be written as an array that gives its fields in declaration order, and
  // optional fields at the end may be left off: `["n", "i"]` fills name and intent and leaves
  // description and template empty. For a rule the first element is the kind, and the fields of
  // that kind follow. Reordering members in the model would change the meaning of such files.
  Spec positional;
  positional.policy = {false, 0.5};
  positional.layers = {{"core", {"src/**"}, ""}, {"ui", {}, "top"}};
  positional.modules = {{"m", {"m/**"}, "", {}}};
  positional.rules = {Forbid{"a", "b", "why"}, MaxFiles{"s/**", 7, ""}, Dependencies{{"x"}, ""}};
  positional.project = {"n", "i", "", ""};
  // Reading does not look for repeated names or for patterns that match nothing. Both layers named
  // "same" are kept, in order, so later code must not treat a layer name as a unique key on the
  // strength of a successful read.
  Spec twins;
  twins.layers = {{"same", {"a/**"}, ""}, {"same", {"b/**"}, ""}};
  twins.rules = {Acyclic{"nothing/matches/**", ""}};
  const Case cases[] = {
      {"only policy", "[policy]\nmin_coverage = 0.5\n", policy_half},
      {"integer coverage", "[policy]\nmin_coverage = 1\n", coverage_one},
      {"coverage above one", "[policy]\nmin_coverage = 1.5\n", coverage_odd},
      {"coverage below zero", "[policy]\nmin_coverage = -0.2\n", coverage_negative},
      {"unknown keys everywhere",
       "extra = 1\n[project]\nname = \"p\"\nowner = { a = [1, 2] }\n[[rule]]\nkind = \"forbid\"\n"
       "from = \"a\"\nto = \"b\"\nresaon = \"typo\"\nscope = 3\n[policy]\nnoise = true\n[other]\nx = 1\n",
       unknown},
      {"positional forms",
       "policy = [false, 0.5]\nproject = [\"n\", \"i\"]\n"
       "layer = [[\"core\", [\"src/**\"]], [\"ui\", [], \"top\"]]\n"
       "module = [[\"m\", [\"m/**\"]]]\n"
       "rule = [[\"forbid\", \"a\", \"b\", \"why\"], [\"max-files\", \"s/**\", 7], [\"dependencies\", [\"x\"]]]\n",
       positional},
      {"duplicates and dead scopes read as written",
       "[[layer]]\nname = \"same\"\npaths = [\"a/**\"]\n[[layer]]\nname = \"same\"\npaths = [\"b/**\"]\n"
       "[[rule]]\nkind = \"acyclic\"\nscope = \"nothing/matches/**\"\n",
       twins},
  };
  for (const Case& c : cases) EXPECT_EQ(read_ok(c.text), c.want) << c.name;
}

// Every refusal, with the exact report a person reads.
TEST(ParseSpec, BrokenSpecsGiveLocatedReports) {
  // A report is four lines: the position, the source line, the carets and the message. The carets
  // span the offending value, or the table header when a field is missing from a table written
  // under one. In `module = [ { name = "m" } ]` the inline table starts after 11 characters, which
  // gives column 12, and its 14 characters give 14 carets.
  struct Case {
    const char* name;
    std::string text;
    std::string report;
  };
  // Several cases hold two faults and fix which one is reported. The kind of a rule is checked
  // first, then the keys that are present, then the missing ones. Between top-level tables the
  // order is that of the key bytes, so a fault in `layer` comes before one in `project` even when
  // `project` stands earlier in the file. Array lengths for a rule leave out the kind: `["forbid",
  // "a"]` is reported as length 1. Columns count characters, not bytes: the three-byte 層 moves
  // what follows by one column.
  const Case cases[] = {
      {"layer without paths", "[[layer]]\nname = \"core\"\n",
       "TOML parse error at line 1, column 1\n"
       "1 | [[layer]]\n"
       "  | ^^^^^^^^^\n"
       "missing field `paths`"},
      {"layer without name and paths reports name", "x = 1\n\n[[layer]]\ndescription = \"d\"\n",
       "TOML parse error at line 3, column 1\n"
       "3 | [[layer]]\n"
       "  | ^^^^^^^^^\n"
       "missing field `name`"},
      {"module without paths, inline", "module = [ { name = \"m\" } ]\n",
       "TOML parse error at line 1, column 12\n"
       "1 | module = [ { name = \"m\" } ]\n"
       "  |            ^^^^^^^^^^^^^^\n"
       "missing field `paths`"},
      {"rule without kind", "[[rule]]\nfrom = \"a\"\nto = \"b\"\n",
       "TOML parse error at line 1, column 1\n"
       "1 | [[rule]]\n"
       "  | ^^^^^^^^\n"
       "missing field `kind`"},
      {"kind in capitals", "[[rule]]\nkind = \"Forbid\"\nfrom = \"a\"\nto = \"b\"\n",
       "TOML parse error at line 2, column 8\n"
       "2 | kind = \"Forbid\"\n"
       "  |        ^^^^^^^^\n"
       "unknown variant `Forbid`, expected one of `forbid`, `acyclic`, `max-fan-in`, `max-files`, "
       "`require`, `slice-entry`, `dependencies`, `reachable`, `slice-isolation`, `segments`"},
      {"kind with underscores", "[[rule]]\nkind = 'max_fan_in'\n",
       "TOML parse error at line 2, column 8\n"
       "2 | kind = 'max_fan_in'\n"
       "  |        ^^^^^^^^^^^^\n"
       "unknown variant `max_fan_in`, expected one of `forbid`, `acyclic`, `max-fan-in`, `max-files`, "
       "`require`, `slice-entry`, `dependencies`, `reachable`, `slice-isolation`, `segments`"},
      {"kind as a number, checked before the other fields", "[[rule]]\nfrom = 1\nkind = 2\n",
       "TOML parse error at line 3, column 8\n"
       "3 | kind = 2\n"
       "  |        ^\n"
       "invalid type: integer `2`, expected variant identifier"},
      {"forbid without to", "[[rule]]\nkind = \"forbid\"\nfrom = \"a\"\n",
       "TOML parse error at line 1, column 1\n"
       "1 | [[rule]]\n"
       "  | ^^^^^^^^\n"
       "missing field `to`"},
      {"present keys before missing ones", "[[rule]]\nkind = \"forbid\"\nfrom = 7\n",
       "TOML parse error at line 3, column 8\n"
       "3 | from = 7\n"
       "  |        ^\n"
       "invalid type: integer `7`, expected a string"},
      {"from as a list", "[[rule]]\nkind = \"forbid\"\nfrom = [\"a\", \"b\"]\nto = \"c\"\n",
       "TOML parse error at line 3, column 8\n"
       "3 | from = [\"a\", \"b\"]\n"
       "  |        ^^^^^^^^^^\n"
       "invalid type: sequence, expected a string"},
      {"limit above u32", "[[rule]]\nkind = \"max-fan-in\"\ntarget = \"t\"\nlimit = 4294967296\n",
       "TOML parse error at line 4, column 9\n"
       "4 | limit = 4294967296\n"
       "  |         ^^^^^^^^^^\n"
       "invalid value: integer `4294967296`, expected u32"},
      {"negative limit", "[[rule]]\nkind = \"max-files\"\nscope = \"s\"\nlimit = -1\n",
       "TOML parse error at line 4, column 9\n"
       "4 | limit = -1\n"
       "  |         ^^\n"
       "invalid value: integer `-1`, expected u32"},
      {"float limit", "[[rule]]\nkind = \"max-files\"\nscope = \"s\"\nlimit = 3.0\n",
       "TOML parse error at line 4, column 9\n"
       "4 | limit = 3.0\n"
       "  |         ^^^\n"
       "invalid type: floating point `3.0`, expected u32"},
      {"string limit", "[[rule]]\nkind = \"max-files\"\nscope = \"s\"\nlimit = \"3\"\n",
       "TOML parse error at line 4, column 9\n"
       "4 | limit = \"3\"\n"
       "  |         ^^^\n"
       "invalid type: string \"3\", expected u32"},
      {"layer as a single table", "[layer]\nname = \"x\"\npaths = []\n",
       "TOML parse error at line 1, column 1\n"
       "1 | [layer]\n"
       "  | ^^^^^^^\n"
       "invalid type: map, expected a sequence"},
      {"layer before project in byte order",
       "[project]\nname = 5\n\n[[layer]]\nname = \"l\"\n",
       "TOML parse error at line 4, column 1\n"
       "4 | [[layer]]\n"
       "  | ^^^^^^^^^\n"
       "missing field `paths`"},
      {"the same file with the layer mended",
       "[project]\nname = 5\n\n[[layer]]\nname = \"l\"\npaths = []\n",
       "TOML parse error at line 2, column 8\n"
       "2 | name = 5\n"
       "  |        ^\n"
       "invalid type: integer `5`, expected a string"},
      {"project as a string", "project = \"shop\"\n",
       "TOML parse error at line 1, column 11\n"
       "1 | project = \"shop\"\n"
       "  |           ^^^^^^\n"
       "invalid type: string \"shop\", expected struct Project"},
      {"coverage as text", "[policy]\nmin_coverage = \"90%\"\n",
       "TOML parse error at line 2, column 16\n"
       "2 | min_coverage = \"90%\"\n"
       "  |                ^^^^^\n"
       "invalid type: string \"90%\", expected f64"},
      {"forbid flag as a number", "[policy]\nforbid_unspecified_files = 1\n",
       "TOML parse error at line 2, column 28\n"
       "2 | forbid_unspecified_files = 1\n"
       "  |                            ^\n"
       "invalid type: integer `1`, expected a boolean"},
      {"path in a list that is a table", "[[module]]\nname = \"m\"\npaths = [\"a\", { x = 1 }]\n",
       "TOML parse error at line 3, column 15\n"
       "3 | paths = [\"a\", { x = 1 }]\n"
       "  |               ^^^^^^^^^\n"
       "invalid type: map, expected a string"},
      {"date-time where a string goes", "[project]\nname = 1979-05-27T07:32:00Z\n",
       "TOML parse error at line 2, column 8\n"
       "2 | name = 1979-05-27T07:32:00Z\n"
       "  |        ^^^^^^^^^^^^^^^^^^^^\n"
       "invalid type: map, expected a string"},
      {"rule that is a string", "rule = [\"forbid\"]\n",
       "TOML parse error at line 1, column 9\n"
       "1 | rule = [\"forbid\"]\n"
       "  |         ^^^^^^^^\n"
       "invalid type: string \"forbid\", expected internally tagged enum Rule"},
      {"rule array too short", "rule = [[\"forbid\", \"a\"]]\n",
       "TOML parse error at line 1, column 9\n"
       "1 | rule = [[\"forbid\", \"a\"]]\n"
       "  |         ^^^^^^^^^^^^^^^\n"
       "invalid length 1, expected struct variant Rule::Forbid with 3 elements"},
      {"empty rule array", "rule = [[]]\n",
       "TOML parse error at line 1, column 9\n"
       "1 | rule = [[]]\n"
       "  |         ^^\n"
       "missing field `kind`"},
      {"layer array too short", "layer = [[\"core\"]]\n",
       "TOML parse error at line 1, column 10\n"
       "1 | layer = [[\"core\"]]\n"
       "  |          ^^^^^^^^\n"
       "invalid length 1, expected struct Layer with 3 elements"},
      {"module array too long", "module = [[\"m\", [], \"r\", [], \"extra\"]]\n",
       "TOML parse error at line 1, column 11\n"
       "1 | module = [[\"m\", [], \"r\", [], \"extra\"]]\n"
       "  |           ^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
       "invalid length 5, expected struct Module with 4 elements"},
      {"rule array of the wrong kind of field", "rule = [[\"acyclic\", 5]]\n",
       "TOML parse error at line 1, column 21\n"
       "1 | rule = [[\"acyclic\", 5]]\n"
       "  |                     ^\n"
       "invalid type: integer `5`, expected a string"},
      {"hostile text is quoted on one line", "[policy]\nmin_coverage = \"x\\u001b\\\"\\n\"\n",
       "TOML parse error at line 2, column 16\n"
       "2 | min_coverage = \"x\\u001b\\\"\\n\"\n"
       "  |                ^^^^^^^^^^^^^\n"
       "invalid type: string \"x\\u001B\\\"\\n\", expected f64"},
      {"wide characters count as one column", "[project]\nname = \"日本\"\ntemplate = false\n",
       "TOML parse error at line 3, column 12\n"
       "3 | template = false\n"
       "  |            ^^^^^\n"
       "invalid type: boolean `false`, expected a string"},
      {"column after wide characters", "layer = [{ name = \"層\", paths = \"x\" }]\n",
       "TOML parse error at line 1, column 32\n"
       "1 | layer = [{ name = \"層\", paths = \"x\" }]\n"
       "  |                                ^^^\n"
       "invalid type: string \"x\", expected a sequence"},
  };
  // The case name is the only label in the output, so it has to stay distinct within the table.
  // The whole report is compared, including the absence of a newline at its end.
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.report) << c.name;
}

// The syntax is toml++'s: its own messages, in our frame and at its positions.
TEST(ParseSpec, SyntaxErrorsKeepTheFrame) {
  struct Case {
    const char* name;
    std::string text;
    std::string report;
  };
  // Syntax errors get a single caret, since they have a position but no span. The caret may stand
  // just past the text: `name =` has six characters and the fault is the newline after it, hence
  // column 7. The message wording belongs to the library, so upgrading it can fail these cases
  // without any change in the reader.
  const Case cases[] = {
      {"key given twice", "[project]\nname = \"a\"\nname = \"b\"\n",
       "TOML parse error at line 3, column 8\n"
       "3 | name = \"b\"\n"
       "  |        ^\n"
       "Error while parsing key-value pair: cannot redefine existing string 'name'"},
      {"value missing", "[project]\nname =\n",
       "TOML parse error at line 2, column 7\n"
       "2 | name =\n"
       "  |       ^\n"
       "Error while parsing key-value pair: expected value, saw '\\n'"},
      {"unclosed header at the end", "[[layer]\n",
       "TOML parse error at line 1, column 9\n"
       "1 | [[layer]\n"
       "  |         ^\n"
       "Error while parsing table header: expected ']', saw '\\n'"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.report) << c.name;
}

// The marked line is about 600,000 characters long, and the report must show only a 200-character
// window of it.
TEST(ParseSpec, ALongLineIsQuotedOnlyAroundTheColumn) {
  std::string ones, twos;
  for (int i = 0; i < 100'000; ++i) ones += "1, ";
  for (int i = 0; i < 100'000; ++i) twos += "2, ";
  std::string line = "x = [" + ones + "?, " + twos + "]";
  // The text before the mark is 5 characters plus 100,000 groups of 3, so `at` is 300005 and the
  // reported column is 300006.
  size_t at = line.find('?');  // 0-based: column at + 1
  std::vector<std::string> frame;
  std::string report = read_error(line + "\n");
  // Splits the report at newlines. The last line has no newline, so its end is set to the size of
  // the report; `start` then moves past that and the loop ends without adding an empty line.
  for (size_t start = 0, nl; start < report.size(); start = nl + 1) {
    nl = report.find('\n', start);
    if (nl == std::string::npos) nl = report.size();
    frame.push_back(report.substr(start, nl - start));
  }
  // Fatal, because the lines below index into `frame`. The output is cut to 1000 characters so
  // that a report quoting the whole line does not flood the log.
  ASSERT_GE(frame.size(), 4u) << report.substr(0, 1000);
  EXPECT_EQ(frame[0], "TOML parse error at line 1, column " + std::to_string(at + 1));
  // The window takes 100 characters before the mark and 100 from the mark onwards, with an
  // ellipsis at each cut end. The leading ellipsis fills one column although it is three bytes in
  // UTF-8, so the caret needs 1 + 100 = 101 spaces to stand under the question mark.
  EXPECT_EQ(frame[1], "1 | \u2026" + line.substr(at - 100, 200) + "\u2026");
  EXPECT_EQ(frame[2], "  | " + std::string(101, ' ') + "^");

  // Near either end of the line, the window stops at that end.
  std::string head = "x = ?" + ones;
  // The mark is at column 5, so there is no text to cut on the left and no leading ellipsis. The
  // window still spans 200 characters, from 0 to 200; it is shifted, not shortened to the 104 that
  // a plain cut around the mark would leave. The caret then needs only 4 spaces.
  EXPECT_TRUE(read_error(head + "\n").starts_with("TOML parse error at line 1, column 5\n1 | x = ?1, 1"));
  EXPECT_NE(read_error(head + "\n").find(head.substr(0, 200) + "\u2026\n  |     ^\n"), std::string::npos);
}

TEST(ParseSpec, NestingPastTheBoundIsRefusedNamingItsPlace) {
  std::string deep = "a";
  for (int i = 0; i < 50'000; ++i) deep += ".a";
  // In the dotted key the nth `a` stands at column 2n - 1, so the 255th is at 509 and column 510
  // is the dot after it. Those 255 keys together with the enclosing `[project]` make 256 levels,
  // and the next key would go past the bound. The size check below also proves that the key, over
  // 100,000 characters long, is not quoted in full.
  std::string report = read_error("[project]\nname = \"x\"\n" + deep + " = 1\n");
  EXPECT_TRUE(report.starts_with("TOML parse error at line 3, column 510\n3 | \u2026")) << report.substr(0, 300);
  EXPECT_TRUE(report.ends_with("\nnested deeper than 256 levels of keys, tables and arrays")) << report.substr(0, 300);
  EXPECT_LT(report.size(), 600u);
}

TEST(ParseSpec, LineEndsAndByteOrderMark) {
  const std::string lf = "[project]\nname = \"p\"\n\n[[layer]]\nname = \"l\"\npaths = [\"a/**\"]\n";
  std::string crlf, cr;
  // Builds the same document with CRLF and with lone CR line ends. A lone CR is not a line end in
  // TOML itself, so that variant reads only because line ends are normalised before parsing.
  for (char ch : lf) {
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    cr += ch == '\n' ? '\r' : ch;
  }
  const Spec want = read_ok(lf);
  EXPECT_EQ(read_ok(crlf), want);
  EXPECT_EQ(read_ok(cr), want);
  // The three bytes are the UTF-8 byte order mark. It has to be dropped before parsing, and it
  // must not become part of the first key or header.
  EXPECT_EQ(read_ok("\xEF\xBB\xBF" + lf), want);

  const std::string broken = "[project]\nname = \"p\"\n\n[[layer]]\nname = 1\n";
  std::string broken_crlf;
  for (char ch : broken) broken_crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // One report serves all three variants: the quoted line must not carry a CR, and neither CRLF
  // nor the mark may move the line number or the column.
  const std::string report =
      "TOML parse error at line 5, column 8\n5 | name = 1\n  |        ^\n"
      "invalid type: integer `1`, expected a string";
  EXPECT_EQ(read_error(broken), report);
  EXPECT_EQ(read_error(broken_crlf), report);
  EXPECT_EQ(read_error("\xEF\xBB\xBF" + broken), report);
}

// NaN compares unequal to itself, so comparing whole Spec values could never succeed here. The
// sign is checked apart with `signbit`, which is the only visible difference between `nan` and
// `-nan`.
TEST(ParseSpec, NegativeNanKeepsItsSign) {
  Spec spec = read_ok("[policy]\nmin_coverage = -nan\n");
  EXPECT_TRUE(std::isnan(spec.policy.min_coverage));
  EXPECT_TRUE(std::signbit(spec.policy.min_coverage));
  spec = read_ok("[policy]\nmin_coverage = nan\n");
  EXPECT_FALSE(std::signbit(spec.policy.min_coverage));
}

// The first block fenced as `lang` after the heading `heading` of the
// README; empty when there is none.
std::string readme_block(std::string_view heading, std::string_view lang) {
  // Without the variable the README is looked for in the working directory. A file that cannot be
  // opened gives empty text, which ends in the same empty result as a missing heading.
  const char* top = std::getenv("GW_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(top ? top : ".") / "README.md", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The newlines on both sides make the heading match a whole line only. As a result, a heading on
  // the very first line of the file is not found.
  size_t at = text.find("\n" + std::string(heading) + "\n");
  if (at == std::string::npos) return {};
  std::string fence = "\n```" + std::string(lang) + "\n";
  // The search runs from the heading to the end of the file and does not stop at the next heading,
  // so a section without such a block yields one from a later section.
  size_t open = text.find(fence, at);
  if (open == std::string::npos) return {};
  open += fence.size();
  size_t close = text.find("\n```\n", open);
  // `close` is the position of the newline that ends the last line of the block, and the + 1 keeps
  // it. For a block holding `a = 1`, `close - open` is 5 and six characters are returned.
  return close == std::string::npos ? std::string{} : text.substr(open, close - open + 1);
}

// The README shows the spec format by example: what it shows must stay what
// the readers accept, every rule kind once, and a decision document.
TEST(ParseSpec, TheReadmesExample) {
  std::string example = readme_block("## The spec format", "toml");
  // Has to be fatal: empty text is a valid spec, so reading on would blame the missing project
  // name and hide the real cause.
  ASSERT_FALSE(example.empty()) << "no toml block under the README's spec format heading";
  Spec spec = read_ok(example);
  EXPECT_FALSE(spec.project.name.empty());
  EXPECT_EQ(spec.layers.size(), 2u);
  ASSERT_EQ(spec.modules.size(), 2u);
  for (const Module& m : spec.modules) EXPECT_FALSE(m.public_.empty()) << m.name;
  std::vector<std::string_view> kinds;
  for (const Rule& r : spec.rules) kinds.push_back(kind_text(rule_kind(r)));
  // Demands the kinds in the order of `kRuleKindTexts`, with none repeated or left out. Adding a
  // rule kind therefore also means adding an example to the README at the matching place.
  EXPECT_EQ(kinds, std::vector<std::string_view>(kRuleKindTexts.begin(), kRuleKindTexts.end()));
  EXPECT_EQ(spec.policy, (Policy{true, 0.9}));

  std::string decision = readme_block("## The spec format", "markdown");
  ASSERT_FALSE(decision.empty()) << "no markdown block under the README's spec format heading";
  // The decision reader takes the file name beside the text. The checks after it require the
  // example to fill each of these lists, since an example that merely parsed could leave them out.
  auto doc = parse_decision("0007-scripts.md", decision);
  ASSERT_TRUE(doc.has_value()) << doc.error().detail;
  EXPECT_TRUE(doc->live);
  EXPECT_FALSE(doc->covers.empty());
  EXPECT_FALSE(doc->supersedes.empty());
  EXPECT_FALSE(doc->asserts.empty());
}

// GoogleTest builds a new fixture object for each test, so files written through `put` are not
// shared between tests by way of `tree_`.
class SpecFile : public ::testing::Test {
 protected:
  std::filesystem::path put(const std::string& name, const std::string& bytes) {
    tree_.write(name, bytes);
    return tree_ / name;
  }
  extract::testing::TestTree tree_;
};

TEST_F(SpecFile, ReadsFilesAndReportsUnreadableOnesAsIo) {
  // CRLF is used on purpose here: it shows that the path through a file normalises line ends as
  // the path through text does.
  auto good = parse_spec(put("spec.toml", "[project]\r\nname = \"p\"\r\n"));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->project.name, "p");

  auto missing = parse_spec(tree_ / "nothing.toml");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Io);
  // The system error code is kept in the result, which lets a caller tell a missing file from
  // other Io failures. The directory case below checks only the kind.
  EXPECT_EQ(missing.error().os_code, ENOENT);

  auto folder = parse_spec(tree_.root());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, core::ErrorKind::Io);

  // Not UTF-8: refused as unreadable text, before any TOML is looked at.
  auto latin1 = parse_spec(put("latin1.toml", "[project]\nname = \"caf\xE9\"\n"));
  // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it. The rest of the text
  // is well-formed, so the encoding alone decides the outcome.
  ASSERT_FALSE(latin1.has_value());
  EXPECT_EQ(latin1.error().kind, core::ErrorKind::Io);

  // Valid TOML that lacks the required layer fields. The file itself could be read, so the kind
  // changes from Io to Spec.
  auto broken = parse_spec(put("broken.toml", "[[layer]]\n"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, core::ErrorKind::Spec);
  EXPECT_TRUE(broken.error().detail.starts_with("TOML parse error at line 1, column 1\n"));
}

// As with read_ok, a refusal is recorded and a default value returned, so the caller can go on
// comparing.
Versioned versioned_ok(std::string_view text) {
  auto v = read_versioned_spec(text);
  EXPECT_TRUE(v.has_value()) << text << "\n" << v.error().detail;
  return v.value_or(Versioned{});
}

// Checks the kind here once, so the cases that use it need to state only the report.
std::string versioned_error(std::string_view text) {
  auto v = read_versioned_spec(text);
  if (v) {
    ADD_FAILURE() << "accepted:\n" << text;
    return {};
  }
  EXPECT_EQ(v.error().kind, core::ErrorKind::Spec);
  return v.error().detail;
}

TEST(ReadVersioned, HeaderFieldsAndDefaults) {
  // The header holds the largest u32 as its version and one unknown key, which is ignored just as
  // the `[stray]` table is.
  Versioned v = versioned_ok(R"([revision]
version = 4294967295
title = "Split billing"
why = "grew too big"
origin = "ai"
based_on = "abc123"
evidence = ["fan-in 40", "3 cycles"]
removes = ["layer:old"]
at = "2026-01-02T03:04:05Z"
reverts = 2
unknown = "ignored"

[project]
name = "p"

[[layer]]
name = "l"
paths = ["l/**"]

[stray]
x = 1
)");
  Revision want;
  want.version = 4294967295u;
  want.title = "Split billing";
  want.why = "grew too big";
  want.origin = Origin::Ai;
  want.based_on = "abc123";
  want.evidence = {"fan-in 40", "3 cycles"};
  want.removes = {"layer:old"};
  want.at = "2026-01-02T03:04:05Z";
  want.reverts = 2;
  EXPECT_EQ(v.revision, want);
  // The spec half must equal what parse_spec_text gives for the same tables alone, so the header
  // leaves no trace in it.
  EXPECT_EQ(v.spec, read_ok("[project]\nname = \"p\"\n[[layer]]\nname = \"l\"\npaths = [\"l/**\"]\n"));

  // The header may be missing altogether. `reverts` then stays unset, which is distinct from a
  // revert to version 0.
  Versioned bare = versioned_ok("[project]\nname = \"p\"\n");
  EXPECT_EQ(bare.revision, Revision{});
  EXPECT_FALSE(bare.revision.reverts.has_value());

  // The header has the positional form too, in the order version, title, why, origin. The fields
  // after those keep their defaults.
  Versioned positional = versioned_ok("revision = [3, \"t\", \"w\", \"human\"]\n");
  EXPECT_EQ(positional.revision.version, 3u);
  EXPECT_EQ(positional.revision.why, "w");
  EXPECT_TRUE(positional.revision.evidence.empty());
}

TEST(ReadVersioned, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    std::string report;
  };
  const Case cases[] = {
      {"array of revision tables", "[[revision]]\nversion = 1\n",
       "TOML parse error at line 1, column 1\n"
       "1 | [[revision]]\n"
       "  | ^^^^^^^^^^^^\n"
       "invalid type: map, expected u32"},
      {"origin in capitals", "[revision]\norigin = \"AI\"\n",
       "TOML parse error at line 2, column 10\n"
       "2 | origin = \"AI\"\n"
       "  |          ^^^^\n"
       "unknown variant `AI`, expected `human` or `ai`"},
      {"negative version", "[revision]\nversion = -1\n",
       "TOML parse error at line 2, column 11\n"
       "2 | version = -1\n"
       "  |           ^^\n"
       "invalid value: integer `-1`, expected u32"},
      {"version too large", "[revision]\nversion = 4294967296\n",
       "TOML parse error at line 2, column 11\n"
       "2 | version = 4294967296\n"
       "  |           ^^^^^^^^^^\n"
       "invalid value: integer `4294967296`, expected u32"},
      {"time not quoted", "[revision]\nat = 2026-01-02T03:04:05Z\n",
       "TOML parse error at line 2, column 6\n"
       "2 | at = 2026-01-02T03:04:05Z\n"
       "  |      ^^^^^^^^^^^^^^^^^^^^\n"
       "invalid type: map, expected a string"},
      {"evidence as text", "[revision]\nevidence = \"x\"\n",
       "TOML parse error at line 2, column 12\n"
       "2 | evidence = \"x\"\n"
       "  |            ^^^\n"
       "invalid type: string \"x\", expected a sequence"},
      {"revision as a number", "revision = 3\n",
       "TOML parse error at line 1, column 12\n"
       "1 | revision = 3\n"
       "  |            ^\n"
       "invalid type: integer `3`, expected struct Revision"},
      {"header before spec tables", "[[layer]]\nname = \"l\"\n[revision]\nreverts = \"x\"\n",
       "TOML parse error at line 4, column 11\n"
       "4 | reverts = \"x\"\n"
       "  |           ^^^\n"
       "invalid type: string \"x\", expected u32"},
      {"spec tables are placed at the document", "[revision]\nversion = 1\n\n[[layer]]\nname = \"l\"\n",
       "TOML parse error at line 1, column 1\n"
       "1 | [revision]\n"
       "  | ^^^^^^^^^^\n"
       "missing field `paths`"},
  };
  for (const Case& c : cases) EXPECT_EQ(versioned_error(c.text), c.report) << c.name;

  // These are the accepted counterparts of two refusals above: the time must be a quoted string,
  // and origin names are lower case.
  EXPECT_EQ(versioned_ok("[revision]\nat = \"2026-01-02T03:04:05Z\"\n").revision.at, "2026-01-02T03:04:05Z");
  EXPECT_EQ(versioned_ok("[revision]\norigin = \"human\"\n").revision.origin, Origin::Human);
}

TEST(RevisionText, OriginFallsBackToTheCatalogue) {
  // A revision with its default version and no text of its own takes title and why from the
  // catalogue. Looking the messages up, instead of spelling them out, keeps the test valid when
  // their wording changes.
  Revision origin;
  EXPECT_EQ(revision_title(origin), i18n::lookup_message("rev.origin-title"));
  EXPECT_EQ(revision_why(origin), i18n::lookup_message("rev.origin-why"));
  // Text in the revision wins over the catalogue, even for the origin.
  origin.why = "because";
  EXPECT_EQ(revision_why(origin), "because");

  // With version 3 the fallback no longer applies, so missing text stays empty and is not replaced
  // by the origin's messages.
  Revision later;
  later.version = 3;
  EXPECT_EQ(revision_title(later), "");
  EXPECT_EQ(revision_why(later), "");
  later.title = "t";
  EXPECT_EQ(revision_title(later), "t");
}

}  // namespace
}  // namespace gw::spec
