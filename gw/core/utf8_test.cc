/*
 * Checks is_valid_utf8 from both sides: texts that must pass, including the edges U+D7FF and
 * U+10FFFF, and malformed ones that each break a single rule. Some texts exceed eight bytes so
 * that the word-at-a-time path runs too.
 */
#include "gw/core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace gw::core {
namespace {

TEST(Utf8, AcceptsWellFormedText) {
  for (std::string_view s : {"", "plain ascii text longer than eight bytes", "caf\xC3\xA9",
                             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xF0\x9F\x98\x80 emoji",
                             "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "abcdefgh\xC3\xA9ijklmnop"}) {
    EXPECT_TRUE(is_valid_utf8(s)) << s;
  }
}

TEST(Utf8, RefusesMalformedText) {
  struct Case {
    // A std::string with its own length, because one case holds a NUL; a C string would end there
    // and lose the bad byte after it.
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"\x80", "lone continuation byte"},
      {"abc\xC3", "sequence cut at the end"},
      {"\xC0\xAF", "overlong two-byte form"},
      {"\xE0\x80\xAF", "overlong three-byte form"},
      {"\xF0\x80\x80\xAF", "overlong four-byte form"},
      {"\xED\xA0\x80", "surrogate"},
      {"\xF4\x90\x80\x80", "above U+10FFFF"},
      {"\xF5\x80\x80\x80", "invalid lead byte"},
      {"\xE6\x97" "A", "continuation replaced by ASCII"},
      {"12345678\xFF", "invalid byte after a fast-path word"},
      {std::string("a\0b\xFE", 4), "invalid byte after a NUL"},
  };
  for (const auto& c : cases) EXPECT_FALSE(is_valid_utf8(c.bytes)) << c.why;
}

}  // namespace
}  // namespace gw::core
