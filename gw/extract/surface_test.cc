/*
 * Runs short sources through file_surface and normalized_tokens and checks the resulting items,
 * ranges, flags, digests and tokens. The lookup and sorting tests build SurfaceItem records by
 * hand instead, so they depend on no grammar.
 */
#include "gw/extract/surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gw/extract/surface_testing.h"

namespace gw::extract {
namespace {

TEST(FileSurface, NothingParsedGivesTheEmptySurface) {
  struct Case {
    const char* path;
    std::string content;
  };
  // The first two texts would be valid code under another path, so the path alone has to rule them
  // out; the upper-case extension shows that the match is case-sensitive. The third has a usable
  // path and fails on its bytes.
  const Case cases[] = {
      {"A.TS", "export function f() {}"},
      {"notes.md", "def f(): pass"},
      {"a.py", std::string("def f():\n    return '\xff'\n")},  // not UTF-8
  };
  for (const Case& c : cases) {
    FileSurface s = file_surface(c.path, c.content);
    EXPECT_TRUE(s.items.empty()) << c.path;
    EXPECT_EQ(s.digest, core::Digest{}) << c.path;
    EXPECT_FALSE(s.parsed || s.has_syntax_error || s.has_test_module) << c.path;
    // No value means nothing was parsed. A parsed file without tokens gives an empty vector
    // instead, as the last test shows for an empty Rust file.
    EXPECT_FALSE(normalized_tokens(c.path, c.content).has_value()) << c.path;
  }
}

TEST(FileSurface, PathsOnlyChooseTheGrammar) {
  EXPECT_EQ(file_surface("ts", "export const x = 1;").items.size(), 1u);
  EXPECT_EQ(file_surface("types/a.d.ts", "export declare function f(): void;\nexport interface I {}")
                .items.size(),
            1u);
}

TEST(FileSurface, StreamsOfEmptyAndCommentOnlyFiles) {
  // An empty file's root is itself a leaf; comments leave nothing.
  const char* empty_paths[] = {"a.py", "a.ts", "a.tsx", "a.rs"};
  for (const char* path : empty_paths) {
    FileSurface s = file_surface(path, "");
    EXPECT_TRUE(s.parsed) << path;
    EXPECT_TRUE(s.items.empty()) << path;
    // The childless root is written as one token: its empty text and then the separator, so the
    // hashed stream is the single byte 0x01.
    EXPECT_EQ(s.digest, core::blake3("\x01")) << path;
  }
  // Here the root has comment children, so it is not a leaf and writes nothing itself; each
  // comment is left out, and the stream has no bytes at all, not even a separator.
  EXPECT_EQ(file_surface("a.py", "# one\n# two\n").digest, core::blake3(""));
  EXPECT_EQ(file_surface("a.ts", "// one\n/* two */\n").digest, core::blake3(""));
  EXPECT_EQ(file_surface("a.rs", "// one\n/// doc\n/* two */\n").digest, core::blake3(""));
}

TEST(FileSurface, RangesAndFlags) {
  FileSurface s = file_surface("a.ts", "// head\nexport function f(a) {\n  return a;\n}\n");
  ASSERT_EQ(s.items.size(), 1u);
  const SurfaceItem& f = s.items[0];
  // The comment line takes 8 bytes and "export " 7, so the function starts at 8 + 7 = 15. The end
  // is exclusive: the closing brace is byte 43.
  EXPECT_EQ(f.start_byte, 15u);  // the declaration, not the export statement
  EXPECT_EQ(f.end_byte, 44u);
  EXPECT_EQ(f.start_line, 2u);
  EXPECT_EQ(f.end_line, 4u);
  EXPECT_TRUE(f.reliable);
  EXPECT_FALSE(s.has_syntax_error);

  // The stray operator lies inside f, so the file as a whole is flagged, but only the item that
  // contains the error loses its reliable mark.
  FileSurface broken = file_surface("a.ts", "export function f(a) { return a +; }\nexport const ok = 1;\n");
  EXPECT_TRUE(broken.parsed);
  EXPECT_TRUE(broken.has_syntax_error);
  const SurfaceItem* bad = find_surface_item(broken.items, "f");
  const SurfaceItem* good = find_surface_item(broken.items, "ok");
  ASSERT_TRUE(bad != nullptr && good != nullptr);
  EXPECT_FALSE(bad->reliable);
  EXPECT_TRUE(good->reliable);
}

TEST(FileSurface, ItemWithoutBodyHasZeroBodyDigest) {
  // Neither item has a body; the braces around the macro's rules do not count as one.
  FileSurface s = file_surface("a.rs", "pub type Id = u64;\nmacro_rules! m { () => {} }\n");
  ASSERT_EQ(s.items.size(), 2u);
  for (const SurfaceItem& i : s.items) EXPECT_EQ(i.body_digest, core::Digest{}) << i.name;
}

TEST(FindSurfaceItem, FirstExactMatch) {
  std::vector<SurfaceItem> items(3);
  items[0].name = "a";
  items[1].name = "b";
  items[1].start_line = 1;
  items[2].name = "b";
  items[2].start_line = 2;
  // Comparing addresses rather than names tells which of the two items called b was returned.
  EXPECT_EQ(find_surface_item(items, "b"), &items[1]);
  EXPECT_EQ(find_surface_item(items, "B"), nullptr);
  EXPECT_EQ(find_surface_item(items, ""), nullptr);
  EXPECT_EQ(find_surface_item({}, "a"), nullptr);
}

TEST(SortItemsByName, StableByteOrderShortAndLong) {
  // Byte order: upper case before lower case, a proper prefix first, bytes
  // above 0x7f after ASCII.
  const std::vector<std::string> names = {"b", "\xc3\xa9", "a", "B", "ab", "a", "_"};
  const std::vector<std::string> sorted = {"B", "_", "a", "a", "ab", "b", "\xc3\xa9"};
  for (size_t copies : {1, 4}) {  // 7 records by insertion, 28 by merge sort
    std::vector<SurfaceItem> items;
    for (size_t c = 0; c < copies; ++c) {
      for (size_t i = 0; i < names.size(); ++i) {
        SurfaceItem item;
        item.name = names[i];
        // Numbers the records in input order, so stability can be checked after sorting: with 7
        // names, the second copy of "B" gets 1 * 7 + 3 = 10.
        item.start_byte = static_cast<uint32_t>(c * names.size() + i);
        items.push_back(item);
      }
    }
    sort_items_by_name(items);
    for (size_t i = 0; i < items.size(); ++i) {
      // Each entry of the expected list fills `copies` neighbouring places. With 4 copies, place 9
      // maps to 9 / 4 = 2, which is "a"; since "a" is listed twice, it fills places 8 to 15.
      EXPECT_EQ(items[i].name, sorted[i / copies]) << copies << " copies, at " << i;
      if (i > 0 && items[i].name == items[i - 1].name) {
        EXPECT_LT(items[i - 1].start_byte, items[i].start_byte) << "stable, at " << i;
      }
    }
  }
}

TEST(NormalizedTokens, LeavesWithoutCommentsOrDocstrings) {
  auto tokens = normalized_tokens("a.py", "def f(x):\n    \"\"\"Doc.\"\"\"\n    return x  # done\n");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(*tokens, (std::vector<std::string>{"def", "f", "(", "x", ")", ":", "return", "x"}));

  tokens = normalized_tokens("a.ts", "'use strict';\nlet s = `a ${b}`;\n");
  ASSERT_TRUE(tokens.has_value());
  // The directive goes together with its own semicolon, so only the last one remains. The space in
  // "a " stays because it belongs to the template's text, not to the gap between tokens.
  EXPECT_EQ(*tokens, (std::vector<std::string>{"let", "s", "=", "`", "a ", "${", "b", "}", "`", ";"}));

  // An empty file's single empty token is dropped.
  tokens = normalized_tokens("a.rs", "");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_TRUE(tokens->empty());
}

}  // namespace
}  // namespace gw::extract
