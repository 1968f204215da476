#include "gw/core/project_json.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "gw/core/test_text.h"
#include "gw/core/test_tree.h"

namespace gw::core {
namespace {

using testing::repeat;

// `levels` arrays and objects open at once, as valid JSON.
std::string nested(size_t levels) {
  std::string open, close;
  for (size_t i = 0; i < levels; ++i) {
    open += i % 2 == 0 ? "[" : "{\"k\":";
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "1" + close;
}

TEST(ProjectJson, NestingIsBoundedAtTheLimit) {
  EXPECT_TRUE(parse_project_json(nested(kMaxJsonNesting)).has_value());
  EXPECT_EQ(parse_project_json(nested(kMaxJsonNesting + 1)).error(), JsonRefusal::TooDeep);
  // Three million levels are refused by the count, not by the parser.
  EXPECT_EQ(parse_project_json(repeat("[", 3'000'000)).error(), JsonRefusal::TooDeep);
}

TEST(ProjectJson, OnlyTheStructureCounts) {
  struct Case {
    const char* name;
    std::string text;
    bool too_deep;
  };
  const Case cases[] = {
      {"brackets inside strings", "{\"a\": \"" + repeat("[{", 400) + "\"}", false},
      {"an escaped quote does not end the string", "[\"\\\"" + repeat("[", 400) + "\"]", false},
      {"an escaped backslash does", "[\"\\\\\", " + repeat("[", 300) + repeat("]", 300) + "]", true},
      {"closed levels are given back", repeat("[[]]", 1000), false},
      {"siblings do not add up", "[" + repeat(nested(200) + ",", 5) + "1]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(json_too_deep(c.text), c.too_deep) << c.name;
}

TEST(ProjectJson, SizeIsBoundedAtTheLimit) {
  // A string value fills the text up to the exact size.
  auto sized = [](size_t bytes) { return "\"" + std::string(bytes - 2, 'x') + "\""; };
  EXPECT_TRUE(parse_project_json(sized(kMaxProjectJsonBytes)).has_value());
  EXPECT_EQ(parse_project_json(sized(kMaxProjectJsonBytes + 1)).error(), JsonRefusal::TooLarge);

  testing::TestTree t;
  t.write("at.json", sized(kMaxProjectJsonBytes));
  t.write("past.json", sized(kMaxProjectJsonBytes + 1));
  t.write("latin1.json", "\"caf\xe9\"");
  EXPECT_EQ(read_project_json_text(t / "at.json")->size(), kMaxProjectJsonBytes);
  EXPECT_EQ(read_project_json_text(t / "past.json").error(), JsonRefusal::TooLarge);
  EXPECT_EQ(read_project_json_text(t / "latin1.json").error(), JsonRefusal::Unreadable);
  EXPECT_EQ(read_project_json_text(t / "missing.json").error(), JsonRefusal::Unreadable);
}

TEST(ProjectJson, BrokenTextAndByteOrderMark) {
  EXPECT_EQ(parse_project_json("{\"a\": ").error(), JsonRefusal::Malformed);
  EXPECT_EQ(parse_project_json("").error(), JsonRefusal::Malformed);
  auto bom = parse_project_json("\xEF\xBB\xBF{\"name\": \"x\"}");
  ASSERT_TRUE(bom.has_value());
  EXPECT_EQ((*bom)["name"], "x");
  EXPECT_TRUE(past_bound(JsonRefusal::TooLarge));
  EXPECT_TRUE(past_bound(JsonRefusal::TooDeep));
  EXPECT_FALSE(past_bound(JsonRefusal::Malformed));
  EXPECT_FALSE(past_bound(JsonRefusal::Unreadable));
}

// Escaped lone surrogates, which JSON.stringify writes and the parser
// refuses, become U+FFFD escapes; whole pairs, other escapes and texts with
// none are left as they are.
TEST(ProjectJson, LoneSurrogateEscapesAreMended) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> mended;
  };
  const Case cases[] = {
      {R"({"p":"src\ud800"})", R"({"p":"src\ufffd"})"},
      {R"(["\uDC00x","\ud800\ud800"])", R"(["\ufffdx","\ufffd\ufffd"])"},
      {R"(["\ud800\u0041"])", R"(["\ufffd\u0041"])"},
      {R"(["\ud83d\ude00"])", std::nullopt},
      {R"(["\\ud800"])", std::nullopt},
      {R"(["\ud80"])", std::nullopt},
      {R"(["\n\u00e9"])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = mend_lone_surrogates(c.text);
    EXPECT_EQ(got, c.mended) << c.text;
    if (got) {
      EXPECT_TRUE(parse_project_json(*got).has_value()) << *got;
    }
  }
  EXPECT_EQ(hex_quad("u00Ff", 1), 0xff);
  EXPECT_EQ(hex_quad("u00f", 1), -1);
  EXPECT_EQ(hex_quad("u00g0", 1), -1);
  EXPECT_EQ(hex_quad("ab", 5), -1);
}

}  // namespace
}  // namespace gw::core
