// Tests of region briefs: a region found by name or label, and what each brief holds.
#include "gw/engine/memory/region_brief.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gw::engine {
namespace {

PlanRegion region(std::string name, std::string label) {
  return {.name = std::move(name), .prefixes = {}, .files = 1, .source = "slice", .label = std::move(label)};
}

TEST(FindRegion, ByNameElseByAnUnsharedLabel) {
  // Two slice scopes with a child folder of the same name share the label
  // "auth"; the region "billing" also carries a label that is another's name.
  const std::vector<PlanRegion> regions = {
      region("apps/a/auth", "auth"),
      region("apps/b/auth", "auth"),
      region("billing", "apps/c/pay"),
      region("apps/c/pay", "pay"),
  };
  struct Case {
    std::string asked;
    const char* found;  // the region's name; nullptr for none
  };
  const std::vector<Case> cases = {
      {"apps/a/auth", "apps/a/auth"},
      {"apps/b/auth", "apps/b/auth"},
      {"auth", nullptr},               // shared label
      {"pay", "apps/c/pay"},           // unique label
      {"apps/c/pay", "apps/c/pay"},    // a name wins over another region's label
      {"billing", "billing"},
      {"Billing", nullptr},            // byte for byte
      {"", nullptr},
      {"nothing", nullptr},
  };
  for (const Case& c : cases) {
    const PlanRegion* got = find_region(regions, c.asked);
    if (c.found == nullptr) {
      EXPECT_EQ(got, nullptr) << c.asked;
    } else {
      ASSERT_NE(got, nullptr) << c.asked;
      EXPECT_EQ(got->name, c.found) << c.asked;
    }
  }
  EXPECT_EQ(find_region({}, "auth"), nullptr);
}

PlanRegion module_region(std::string name, std::string prefix, std::string label = "") {
  if (label.empty()) label = name;
  return {.name = std::move(name), .prefixes = {std::move(prefix)}, .files = 1, .source = "module", .label = std::move(label)};
}

/// A feature-sliced tree: an outer app layer, sliced features, an inner
/// shared layer; a sibling folder of shared and a docs module lie in no layer.
struct BriefFixture {
  core::Interner files;
  spec::Spec spec;
  Plan plan;

  BriefFixture() {
    for (const char* path : {"src/app/main.ts", "src/features/auth/index.ts", "src/features/auth/public.ts",
                             "src/features/cart/public.ts", "src/features/pay/pay.ts", "src/shared/ui.ts",
                             "src/shared-ui/button.ts", "docs/tool.ts"}) {
      files.intern(path);
    }
    spec.layers = {
        {.name = "everything", .paths = {"**", "**/*.ts"}},  // never a region's layer
        {.name = "app", .paths = {"src/app/**"}},
        {.name = "features", .paths = {"src/features"}},  // the folder itself holds as "/**" does
        {.name = "shared", .paths = {"src/shared/**"}},
    };
    spec.modules = {
        {.name = "features", .paths = {"src/features/**"}, .responsibility = "Features"},
        {.name = "app", .paths = {"src/app/**"}, .responsibility = "Starts the program",
         .public_ = {"src/app/main.ts", "src/app/main.ts"}},
        {.name = "shared", .paths = {"src/shared/"}, .responsibility = "Shared helpers"},
    };
    spec.rules = {
        spec::SliceEntry{.scope = "src/features/**", .entry = {"index.ts", "public.ts"}},
        spec::SliceEntry{.scope = "src/features/*", .entry = {"public.ts"}},    // "src/features/*/" leads no prefix
        spec::SliceEntry{.scope = "src/features/**/", .entry = {"public.ts"}},  // keeps its "**"
    };
    plan.available = true;
    plan.regions = {
        module_region("app", "src/app/"),
        module_region("docs", "docs/", "ui"),
        module_region("shared", "src/shared/"),
        module_region("shared-ui", "src/shared-ui/", "ui"),
        module_region("src/features/auth", "src/features/auth/", "auth"),
        module_region("src/features/cart", "src/features/cart/", "cart"),
        module_region("src/features/pay", "src/features/pay/", "pay"),
    };
    plan.waves = {{"shared"}, {"src/features/auth", "src/features/cart", "src/features/pay"}, {"app"}};
    // Not in byte order, to show that a region of no layer keeps this order.
    plan.depends = {{"shared-ui", {"shared", "app", "gone"}}};
  }
};

TEST(RegionBrief, Table) {
  BriefFixture f;
  const MayUse shared{.label = "shared", .entries = {}};
  const MayUse auth{.label = "auth", .entries = {"src/features/auth/index.ts"}};  // index.ts ahead of public.ts
  const MayUse cart{.label = "cart", .entries = {"src/features/cart/public.ts"}};  // no index.ts: public.ts
  const MayUse pay{.label = "pay", .entries = {}};                                 // neither
  const MayUse app{.label = "app", .entries = {"src/app/main.ts", "src/app/main.ts"}};
  struct Case {
    std::string asked;
    std::optional<RegionBrief> brief;
  };
  const std::vector<Case> cases = {
      {"app",
       RegionBrief{.ticket = 9, .name = "app", .label = "app", .prefixes = {"src/app/"},
                   .responsibility = "Starts the program", .entries = {"src/app/main.ts", "src/app/main.ts"},
                   .may_use = {shared, auth, cart, pay}, .parallel = 1, .position = 0}},
      // By its unique label; a slice deeper inside a module's folder takes no
      // responsibility from it; its own layer's neighbours are not listed.
      {"auth",
       RegionBrief{.ticket = 9, .name = "src/features/auth", .label = "auth", .prefixes = {"src/features/auth/"},
                   .entries = {"src/features/auth/index.ts"}, .may_use = {shared}, .parallel = 3, .position = 0}},
      {"src/features/cart",
       RegionBrief{.ticket = 9, .name = "src/features/cart", .label = "cart", .prefixes = {"src/features/cart/"},
                   .entries = {"src/features/cart/public.ts"}, .may_use = {shared}, .parallel = 3, .position = 1}},
      {"shared",
       RegionBrief{.ticket = 9, .name = "shared", .label = "shared", .prefixes = {"src/shared/"},
                   .responsibility = "Shared helpers", .parallel = 1, .position = 0}},
      // No layer holds src/shared-ui/: the plan's depends order, unknown names skipped.
      {"shared-ui",
       RegionBrief{.ticket = 9, .name = "shared-ui", .label = "ui", .prefixes = {"src/shared-ui/"},
                   .may_use = {shared, app}, .parallel = 1, .position = 0}},
      {"docs", RegionBrief{.ticket = 9, .name = "docs", .label = "ui", .prefixes = {"docs/"}}},
      {"ui", std::nullopt},  // a shared label
      {"nothing", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(region_brief(f.files, f.spec, f.plan, c.asked, 9), c.brief) << c.asked;

  std::optional<RegionBrief> untitled = region_brief(f.files, f.spec, f.plan, "pay");
  ASSERT_TRUE(untitled);
  EXPECT_EQ(untitled->ticket, std::nullopt);
  EXPECT_EQ(untitled->position, 2);
  EXPECT_EQ(region_brief(f.files, f.spec, Plan{}, "app"), std::nullopt);
}

}  // namespace
}  // namespace gw::engine
