/*
 * Feeds hand-made commits and tallies to the path statistics and checks exact numbers, mostly at
 * the edges: the path limit, the 14-day gap, odd and even medians, and ties in the sort. Most
 * tests go through `path_summaries`; the median test calls `summarize_path` directly to control
 * the tally.
 */
#include "gw/history/path_summary.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace gw::history {
namespace {

CommitTouch touch(std::vector<std::string> paths, int64_t time, bool revert = false) {
  CommitTouch c;
  c.paths = std::move(paths);
  c.time = time;
  c.revert = revert;
  return c;
}

std::vector<std::string> numbered(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(fmt::format("f{}.ts", 1000 + i));
  return out;
}

// The pointer refers into `list` and lasts only as long as it does; null when the path is absent.
const PathSummary* find(const std::vector<PathSummary>& list, const std::string& path) {
  auto it = std::find_if(list.begin(), list.end(), [&](const PathSummary& s) { return s.path == path; });
  return it == list.end() ? nullptr : &*it;
}

TEST(PathSummaries, WideCommitsAreLeftOutWhole) {
  EXPECT_TRUE(path_summaries({}).empty());

  // One path over the limit and no paths at all: neither commit may leave a trace.
  std::vector<CommitTouch> commits{touch(numbered(51), 10), touch({}, 20)};
  EXPECT_TRUE(path_summaries(commits).empty());

  // Exactly at the limit, so it counts, and each path has 49 others beside it.
  commits.push_back(touch(numbered(50), 30));
  auto list = path_summaries(commits);
  ASSERT_EQ(list.size(), 50u);
  for (const PathSummary& s : list) {
    EXPECT_EQ(s.commits, 1u) << s.path;
    EXPECT_EQ(s.median_width, 49.0);
    EXPECT_EQ(s.last_touched, 30);
  }
}

TEST(PathSummaries, LonePathHasZeroWidthAndNoFollowUp) {
  for (bool revert : {false, true}) {
    auto list = path_summaries(std::vector<CommitTouch>{touch({"a.ts"}, 500, revert)});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].commits, 1u);
    EXPECT_EQ(list[0].cochange_width, 0.0);
    EXPECT_EQ(list[0].median_width, 0.0);
    EXPECT_EQ(list[0].follow_up_rate, 0.0);
    EXPECT_EQ(list[0].revert_rate, revert ? 1.0 : 0.0);
    EXPECT_EQ(list[0].last_touched, 500);
  }
}

TEST(PathSummaries, MedianAndMeanOfWidths) {
  // The widths are unsorted on purpose: 1 and 4 are the middle pair, giving 2.5.
  PathTally even{2, 5, {4, 1}, {0, 0}, 0};
  EXPECT_EQ(summarize_path("a", even).median_width, 2.5);

  // Sorted, the widths are 0, 3, 9 with median 3, while the mean is 12 / 3 = 4.
  PathTally odd{3, 12, {9, 0, 3}, {0, 0, 0}, 1};
  PathSummary s = summarize_path("b", odd);
  EXPECT_EQ(s.median_width, 3.0);
  EXPECT_EQ(s.cochange_width, 4.0);
  EXPECT_DOUBLE_EQ(s.revert_rate, 1.0 / 3.0);
}

TEST(PathSummaries, FollowUpsAreAtMostFourteenDaysApartInTimeOrder) {
  // Walk order is newest first; the pairs are taken over the sorted times.
  std::vector<CommitTouch> commits{touch({"a.ts"}, 2'419'201), touch({"a.ts"}, 0), touch({"a.ts"}, 1'209'600)};
  auto list = path_summaries(commits);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_DOUBLE_EQ(list[0].follow_up_rate, 1.0 / 3.0);
  EXPECT_EQ(list[0].last_touched, 2'419'201);

  // A gap of zero counts, giving one follow-up over two commits.
  auto same_second = path_summaries(std::vector<CommitTouch>{touch({"b.ts"}, 7), touch({"b.ts"}, 7)});
  EXPECT_DOUBLE_EQ(same_second[0].follow_up_rate, 0.5);
}

TEST(PathSummaries, SortedByMedianThenCommitsThenPath) {
  std::vector<CommitTouch> commits;
  // wide.ts: 2 commits of width 3; busy.ts: 40 commits of width 2.
  for (int i = 0; i < 2; ++i) commits.push_back(touch({"wide.ts", "w1.x", "w2.x", "w3.x"}, i));
  // Many more commits, yet these paths must sort below wide.ts because the median is compared
  // first.
  for (int i = 0; i < 40; ++i) commits.push_back(touch({"busy.ts", "p1.x", "p2.x"}, i));
  // Equal medians and counts fall back to byte order of the paths.
  commits.push_back(touch({"b.ts"}, 1));
  commits.push_back(touch({"a.ts"}, 1));
  // Uppercase "B" has a smaller byte value than "a", so B.ts comes first of the three.
  commits.push_back(touch({"B.ts"}, 1));
  auto list = path_summaries(commits);
  std::vector<std::string> order;
  for (const PathSummary& s : list) order.push_back(s.path);
  std::vector<std::string> want{"w1.x", "w2.x", "w3.x", "wide.ts", "busy.ts", "p1.x", "p2.x", "B.ts", "a.ts", "b.ts"};
  EXPECT_EQ(order, want);
  EXPECT_EQ(find(list, "busy.ts")->commits, 40u);
}

}  // namespace
}  // namespace gw::history
