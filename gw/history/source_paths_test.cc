/*
 * Runs tables of paths through both filters, including the cases where the two disagree.
 */
#include "gw/history/source_paths.h"

#include <gtest/gtest.h>

#include <vector>

namespace gw::history {
namespace {

TEST(SourcePaths, IsSourcePathTakesTheTextAfterTheLastDot) {
  struct Case {
    const char* path;
    bool source;
  };
  // Matching is case-sensitive, and a trailing dot leaves an empty extension, which is not in the
  // list.
  const Case cases[] = {
      {"x.d.ts", true},         {"lib.rs", true},   {"src/app.tsx", true}, {"a/b/c.pyi", true},
      {"A.TS", false},          {"Makefile", false}, {"src.rs/README", false},
      {"py", true},  // no '.', so the whole path is its extension
      {"README.md", false},     {"x.", false},      {"feature/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_source_path(c.path), c.source) << c.path;
}

TEST(SourcePaths, WalkFilterDropsDeclarationsAndDotlessPaths) {
  auto ext = source_extensions();
  struct Case {
    const char* path;
    bool counted;
  };
  // "py" and "src/types.d.ts" fail here although is_source_path accepts such paths. Only the exact
  // ending ".d.ts" is dropped: "types.d.tsx" counts as "tsx", and "x.D.TS" fails for its case.
  const Case cases[] = {
      {"src/types.d.ts", false}, {"Makefile", false},   {"py", false},        {"src/lib.rs", true},
      {"app/main.py", true},     {"SRC/A.TS", false},   {"src", false},       {"src/lib", false},
      {"widgets.ts", true},      {"a.b/README", false}, {"x.D.TS", false},    {"types.d.tsx", true},
  };
  for (const Case& c : cases) EXPECT_EQ(walk_counts_path(c.path, ext), c.counted) << c.path;

  // An empty list turns the filter off, even for paths rejected above.
  std::vector<std::string> none;
  for (const char* p : {"Makefile", "src/types.d.ts", "py", "src"}) EXPECT_TRUE(walk_counts_path(p, none)) << p;
}

}  // namespace
}  // namespace gw::history
