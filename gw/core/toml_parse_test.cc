#include "gw/core/toml_parse.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/core/test_text.h"

namespace gw::core {
namespace {

using testing::repeat;

// `levels` levels of one kind of nesting, each a document toml++ would accept.
std::string nested(std::string_view kind, size_t levels) {
  if (kind == "dotted") return "a" + repeat(".a", levels - 1) + " = 1\n";
  if (kind == "header") return "[a" + repeat(".a", levels - 1) + "]\nx = 1\n";
  if (kind == "array") return "x = " + repeat("[", levels) + repeat("]", levels) + "\n";
  if (kind == "inline") return "x = " + repeat("{ a = ", levels - 1) + "{}" + repeat(" }", levels - 1) + "\n";
  // A header's levels and the keys below it add up.
  return "[a" + repeat(".a", levels / 2 - 1) + "]\nb" + repeat(".b", levels - levels / 2 - 1) + " = 1\n";
}

TEST(TomlNesting, EachKindIsBoundedAtTheLimit) {
  for (std::string_view kind : {"dotted", "header", "array", "inline", "header-and-key"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(toml_too_deep(nested(kind, kMaxTomlNesting - 2)).line, 0u);
    EXPECT_NE(toml_too_deep(nested(kind, kMaxTomlNesting + 1)).line, 0u);
    EXPECT_TRUE(parse_toml(nested(kind, 8)).has_value());
  }
}

TEST(TomlNesting, AHostileDocumentIsRefusedBeforeParsing) {
  // 50,000 levels overflow the parser's stack; the bound stops them first.
  for (std::string_view kind : {"dotted", "header", "array", "inline"}) {
    SCOPED_TRACE(kind);
    auto parsed = parse_toml("title = \"x\"\n" + nested(kind, 50'000));
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, "nested deeper than 256 levels of keys, tables and arrays");
    EXPECT_EQ(parsed.error().where.begin.line, 2u);
  }
}

TEST(TomlNesting, StringsAndCommentsDoNotCount) {
  std::string dots = repeat(".", 1000);
  std::string brackets = repeat("[", 1000);
  for (const std::string& text : std::vector<std::string>{
           "a = \"" + dots + brackets + "\"\n",
           "a = '" + dots + brackets + "'\n",
           "a = \"\"\"\n" + dots + "\n" + brackets + "\"\"\"\n",
           "a = '''\n" + dots + "\n" + brackets + "'''\n",
           "a = \"\\\"" + dots + "\"\n",
           "# " + dots + brackets + "\na = 1\n",
           "\"" + dots + "\" = 1\n",
           std::string("a = 1.5\nb = 1979-05-27T07:32:00.999Z\n"),
       }) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(toml_too_deep(text).line, 0u);
    EXPECT_TRUE(parse_toml(text).has_value()) << parse_toml(text).error().message;
  }
}

TEST(TomlNesting, SyntaxErrorsKeepTheParsersWordsAndPlace) {
  auto parsed = parse_toml("a = 1\nb = [1,\n");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_FALSE(parsed.error().message.empty());
  EXPECT_GE(parsed.error().where.begin.line, 2u);
}

}  // namespace
}  // namespace gw::core
