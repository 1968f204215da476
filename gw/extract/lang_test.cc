/*
 * Pins down the extension rule and the two mappings built on it, one table or list per function.
 * The numeric values of SurfaceLanguage are checked as well as its names.
 */
#include "gw/extract/lang.h"

#include <gtest/gtest.h>

namespace gw::extract {
namespace {

TEST(LanguageOfPath, ByExtension) {
  struct Case {
    const char* path;
    PathLanguage want;
  };
  // Only the text after the last dot counts, so "a.d.ts" is TypeScript and the dot in
  // "a.ts/README" makes no source. Case matters, as "A.TS" shows. A bare "ts" is its own
  // extension, while "a." and "" have an empty one.
  const Case cases[] = {
      {"a.ts", PathLanguage::TypeScript},   {"src/a.mts", PathLanguage::TypeScript},
      {"a.cts", PathLanguage::TypeScript},  {"a.d.ts", PathLanguage::TypeScript},
      {"a.tsx", PathLanguage::Tsx},         {"a.js", PathLanguage::Tsx},
      {"a.jsx", PathLanguage::Tsx},         {"a.mjs", PathLanguage::Tsx},
      {"a.cjs", PathLanguage::Tsx},         {"src/lib.rs", PathLanguage::Rust},
      {"a.py", PathLanguage::Python},       {"a.pyi", PathLanguage::Python},
      {"A.TS", PathLanguage::None},         {"a.Py", PathLanguage::None},
      {"a.json", PathLanguage::None},       {"Makefile", PathLanguage::None},
      {"ts", PathLanguage::TypeScript},     {"a.ts/README", PathLanguage::None},
      {"a.", PathLanguage::None},           {"", PathLanguage::None},
  };
  for (const Case& c : cases) EXPECT_EQ(language_of_path(c.path), c.want) << c.path;
}

// Three of the five path languages share Script, so the facts language alone cannot tell a script
// from a file that is no source.
TEST(FactsLanguage, FromPathLanguage) {
  EXPECT_EQ(facts_language(PathLanguage::TypeScript), FactsLanguage::Script);
  EXPECT_EQ(facts_language(PathLanguage::Tsx), FactsLanguage::Script);
  EXPECT_EQ(facts_language(PathLanguage::Rust), FactsLanguage::Rust);
  EXPECT_EQ(facts_language(PathLanguage::Python), FactsLanguage::Python);
  EXPECT_EQ(facts_language(PathLanguage::None), FactsLanguage::Script);
}

TEST(SurfaceLanguage, ItsOwnNumbering) {
  struct Case {
    const char* path;
    SurfaceLanguage want;
    // Written as a plain number so that reordering the enum fails the test, which comparing names
    // alone would not notice.
    uint8_t value;
  };
  const Case cases[] = {
      {"a.py", SurfaceLanguage::Python, 0},      {"a.pyi", SurfaceLanguage::Python, 0},
      {"a.ts", SurfaceLanguage::TypeScript, 1},  {"a.d.ts", SurfaceLanguage::TypeScript, 1},
      {"ts", SurfaceLanguage::TypeScript, 1},    {"a.mts", SurfaceLanguage::TypeScript, 1},
      {"a.js", SurfaceLanguage::Tsx, 2},         {"a.tsx", SurfaceLanguage::Tsx, 2},
      {"a.cjs", SurfaceLanguage::Tsx, 2},        {"src/lib.rs", SurfaceLanguage::Rust, 3},
      {"A.TS", SurfaceLanguage::None, 255},      {"a.md", SurfaceLanguage::None, 255},
      {"dir.rs/README", SurfaceLanguage::None, 255},
  };
  // Checks name and number separately: if only the second fails, the mapping still holds and the
  // numbering has moved.
  for (const Case& c : cases) {
    EXPECT_EQ(surface_language(c.path), c.want) << c.path;
    EXPECT_EQ(static_cast<uint8_t>(surface_language(c.path)), c.value) << c.path;
  }
}

}  // namespace
}  // namespace gw::extract
