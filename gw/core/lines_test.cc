#include "gw/core/lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(Lines, SplitAtLfWithTheCrBeforeItDropped) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string_view text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\r", {"a\rb\r"}},      // a CR not before LF stays
      {"a\r\r\n", {"a\r"}},        // only the one CR before the LF goes
      {"\n\nx\n", {"", "", "x"}},  // blank lines count
  };
  for (const Case& c : cases) {
    Lines got;
    for_each_line(c.text, [&](std::string_view line) { got.emplace_back(line); });
    EXPECT_EQ(got, c.lines) << testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
}  // namespace gw::core
