#include "gw/core/paths.h"

#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(IsTestPath, Table) {
  struct Case {
    const char* path;
    bool test;
  };
  const Case cases[] = {
      {"src/test/a.ts", true},      {"a/b/__tests__/c.ts", true}, {"pkg/__mocks__/fs.js", true},
      {"tests/util.py", true},      {"e2e/login.ts", true},       {"benchmarks/x.rs", true},
      {"examples/demo.rs", true},   {"src/foo.test.ts", true},    {"src/foo.spec.tsx", true},
      {"src/foo-test.js", true},    {"lib/bar-spec.mjs", true},   {"test_models.py", true},
      {"test-utils.ts", true},      {"spec-helper.js", true},     {"store_test.go", true},
      {"parser_tests.rs", true},    {"conftest.py", true},        {"pkg/conftest.py", true},
      {"x_test", true},             {"test", true},               {"spec", true},
      {"a/fixtures/x.json", true},  {"a/bench/x.rs", true},       {"a/example/x.rs", true},
      {"__tests__/a.ts", false},    {"fixtures/data.json", false}, {"bench/x.rs", false},
      {"example/main.rs", false},   {"src/latest/x.ts", false},   {"src/Test/a.ts", false},
      {"spec_helper.py", false},    {"contest.py", false},        {"src/testing.ts", false},
      {"a.test", false},            {"tests.py", false},          {"src/test", false},
      {"", false},                  {"_test", true},              {"test_", true},
      {"_tests", true},             {"a_test.py", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_test_path(c.path), c.test) << c.path;
  }
}

TEST(PathText, SlashesAndInvalidBytes) {
  EXPECT_EQ(path_to_slash_string("a\\b\\c.ts"), "a/b/c.ts");
  EXPECT_EQ(path_to_slash_string("ünï/\\x"), "ünï//x");
  EXPECT_EQ(path_to_string(std::string("a\xff" "b")), "a\xEF\xBF\xBD" "b");
  // A truncated three-byte sequence is one replacement, then the next byte.
  EXPECT_EQ(utf8_lossy("\xE3\x81" "x"), "\xEF\xBF\xBD" "x");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(utf8_lossy("日本"), "日本");
}

TEST(PathText, Utf8Validity) {
  const std::pair<std::string, bool> cases[] = {
      {"", true}, {"plain", true}, {"日本 ü \xF0\x9F\x98\x80", true}, {std::string("nul\0", 4), true},
      {"a\xff", false}, {"\xE3\x81", false}, {"\xED\xA0\x80", false}, {"\xC0\xAF", false},
      {"\xF4\x90\x80\x80", false},
      // Around the eight-byte ASCII steps.
      {"abcdefgh\xC3\xA9ijklmnop", true}, {"12345678\xff", false}, {"1234567\xE6\x97" "A", false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_utf8(bytes), valid) << bytes;
}

TEST(PathText, CodePoints) {
  struct Case {
    std::string text;
    size_t at;
    char32_t cp;
    size_t length;
  };
  const Case cases[] = {
      {"a", 0, U'a', 1},           {"xü", 1, U'ü', 2},         {"日本", 3, U'本', 3},
      {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
      // Bytes that start no valid sequence stand for themselves.
      {"\xff", 0, 0xFF, 1},        {"\xE3\x81" "x", 0, 0xE3, 1}, {"\xC0\xAF", 0, 0xC0, 1},
      {"\xED\xA0\x80", 0, 0xED, 1}, {"\x85", 0, 0x85, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_point_at(c.text, c.at), std::make_pair(c.cp, c.length)) << c.text;
  }
}

TEST(PathText, TerminalTextEscapesControls) {
  EXPECT_EQ(terminal_text("src/a.ts"), "src/a.ts");
  EXPECT_EQ(terminal_text("evil\x1b[2Jname.ts"), "evil\\x1b[2Jname.ts");
  EXPECT_EQ(terminal_text("a\nb\tc\x7f"), "a\\x0ab\\x09c\\x7f");
  EXPECT_EQ(terminal_text("csi\xc2\x9b""31m"), "csi\\u{009b}31m");
  EXPECT_EQ(terminal_text("日本\xc2\xa0x"), "日本\xc2\xa0x");  // no-break space is no control
}

TEST(PathText, TerminalLinesKeepLineFeedsOnly) {
  EXPECT_EQ(terminal_lines(""), "");
  EXPECT_EQ(terminal_lines("a\n"), "a\n");
  EXPECT_EQ(terminal_lines("bad \x1b]0;x\x07\n  | line\r\n\x7f"), "bad \\x1b]0;x\\x07\n  | line\\x0d\n\\x7f");
}

TEST(PathText, CanonicalFallsBackToGivenText) {
  EXPECT_EQ(canonical_path_string("/no/such/place/at/all"), "/no/such/place/at/all");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(canonical_path_string("."), std::string(cwd));
}

}  // namespace
}  // namespace gw::core
