// Tests of the text digest against known values, and of UTC time texts from second counts.
#include "gw/engine/files/text_digest.h"

#include <regex>

#include <gtest/gtest.h>

#include "gw/engine/files/time_text.h"

namespace gw::engine {
namespace {

// Values computed apart from this code, by a short script that normalises the
// lines and runs FNV-1a 128 over the UTF-8 bytes.
TEST(TextDigest, KnownValues) {
  struct Case {
    std::string text;
    std::string digest;
  };
  const std::string basis = "6c62272e07bb014262b821756295c58d";
  const std::string a = "d228cb696f1a8caf78912b704e4a8964";
  const Case cases[] = {
      // Nothing left to hash: the offset basis itself.
      {"", basis},
      {"   ", basis},
      {"\n", basis},
      // One line, whatever its line end and trailing blanks.
      {"a", a},
      {"a\n", a},
      {"a\r\n", a},
      {"a \t\n", a},
      {"a\r", a},
      {"a\r\r\n", a},
      // A second final line end is an empty line of its own.
      {"a\n\n", "0880954523ab1be95aa0733055b71a5a"},
      // A CR inside a line stays in it.
      {"a\rb", "a68d63210d8b5822836dbc797845ffab"},
      {"ab", "08809544bbab1be95aa0733055b69a62"},
      {"a\nb", "a68d632d1b8b5822836dbc79784d42e8"},
      {"a\n\nb", "697155fe7e757277b806e97707353626"},
      {"a\nb\n\n", "697155c3c6757277b806e97707114c16"},
      // Leading blanks count.
      {"  indented\n", "9d5ae36fc38df9f4a983e82447902d12"},
      {"indented\n", "787ac32f21659b268236d19d0d07828a"},
      // Unicode white space trails like a blank; a zero-width space is not white space.
      {"x\u3000\n", "d228cb69781a8caf78912b704e4a9477"},
      {"x\u00a0", "d228cb69781a8caf78912b704e4a9477"},
      {"x\u2003\u2028\u205f\u1680\u0085", "d228cb69781a8caf78912b704e4a9477"},
      {"x\u200b", "69b4c38739757277b806e98bcedffa62"},
      {"日本語\n", "a21360d32502d60aa13ee91e008f9f1f"},
      {"[project]\nname = \"demo\"\n", "3a1bb6a7040626d1b3bb12530298a885"},
      {"[project]\r\nname = \"demo\"   \r\n", "3a1bb6a7040626d1b3bb12530298a885"},
      {"[project]\nname = \"demo2\"\n", "d31c58033a91c408272f8c2431bf4bed"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_digest(c.text), c.digest) << testing::PrintToString(c.text);
}

TEST(TimeText, CivilDatesFromSeconds) {
  struct Case {
    int64_t seconds;
    std::string text;
  };
  const Case cases[] = {
      {-5, "1970-01-01T00:00:00Z"},
      {0, "1970-01-01T00:00:00Z"},
      {86399, "1970-01-01T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {1772600767, "2026-03-04T05:06:07Z"},
      {4102444800, "2100-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(utc_time_text(c.seconds), c.text) << c.seconds;
  EXPECT_TRUE(std::regex_match(utc_now_text(), std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << utc_now_text();
}

}  // namespace
}  // namespace gw::engine
