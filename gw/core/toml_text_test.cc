#include "gw/core/toml_text.h"

#include <vector>

#include <toml++/toml.h>

#include <gtest/gtest.h>

#include "gw/core/toml_array.h"

namespace gw::core {
namespace {

TEST(TomlQuote, EscapesAndReadsBack) {
  const std::string cases[] = {
      "plain", "", "say \"hi\"", "app/\\[id\\]/page.tsx", "tab\there", "cr\rlf\n",
      std::string("nul\0x", 5), "del\x7f", "\x1b[31mred", "日本語 ⟪x⟫",
  };
  for (const std::string& c : cases) {
    std::string doc = "v = " + toml_quote(c) + "\n";
    toml::table t = toml::parse(doc);
    EXPECT_EQ(t["v"].value<std::string>(), c) << doc;
  }
  EXPECT_EQ(toml_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(toml_quote("\x7f"), "\"\\u007F\"");
}

TEST(QuoteTomlBasic, FourEscapesOtherControlsBlankAlwaysOneValidLine) {
  struct Case {
    std::string text, quoted, reads;
  };
  const Case cases[] = {
      {"say \"hi\" \\ \tend", R"("say \"hi\" \\ \tend")", "say \"hi\" \\ \tend"},
      {"two\nlines", R"("two\nlines")", "two\nlines"},
      {"cr\rdel\x7fnul" + std::string(1, '\0') + "esc\x1b", "\"cr del nul esc \"", "cr del nul esc "},
      {"日本語 — ok", "\"日本語 — ok\"", "日本語 — ok"},
      {"", "\"\"", ""},
  };
  for (const Case& c : cases) {
    std::string quoted = quote_toml_basic(c.text);
    EXPECT_EQ(quoted, c.quoted);
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    toml::table t = toml::parse("v = " + quoted + "\n");
    EXPECT_EQ(t["v"].value<std::string>(), c.reads) << quoted;
  }
}

TEST(TomlString, FirstFormThatHoldsTheTextAndReadsBack) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain words", R"("plain words")"},
      {"tab\there 日本語", "\"tab\there 日本語\""},
      {R"(say "hi")", R"('say "hi"')"},
      {R"(C:\path)", R"('C:\path')"},
      // A double quote and an apostrophe: multi-line basic, opened by a line
      // feed that readers drop.
      {R"(it's "quoted")", "\"\"\"\nit's \"quoted\"\"\"\""},
      {R"(it's "quoted at the end"")", "\"\"\"\nit's \"quoted at the end\"\"\"\"\""},
      {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},
      {"\nstarts with a line feed", "\"\"\"\n\nstarts with a line feed\"\"\""},
      {"it's a \\ backslash\n", "'''\nit's a \\ backslash\n'''"},
      {"ends in apostrophes ''", "\"ends in apostrophes ''\""},
      {"\\ and '' at the end\n''", "'''\n\\ and '' at the end\n'''''"},
      // Runs of three of both quotes: escaped.
      {R"(''' and """ both)", R"("''' and \"\"\" both")"},
      {"it's\n\"\"\"\\", "'''\nit's\n\"\"\"\\'''"},
      {"it's\n'''\"\"\"\\", "\"\"\"\nit's\n'''\\\"\\\"\\\"\\\\\"\"\""},
      {"bell\a", R"("bell\u0007")"},
      {"cr\r\nlf", "\"\"\"\ncr\\r\nlf\"\"\""},
      {"del\x7f", R"("del\u007F")"},
      {std::string("nul\0", 4), R"("nul\u0000")"},
  };
  for (const Case& c : cases) {
    std::string written = toml_string(c.text);
    EXPECT_EQ(written, c.written) << c.text;
    std::string doc = "v = " + written + "\n";
    toml::table t = toml::parse(doc);
    EXPECT_EQ(t["v"].value<std::string>(), c.text) << doc;
  }
  // No TOML text holds bytes that are not UTF-8: they are written as U+FFFD.
  EXPECT_EQ(toml_string("a\xff"), "\"a\uFFFD\"");
}

TEST(TomlBlockArray, OnTheKeysLineUpToOneValue) {
  EXPECT_EQ(toml_block_array({}), "[]");
  EXPECT_EQ(toml_block_array(std::vector<std::string>{"1"}), "[1]");
  EXPECT_EQ(toml_block_array(std::vector<std::string>{"\"a\"", "'b'"}), "[\n    \"a\",\n    'b',\n]");
}

TEST(TomlStringArray, OneLineAndReadsBack) {
  EXPECT_EQ(toml_string_array({}), "[]");
  const std::vector<std::string> items = {"src/**", "a\"b", "line\nbreak", "c:\\x"};
  std::string line = toml_string_array(items);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(toml_string_array(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]");
  toml::table t = toml::parse("v = " + line + "\n");
  const toml::array* got = t["v"].as_array();
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ((*got)[i].value<std::string>(), items[i]);
}

}  // namespace
}  // namespace gw::core
