/*
 * Checks that surfaces_of gives the same surfaces as direct parsing in three states of the project
 * database: filled by an earlier call, damaged, and impossible to open. A fixed set of texts goes
 * through both ways and is compared slot by slot. The tests also open the database themselves to
 * count, damage and read back the kept rows.
 */
#include "gw/look/surface_cache.h"

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/extract/surface_pack.h"
#include "gw/store/db.h"

namespace gw::look {
namespace {

using core::testing::TestTree;

bool same(const extract::FileSurface& a, const extract::FileSurface& b) {
  return a.items == b.items && a.digest == b.digest && a.has_test_module == b.has_test_module &&
         a.parsed == b.parsed && a.has_syntax_error == b.has_syntax_error;
}

// Counts rows of any surface version. count(*) yields a row even when nothing matches, so step()
// must report one.
int64_t kept(const std::filesystem::path& root) {
  auto c = store::open_store(root);
  auto n = c->prepare("SELECT count(*) FROM memo WHERE kind LIKE 'surface/%'");
  EXPECT_TRUE(n->step().value());
  return n->integer(0).value();
}

const std::vector<SurfaceText> kTexts = {
    {"a.ts", "export function f(x: number) { return x; }\n"},
    {"b.rs", "pub fn g() {}\n#[cfg(test)]\nmod tests {}\n"},
    // The same text read as another language is another surface.
    {"c.tsx", "export function f(x: number) { return x; }\n"},
    {"d.md", "# not a source file\n"},
};

std::vector<extract::FileSurface> parsed() {
  std::vector<extract::FileSurface> out;
  for (const SurfaceText& t : kTexts) out.push_back(extract::file_surface(t.path, t.content));
  return out;
}

TEST(SurfaceCache, KeptSurfacesReadBackAsParsed) {
  TestTree tree;
  std::vector<extract::FileSurface> want = parsed();
  // Round 0 parses and stores, round 1 reads back. The count stays 4 because the key joins
  // language and content digest: a.ts and c.tsx share only the digest.
  for (int round = 0; round < 2; ++round) {
    std::vector<extract::FileSurface> got = surfaces_of(tree.root(), kTexts);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << round << " " << kTexts[i].path;
    EXPECT_EQ(kept(tree.root()), 4);
  }
}

TEST(SurfaceCache, DamagedOrForeignValuesAreParsedAgain) {
  TestTree tree;
  surfaces_of(tree.root(), kTexts);
  {
    // Even rows are cut to 10 bytes and odd rows become text instead of a blob. The inner scope
    // drops this handle before surfaces_of opens the database.
    auto c = store::open_store(tree.root());
    ASSERT_TRUE(c->exec("UPDATE memo SET value = substr(value, 1, 10) WHERE rowid % 2 = 0"));
    ASSERT_TRUE(c->exec("UPDATE memo SET value = 'text, not a blob' WHERE rowid % 2 = 1"));
  }
  std::vector<extract::FileSurface> want = parsed();
  std::vector<extract::FileSurface> got = surfaces_of(tree.root(), kTexts);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << kTexts[i].path;
  // The parsed surfaces took the place of the damaged values.
  auto c = store::open_store(tree.root());
  auto st = c->prepare("SELECT value FROM memo WHERE kind LIKE 'surface/%'");
  int whole = 0;
  while (st->step().value()) whole += extract::unpack_surface(st->blob_view(0).value_or("")).has_value();
  EXPECT_EQ(whole, 4);
}

TEST(SurfaceCache, WithoutADatabaseEverythingIsParsed) {
  TestTree tree;
  // A plain file takes the name of the folder the database needs.
  tree.write(".gantrywell", "a file where the folder should be");
  std::vector<extract::FileSurface> want = parsed();
  std::vector<extract::FileSurface> got = surfaces_of(tree.root(), kTexts);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << kTexts[i].path;
  // An empty list returns before the database is opened.
  EXPECT_TRUE(surfaces_of(tree.root(), {}).empty());
}

}  // namespace
}  // namespace gw::look
