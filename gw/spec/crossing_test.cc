#include "gw/spec/crossing.h"

#include <gtest/gtest.h>

namespace gw::spec {
namespace {

// Sets just the two parts of the spec that classify_crossing reads; the rest keeps its defaults.
Spec spec_with(std::vector<Module> modules, bool forbid_unspecified) {
  Spec spec;
  spec.modules = std::move(modules);
  spec.policy.forbid_unspecified_files = forbid_unspecified;
  return spec;
}

TEST(Crossing, DistributionChannels) {
  const Spec strict = spec_with({{"web", {"web/**"}, "", {}}}, true);
  struct Case {
    std::string_view path;
    std::string_view what;  // empty: no channel
  };
  // web/package.json lies inside the claimed module and must still be reported. The backslash form
  // of the same path has to give the same channel.
  const Case cases[] = {
      {"web/package.json", "npm"},
      {"web\\package.json", "npm"},
      {"pyproject.toml", "PyPI"},
      {"tools/setup.py", "PyPI"},
      {"PKGBUILD", "Arch"},
      {"snap/snapcraft.yaml", "Snap"},
      {"Dockerfile", "Docker"},
      {"action.yml", "GitHub Action"},
      {".github/x/action.yaml", "GitHub Action"},
      {"skills/x/SKILL.md", "Agent Skill"},
      {"ext/manifest.json", "browser extension"},
      {"setup/install.nsi", "NSIS installer"},
      {".nsi", "NSIS installer"},
      {"setup/product.wxs", "MSI installer"},
      {"Formula/x.rb", "Homebrew"},
      {"homebrew/Formula/x.rb", "Homebrew"},
  };
  for (const Case& c : cases) {
    auto got = classify_crossing(strict, c.path, false);
    // Stops the test here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(got) << c.path;
    EXPECT_EQ(got->kind, CrossingKind::Surface) << c.path;
    EXPECT_EQ(got->what, c.what) << c.path;
    std::string normal(c.path);
    std::replace(normal.begin(), normal.end(), '\\', '/');
    // The reported path is the normalised one, so web\package.json is expected back as
    // web/package.json.
    EXPECT_EQ(got->path, normal);
  }
  // Near misses are no channel: in a spec that claims web/** only the
  // claimed ones give no answer at all.
  for (std::string_view path : {"web/Package.json", "web/dockerfile", "web/Dockerfile.dev", "web/lib/x.rb",
                                "web/formula/x.rb", "web/installer.NSI"}) {
    EXPECT_FALSE(classify_crossing(strict, path, false)) << path;
  }
}

// Both paths would be crossings if they were new, one as a channel file and one as an unclaimed
// place, so only the exists flag can explain the empty result.
TEST(Crossing, ExistingFilesAreNeverJudged) {
  const Spec strict = spec_with({{"web", {"web/**"}, "", {}}}, true);
  EXPECT_FALSE(classify_crossing(strict, "package.json", true));
  EXPECT_FALSE(classify_crossing(strict, "elsewhere/a.ts", true));
}

TEST(Crossing, UnclaimedPlaces) {
  const Spec strict = spec_with({{"bad", {"[oops"}, "", {}}, {"web", {"web/**"}, "", {}}}, true);
  auto got = classify_crossing(strict, "src\\a.ts", false);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Crossing{CrossingKind::Unspecified, "src/a.ts", ""}));
  EXPECT_FALSE(classify_crossing(strict, "web/a.ts", false));
  // A module with a bad glob claims nothing, and makes no error.
  EXPECT_TRUE(classify_crossing(strict, "[oops", false));
  // The same unclaimed path gives no crossing when the policy allows unspecified files, nor, in
  // the next check, when the spec has no modules at all.
  EXPECT_FALSE(classify_crossing(spec_with({{"web", {"web/**"}, "", {}}}, false), "src/a.ts", false));
  EXPECT_FALSE(classify_crossing(spec_with({}, true), "src/a.ts", false));
  // A channel file takes precedence over the module test.
  auto docker = classify_crossing(strict, "Dockerfile", false);
  ASSERT_TRUE(docker);
  EXPECT_EQ(docker->kind, CrossingKind::Surface);
}

}  // namespace
}  // namespace gw::spec
