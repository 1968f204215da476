/*
 * Checks results by table, and by buffer address that a text without CR is moved through.
 */
#include "gw/spec/newlines.h"

#include <gtest/gtest.h>

namespace gw::spec {
namespace {

TEST(NormalizeNewlines, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\rc", "a\nb\nc"}, {"\r\r\n", "\n\n"}, {"\r", "\n"},      {"\n\r", "\n\n"},
      {"x\r\n\r\n", "x\n\n"},   {"", ""},           {"日本\r\n", "日本\n"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_newlines(in), want) << in;
}

TEST(NormalizeNewlines, TextWithoutCarriageReturnIsNotCopied) {
  // This length is far beyond a small-string buffer, so a move hands over the heap pointer and
  // data() stays equal.
  std::string text(4096, 'x');
  text += "\nmore";
  const char* buffer = text.data();
  std::string out = normalize_newlines(std::move(text));
  EXPECT_EQ(out.data(), buffer);
}

}  // namespace
}  // namespace gw::spec
