#include "gw/core/text_case.h"

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(LowerCase, FollowsTheUnicodeTables) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"SCREEN", "screen"},
      {"Bildschirm", "bildschirm"},
      {"BILDSCHIRMÄÖÜ", "bildschirmäöü"},
      {"ÉCRAN", "écran"},
      {"ЭКРАН", "экран"},
      {"画面", "画面"},
      {"화면", "화면"},
      {"ＡＢＣ", "ａｂｃ"},  // full-width letters
      {"İ", "i\u0307"},
      {"ΟΔΟΣ", "οδος"},        // a final capital sigma
      {"ΣΑΣ ΣΟ", "σας σο"},  // final inside, plain at a word's start
      {"a\xff" "B", "a\xff" "b"},  // an invalid byte stays
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lower_case(c.in), c.want) << c.in;
}

TEST(AsciiEqualIgnoringCase, OnlyAToZFold) {
  EXPECT_TRUE(ascii_equal_ignoring_case("Utils", "uTILS"));
  EXPECT_TRUE(ascii_equal_ignoring_case("", ""));
  EXPECT_FALSE(ascii_equal_ignoring_case("utils", "util"));
  EXPECT_FALSE(ascii_equal_ignoring_case("Ärger", "ärger"));  // beyond ASCII, exact
  EXPECT_FALSE(ascii_equal_ignoring_case("a[", "A{"));
}

}  // namespace
}  // namespace gw::core
