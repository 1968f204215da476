/*
 * Checks that ids count up from zero, that repeats get the old id, and that texts come back byte
 * for byte.
 */
#include "gw/core/interner.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(Interner, DenseIdsAndRoundTrip) {
  Interner in(4);
  EXPECT_EQ(in.intern("b"), 0u);
  EXPECT_EQ(in.intern("a"), 1u);
  EXPECT_EQ(in.intern("b"), 0u);
  EXPECT_EQ(in.length(), 2u);
  EXPECT_EQ(in.text(0), "b");
  EXPECT_EQ(in.text(1), "a");
  EXPECT_EQ(in.get("a"), 1u);
}

// No case folding and no trimming of slashes: a path differing in one byte is another text.
TEST(Interner, ExactBytesOnly) {
  Interner in;
  in.intern("src/App.ts");
  in.intern("src");
  EXPECT_FALSE(in.get("src/app.ts").has_value());
  EXPECT_FALSE(in.get("src/").has_value());
  EXPECT_FALSE(in.get("src/App.ts/").has_value());
}

TEST(Interner, EmptyAndMultibyteTexts) {
  Interner in;
  FileId e = in.intern("");
  FileId j = in.intern("日本/語.ts");
  EXPECT_EQ(in.text(e), "");
  EXPECT_EQ(in.text(j).size(), std::string("日本/語.ts").size());
  EXPECT_EQ(in.text(j), "日本/語.ts");
}

// The last issued id is length() - 1; length() itself is the first that must throw.
TEST(Interner, UnissuedIdIsAFault) {
  Interner in;
  in.intern("x");
  EXPECT_EQ(in.text(static_cast<FileId>(in.length() - 1)), "x");
  EXPECT_THROW(in.text(static_cast<FileId>(in.length())), std::out_of_range);
}

TEST(Interner, TextsStayValidWhileGrowing) {
  // Sized for one text, so 5000 force the storage to grow many times; offsets, unlike pointers,
  // survive the moves.
  Interner in(1);
  for (int i = 0; i < 5000; ++i) in.intern("dir/file" + std::to_string(i) + ".ts");
  for (FileId id = 0; id < 5000; ++id) {
    EXPECT_EQ(in.text(id), "dir/file" + std::to_string(id) + ".ts");
    EXPECT_EQ(in.get(in.text(id)), id);
  }
  size_t seen = 0;
  in.for_each([&](FileId id, std::string_view t) {
    EXPECT_EQ(id, seen++);
    EXPECT_FALSE(t.empty());
  });
  EXPECT_EQ(seen, 5000u);
}

}  // namespace
}  // namespace gw::core
