/*
 * Tests the change costs from two sides: synthetic walks probe the minimum counts, and a real
 * repository shows how paths are keyed for a project below the top. The synthetic walks skip git
 * entirely, so the number of commits can be set exactly at the limits.
 */
#include "gw/history/change_cost.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/history/test_repo.h"

namespace gw::history {
namespace {

using testing::TempDir;
using testing::TestRepo;

HistoryWalk walk_touching(const std::string& path, size_t touching, size_t walked) {
  HistoryWalk walk;
  for (size_t i = 0; i < walked; ++i) {
    CommitTouch c;
    // The commits lie much further apart than the 14-day window, so none follows up another and
    // follow_up stays 0.
    c.time = static_cast<int64_t>(i) * 100'000'000;
    // A touching commit changes two paths, which gives "a.ts" a width of 1. The others only raise
    // the walked count.
    c.paths = i < touching ? std::vector<std::string>{path, "other.ts"} : std::vector<std::string>{"filler.ts"};
    walk.commits.push_back(std::move(c));
  }
  return walk;
}

TEST(ChangeCosts, CountOnlyWithEnoughHistory) {
  struct Case {
    size_t touching;
    size_t walked;
    bool counts;
  };
  // The cases sit on both sides of each limit: 29 and 30 commits walked, 4 and 5 touching the
  // path.
  const Case cases[] = {{5, 29, false}, {5, 30, true}, {4, 30, false}, {40, 40, true}};
  for (const Case& c : cases) {
    ChangeCosts costs = change_costs_from_walk(walk_touching("a.ts", c.touching, c.walked), std::nullopt);
    EXPECT_EQ(costs.walked, c.walked);
    ASSERT_TRUE(costs.paths.contains("a.ts"));  // every path is kept; the rule applies on reading
    EXPECT_EQ(costs.paths.find("a.ts")->second.commits, c.touching);
    EXPECT_EQ(costs.counted_width("a.ts").has_value(), c.counts) << c.touching << "/" << c.walked;
    if (c.counts) {
      EXPECT_EQ(*costs.counted_width("a.ts"), 1.0);
    }
  }
  ChangeCosts costs = change_costs_from_walk(walk_touching("a.ts", 5, 30), std::nullopt);
  EXPECT_EQ(costs.counted_width("missing.ts"), std::nullopt);
  EXPECT_DOUBLE_EQ(costs.paths.find("filler.ts")->second.follow_up, 0.0);
}

TEST(ChangeCosts, SubProjectIsKeyedByItsOwnPaths) {
  TestRepo repo;
  for (int i = 0; i < 6; ++i) {
    // New text in each round makes every commit change all three files, so page.ts has a width of
    // 2: util.ts and main.rs.
    repo.write("apps/web/src/page.ts", fmt::format("v{}", i));
    repo.write("apps/web/src/util.ts", fmt::format("v{}", i));
    repo.write("services/api/main.rs", fmt::format("v{}", i));
    repo.commit(fmt::format("change {}", i));
  }
  ChangeCosts web = compute_change_costs(repo.dir() / "apps/web");
  EXPECT_EQ(web.walked, 6u);
  std::vector<std::string> keys;
  for (const auto& [path, cost] : web.paths) keys.push_back(path);
  // The map has no defined order, so the keys are sorted before comparing.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"src/page.ts", "src/util.ts"}));
  // Widths still count every path the commits changed, inside the project or not.
  EXPECT_EQ(web.paths.find("src/page.ts")->second.median_width, 2.0);
  EXPECT_EQ(web.paths.find("src/page.ts")->second.commits, 6u);

  ChangeCosts top = compute_change_costs(repo.dir());
  EXPECT_TRUE(top.paths.contains("apps/web/src/page.ts"));
  EXPECT_TRUE(top.paths.contains("services/api/main.rs"));

  TempDir outside;
  ChangeCosts none = compute_change_costs(outside.dir());
  EXPECT_TRUE(none.paths.empty());
  EXPECT_EQ(none.walked, 0u);
}

}  // namespace
}  // namespace gw::history
