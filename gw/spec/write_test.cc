/*
 * Checks the canonical text byte for byte: how single strings and floats are spelled, how empty
 * lists are shown, one full revision file, and the fields of the listed rule kinds. The string
 * cases are also read back through parse_spec_text, which shows that the chosen form keeps the
 * value. The file-level tests build a Spec or Versioned by hand and compare or search the text
 * that write_spec_tables or write_spec returns.
 */
#include "gw/spec/write.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "gw/spec/read.h"

namespace gw::spec {
namespace {

TEST(CanonicalString, PicksTheFirstFormThatFits) {
  struct Case {
    // An owning string, since one text begins with a zero byte and is built with an explicit
    // length of 5; a plain literal would end at that byte.
    std::string text;
    std::string written;
  };
  // Forms are tried in order, so a text gets the first that can hold it. Two bare quotes stand
  // among the form 3 cases but expect form 2, because they contain no apostrophe. In form 5, the
  // four quotes after three apostrophes become two plain, one escaped and one plain, followed by
  // the closing three.
  const Case cases[] = {
      {"", "\"\""},
      {"src/**", "\"src/**\""},
      {"a\tb", "\"a\\tb\""},
      {"日本語のテキスト", "\"日本語のテキスト\""},
      // Form 2: literal string.
      {"say \"\"hi\"\"", "'say \"\"hi\"\"'"},
      {"C:\\Users\\x", "'C:\\Users\\x'"},
      {"tab\tand \\", "'tab\tand \\'"},
      // Form 3: multi-line basic; a line feed follows the opening quotes when the text has one.
      {"it's \"so\"", "\"\"\"it's \"so\"\"\"\""},
      {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},
      {"ends in two quotes\"\"'", "\"\"\"ends in two quotes\"\"'\"\"\""},
      {"\"\"", "'\"\"'"},
      {"tab\tin\nthree", "\"\"\"\ntab\\tin\nthree\"\"\""},
      // Form 4: multi-line literal.
      {"back\\slash\nand line", "'''\nback\\slash\nand line'''"},
      {"it's \"\"\" three", "'''it's \"\"\" three'''"},
      {"a\\b\"\"\"c'", "'''a\\b\"\"\"c''''"},
      // Form 5: multi-line basic with escapes; only the third quote of a run is escaped.
      {"cr\r\nlf", "\"\"\"\ncr\\r\nlf\"\"\""},
      {"'''\n\"\"\"\"", "\"\"\"\n'''\n\"\"\\\"\"\"\"\""},
      {"x\x7f\ny\\", "\"\"\"\nx\\u007F\ny\\\\\"\"\""},
      // Form 6: basic with escapes.
      {"cr\rhere", "\"cr\\rhere\""},
      {"both \" and ' and \x1b", "\"both \\\" and ' and \\u001B\""},
      {std::string("\0\b\f\t\\", 5), "\"\\u0000\\b\\f\\t\\\\\""},
      {"'''\\\"", "\"'''\\\\\\\"\""},
      {"''' \\ \"\"\"\x01", "\"''' \\\\ \\\"\\\"\\\"\\u0001\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonical_toml_string(c.text), c.written) << c.text;
    // Every form reads back as the text it was written from.
    auto spec = parse_spec_text("[project]\nname = " + canonical_toml_string(c.text) + "\n");
    ASSERT_TRUE(spec.has_value()) << c.written << "\n" << spec.error().detail;
    EXPECT_EQ(spec->project.name, c.text) << c.written;
  }
}

TEST(CanonicalFloat, ShortestPlainDecimal) {
  // Comparing text instead of numbers tells -0.0 from 0.0 and lets NaN be tested at all. 0.1 + 0.2
  // needs 17 digits to read back as the same double, and 1e21 and 1e-7 are spelled out with no
  // exponent.
  const std::pair<double, std::string> cases[] = {
      {0.9, "0.9"},
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.85, "0.85"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000.0"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(canonical_toml_float(value), text) << text;
}

TEST(WriteSpec, EmptyListsBecomeRootLines) {
  EXPECT_EQ(write_spec_tables(Spec{}),
            "layer = []\n"
            "module = []\n"
            "rule = []\n"
            "\n"
            "[project]\n"
            "name = \"\"\n"
            "intent = \"\"\n"
            "description = \"\"\n"
            "template = \"\"\n"
            "\n"
            "[policy]\n"
            "forbid_unspecified_files = true\n"
            "min_coverage = 0.9\n");
  Versioned v;
  // One layer makes the list non-empty even though it has no paths, so layer = [] is gone while
  // the other two root lines stay.
  v.spec.layers = {{"l", {}, ""}};
  EXPECT_TRUE(write_spec(v).starts_with("module = []\nrule = []\n\n[revision]\nversion = 0\n"));
}

TEST(WriteSpec, WholeRevisionFileByteForByte) {
  Versioned v;
  v.revision.version = 3;
  v.revision.title = "Split \"billing\"";
  v.revision.why = "it's \"big\"";
  v.revision.origin = Origin::Ai;
  v.revision.based_on = "9f2c";
  v.revision.evidence = {"fan-in 40", "cycle a -> b"};
  v.revision.removes = {"layer:old"};
  v.revision.at = "2026-01-02T03:04:05Z";
  v.revision.reverts = 2;
  v.spec.project = {"shop", "sell", "line one\nline two", "feature-sliced"};
  // The two layers have one path and two, and the module below has an empty public list, which
  // covers the three list layouts.
  v.spec.layers = {{"app", {"src/app/**"}, ""}, {"domain", {"src/domain/**", "src/shared/**"}, "core"}};
  v.spec.modules = {{"billing", {"src/billing/**"}, "charges", {}}};
  v.spec.rules = {Forbid{"src/domain/**", "src/app/**", ""}, MaxFanIn{"src/u.ts", 12, "hot"},
                  Dependencies{{"react", "zod"}, ""}};
  v.spec.policy = {false, 1.0};
  // The raw string begins right after the parenthesis, so the first byte is the bracket of
  // [revision]: with layers, modules and rules all filled there are no root lines and no empty
  // line before it.
  const std::string want = R"([revision]
version = 3
title = 'Split "billing"'
why = """it's "big""""
origin = "ai"
based_on = "9f2c"
evidence = [
    "fan-in 40",
    "cycle a -> b",
]
removes = ["layer:old"]
at = "2026-01-02T03:04:05Z"
reverts = 2

[project]
name = "shop"
intent = "sell"
description = """
line one
line two"""
template = "feature-sliced"

[[layer]]
name = "app"
paths = ["src/app/**"]
description = ""

[[layer]]
name = "domain"
paths = [
    "src/domain/**",
    "src/shared/**",
]
description = "core"

[[module]]
name = "billing"
paths = ["src/billing/**"]
responsibility = "charges"
public = []

[[rule]]
kind = "forbid"
from = "src/domain/**"
to = "src/app/**"
reason = ""

[[rule]]
kind = "max-fan-in"
target = "src/u.ts"
limit = 12
reason = "hot"

[[rule]]
kind = "dependencies"
allow = [
    "react",
    "zod",
]
reason = ""

[policy]
forbid_unspecified_files = false
min_coverage = 1.0
)";
  EXPECT_EQ(write_spec(v), want);
  // The spec tables alone are the same text without the header.
  EXPECT_EQ(write_spec_tables(v.spec), want.substr(want.find("[project]")));

  // Clearing the optional must remove the whole line, not write an empty or zero value.
  v.revision.reverts.reset();
  EXPECT_EQ(write_spec(v).find("reverts"), std::string::npos);
}

TEST(WriteSpec, EveryRuleKindWritesItsFieldsBetweenKindAndReason) {
  Spec spec;
  spec.rules = {
      Forbid{"f", "t", "r"},     Acyclic{"s", "r"},        MaxFanIn{"t", 1, "r"},
      MaxFiles{"s", 2, "r"},     Require{"p", "r"},        SliceEntry{"s", {"e"}, "r"},
      Dependencies{{"d"}, "r"},  Reachable{"s", {"e"}, "r"}, SliceIsolation{"s", "r"},
      Segments{"s", {"a"}, "r"},
  };
  // The empty line after a block is the one the writer puts before the next header, so the last
  // block joins directly to [policy]. Note that slice-entry uses the key entry while reachable
  // uses entries.
  const std::string rules =
      "[[rule]]\nkind = \"forbid\"\nfrom = \"f\"\nto = \"t\"\nreason = \"r\"\n\n"
      "[[rule]]\nkind = \"acyclic\"\nscope = \"s\"\nreason = \"r\"\n\n"
      "[[rule]]\nkind = \"max-fan-in\"\ntarget = \"t\"\nlimit = 1\nreason = \"r\"\n\n"
      "[[rule]]\nkind = \"max-files\"\nscope = \"s\"\nlimit = 2\nreason = \"r\"\n\n"
      "[[rule]]\nkind = \"require\"\npath = \"p\"\nreason = \"r\"\n\n"
      "[[rule]]\nkind = \"slice-entry\"\nscope = \"s\"\nentry = [\"e\"]\nreason = \"r\"\n\n"
      "[[rule]]\nkind = \"dependencies\"\nallow = [\"d\"]\nreason = \"r\"\n\n"
      "[[rule]]\nkind = \"reachable\"\nscope = \"s\"\nentries = [\"e\"]\nreason = \"r\"\n\n"
      "[[rule]]\nkind = \"slice-isolation\"\nscope = \"s\"\nreason = \"r\"\n\n"
      "[[rule]]\nkind = \"segments\"\nscope = \"s\"\nallow = [\"a\"]\nreason = \"r\"\n\n";
  std::string text = write_spec_tables(spec);
  EXPECT_TRUE(text.starts_with("layer = []\nmodule = []\n\n[project]\n")) << text;
  EXPECT_NE(text.find(rules + "[policy]\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace gw::spec
