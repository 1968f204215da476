/*
 * Pins the baseline format from both sides: the exact bytes written, and what the parser accepts
 * or reports. Most tests work on strings in memory; the last one goes through a temporary
 * directory to cover saving, reading and a missing file.
 */
#include "gw/spec/baseline.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "gw/extract/test_tree.h"
#include "gw/i18n/catalog.h"

namespace gw::spec {
namespace {

// A separate copy of the header, as the writer's own is local to its source file. A change to
// either text must be made in both, and the sizes checked below adjusted.
const std::string kHeader =
    "# ─────────────────────────────────────────────────────────────\n"
    "# Gantrywell 基準線\n"
    "#\n"
    "# 導入した時点で既にあった課題の一覧です。\n"
    "# これらは「既知」として扱い、通知しません。\n"
    "# ここに無い違反が出たら、それは新しく壊れたものです。\n"
    "#\n"
    "# 行を削除すると、その課題は再び通知の対象に戻ります。\n"
    "# ─────────────────────────────────────────────────────────────\n"
    "\n";

TEST(WriteBaseline, EmptyListExactBytes) {
  // Sizes count UTF-8 bytes, not characters. After the 691 of the header come 38 for the time line
  // and the blank line, 13 for the opening of the list and 2 for its end: 744.
  ASSERT_EQ(kHeader.size(), 691u);
  std::string text = write_baseline({"2026-01-02T03:04:05Z", {}});
  EXPECT_EQ(text, kHeader + "recorded_at = \"2026-01-02T03:04:05Z\"\n\naccepted = [\n]\n");
  EXPECT_EQ(text.size(), 744u);
}

TEST(WriteBaseline, OneLinePerFingerprintTheLastKeepsItsComma) {
  std::string text = write_baseline({"2026-01-02T03:04:05Z", {"layer domain -> app", "cycle a.ts"}});
  EXPECT_TRUE(text.ends_with("accepted = [\n  \"layer domain -> app\",\n  \"cycle a.ts\",\n]\n")) << text;
}

TEST(WriteBaseline, HeaderIsTheSameInEveryLanguage) {
  for (i18n::Language lang : {i18n::Language::En, i18n::Language::Ja, i18n::Language::De}) {
    i18n::ScopedThreadLanguage scoped(lang);
    EXPECT_TRUE(write_baseline({}).starts_with(kHeader));
  }
}

TEST(Baseline, HostileFingerprintsReadBackEqual) {
  // Entries that would break a careless writer: a trailing backslash would escape the closing
  // quote, and a raw newline would end the string. The explicit length 5 keeps the bytes from the
  // NUL onwards, and the repeated and empty entries must survive in their places.
  const Baseline baseline{
      "2026-01-02T03:04:05Z",
      {
          "app/\\[id\\]/page.tsx",
          "say \"hi\"",
          "trailing\\",
          "\\\"",
          "tab\there",
          "line\nbreak\r\n",
          std::string("nul\0x", 5),
          "\x1b[31mred\x7f",
          "layer 日本 -> 도메인",
          "dup",
          "dup",
          "",
      },
  };
  std::string text = write_baseline(baseline);
  EXPECT_NE(text.find("  \"app/\\\\[id\\\\]/page.tsx\",\n"), std::string::npos);
  EXPECT_NE(text.find("  \"say \\\"hi\\\"\",\n"), std::string::npos);
  auto read = parse_baseline_text(text);
  ASSERT_TRUE(read.has_value()) << read.error().detail;
  EXPECT_EQ(*read, baseline);
}

TEST(Baseline, ReadingIsLenientAboutKeysNotTypes) {
  auto only_accepted = parse_baseline_text("accepted = [\"a\"]\nextra = 1\n");
  ASSERT_TRUE(only_accepted.has_value());
  EXPECT_EQ(*only_accepted, (Baseline{"", {"a"}}));

  auto crlf = parse_baseline_text("recorded_at = \"t\"\r\naccepted = [\r\n  \"a\",\r\n]\r\n");
  ASSERT_TRUE(crlf.has_value());
  EXPECT_EQ(*crlf, (Baseline{"t", {"a"}}));

  struct Case {
    std::string text;
    std::string report;
  };
  const Case cases[] = {
      {"accepted = 3\n",
       "TOML parse error at line 1, column 12\n1 | accepted = 3\n  |            ^\n"
       "invalid type: integer `3`, expected a sequence"},
      {"recorded_at = 2026-01-02T03:04:05Z\naccepted = [1]\n",
       "TOML parse error at line 2, column 13\n2 | accepted = [1]\n  |             ^\n"
       "invalid type: integer `1`, expected a string"},
      {"recorded_at = 2026-01-02T03:04:05Z\n",
       "TOML parse error at line 1, column 15\n1 | recorded_at = 2026-01-02T03:04:05Z\n"
       "  |               ^^^^^^^^^^^^^^^^^^^^\ninvalid type: map, expected a string"},
  };
  for (const Case& c : cases) {
    auto read = parse_baseline_text(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().kind, core::ErrorKind::Spec);
    EXPECT_EQ(read.error().detail, c.report);
  }
}

TEST(Baseline, SavedWholeAndReadFromFile) {
  extract::testing::TestTree dir;
  std::filesystem::path file = dir / "baseline.toml";
  const Baseline baseline{"2026-01-02T03:04:05Z", {"a\\b"}};
  ASSERT_TRUE(save_baseline(file, baseline).has_value());
  std::stringstream bytes;
  // Read in binary so that the comparison sees the bytes on disk without newline translation.
  bytes << std::ifstream(file, std::ios::binary).rdbuf();
  EXPECT_EQ(bytes.str(), write_baseline(baseline));
  auto read = read_baseline(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, baseline);
  // Only the file itself: no temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1);

  // A missing file is an Io error, distinct from the Spec error that malformed content gives.
  auto missing = read_baseline(dir / "none.toml");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Io);
}

}  // namespace
}  // namespace gw::spec
