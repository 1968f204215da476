// Tests of reading a whole-second time text back into seconds.
#include "gw/engine/files/time_text.h"

#include <optional>

#include <gtest/gtest.h>

namespace gw::engine {
namespace {

TEST(TimeTextSeconds, ReadsBackWhatIsWritten) {
  // The last three are the edges: the final second of 2025, the final second with a four-digit
  // year, and the first with a five-digit one.
  for (int64_t seconds : {int64_t{0}, int64_t{86399}, int64_t{951782400} /* 2000-02-29 */, int64_t{1767225599},
                          int64_t{253402300799} /* 9999-12-31T23:59:59Z */, int64_t{253402300800}}) {
    EXPECT_EQ(time_text_seconds(utc_time_text(seconds)), seconds) << utc_time_text(seconds);
  }
  EXPECT_EQ(time_text_seconds("10000-01-01T00:00:00Z"), 253402300800);
  EXPECT_EQ(time_text_seconds("2026-03-04T05:06:07Z"), 1772600767);
}

TEST(TimeTextSeconds, AnythingElseIsNone) {
  // Some cases pass the early checks and fail later: "+026" has the right length and shape but a
  // sign among the year's digits, and 1900 divides by 4 yet is no leap year. The year of twelve
  // digits is one over the limit.
  for (const char* text : {"", "yesterday", "2026-03-04T05:06:07", "2026-03-04 05:06:07Z", "2026-03-04T05:06:07.5Z",
                           "26-03-04T05:06:07Z", "2026-3-04T05:06:07Z", "2026-13-01T00:00:00Z",
                           "2026-00-01T00:00:00Z", "2026-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
                           "2026-04-31T00:00:00Z", "2026-01-01T24:00:00Z", "2026-01-01T00:60:00Z",
                           "2026-01-01T00:00:60Z", "1969-12-31T23:59:59Z", "+026-01-01T00:00:00Z",
                           "123456789012-01-01T00:00:00Z", "2026-01-01T00:00:00Z "}) {
    EXPECT_EQ(time_text_seconds(text), std::nullopt) << text;
  }
  // The counterpart of the refused 2026-02-29: the same day is read in a leap year.
  EXPECT_EQ(time_text_seconds("2024-02-29T00:00:00Z"), 1709164800);
}

}  // namespace
}  // namespace gw::engine
