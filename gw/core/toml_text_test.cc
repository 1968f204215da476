#include "gw/core/toml_text.h"

#include <toml++/toml.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace gw::core
