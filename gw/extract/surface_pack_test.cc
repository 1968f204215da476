/*
 * Takes real surfaces from file_surface through pack_surface and unpack_surface and expects them
 * back unchanged, then alters the packed bytes or the item order and expects unpacking to refuse.
 */
#include "gw/extract/surface_pack.h"

#include <gtest/gtest.h>

namespace gw::extract {
namespace {

bool same(const FileSurface& a, const FileSurface& b) {
  return a.items == b.items && a.digest == b.digest && a.has_test_module == b.has_test_module &&
         a.parsed == b.parsed && a.has_syntax_error == b.has_syntax_error;
}

TEST(SurfacePack, RoundTripsRealSurfaces) {
  const std::pair<const char*, const char*> files[] = {
      {"a.ts", "export function f(a: number): number { return a + 1; }\nexport const k = 2;\nclass C { m() {} }\n"},
      {"b.rs", "pub fn g() {}\npub struct S;\n#[cfg(test)]\nmod tests { fn t() {} }\nfn broken( {\n"},
      {"c.py", "def h(x):\n    return x\n"},
      {"d.txt", "no surface language"},
  };
  for (const auto& [path, text] : files) {
    FileSurface s = file_surface(path, text);
    auto back = unpack_surface(pack_surface(s));
    ASSERT_TRUE(back) << path;
    EXPECT_TRUE(same(*back, s)) << path;
  }
  // Makes sure the Rust sample really sets the flag; otherwise the loop above might never have
  // carried a true has_test_module.
  EXPECT_TRUE(file_surface("b.rs", files[1].second).has_test_module);
}

TEST(SurfacePack, StrictReading) {
  FileSurface s = file_surface("a.ts", "export function f() {}\nexport function g() {}\n");
  ASSERT_EQ(s.items.size(), 2u);
  std::string good = pack_surface(s);
  // Runs from the empty string up to one byte short of the whole, so a cut at every position is
  // tried.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(unpack_surface(good.substr(0, n))) << n;
  EXPECT_FALSE(unpack_surface(good + 'x'));
  EXPECT_FALSE(unpack_surface("GWs0" + good.substr(4)));
  // Items out of name order are not a surface file_surface could give.
  std::swap(s.items[0], s.items[1]);
  EXPECT_FALSE(unpack_surface(pack_surface(s)));
  // After the swap g stands first, so copying it gives two equal neighbours, which an order check
  // that allows ties would accept.
  s.items[1] = s.items[0];
  EXPECT_FALSE(unpack_surface(pack_surface(s)));  // one name twice
}

}  // namespace
}  // namespace gw::extract
