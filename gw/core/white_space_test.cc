#include "gw/core/white_space.h"

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(WhiteSpace, TrimsEveryUnicodeBlankAndNothingElse) {
  struct Case {
    std::string_view in, trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u3000名前\u3000", "名前"},                        // ideographic space
      {"\u00A0a\u0085", "a"},                              // two-byte blanks
      {"\u2000\u200A\u2028\u2029\u202F\u205F\u1680x", "x"},  // the three-byte ranges
      {"a b", "a b"},                                      // blanks inside stay
      {"\u200Bx\u200B", "\u200Bx\u200B"},                  // zero-width space is not White_Space
      {"\u00E9", "\u00E9"},                                // a letter sharing the lead byte C3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.trimmed) << c.in;
    EXPECT_EQ(is_blank(c.in), c.trimmed.empty()) << c.in;
  }
}

}  // namespace
}  // namespace gw::core
