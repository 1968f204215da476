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
