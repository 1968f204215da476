// Tests of weighing files by git history: enough commits, the ten widest, nested projects.
#include "gw/engine/check/file_history.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/history/test_repo.h"

namespace gw::engine {
namespace {

using history::testing::TempDir;
using history::testing::TestRepo;
using spec::Severity;
using spec::Violation;

Violation unreachable(std::string path) { return {Severity::Warning, spec::Unreachable{std::move(path)}}; }

class FileHistory : public ::testing::Test {
 protected:
  void SetUp() override { history::testing::isolate_git_config(); }

  // Commits `path` `times` times, each time with `width` other files.
  void touch(const std::string& path, int times, int width) {
    for (int t = 0; t < times; ++t) {
      repo_.write(path, fmt::format("v{}", ++version_));
      for (int o = 0; o < width; ++o) repo_.write(fmt::format("pad/{}.ts", o), fmt::format("v{}", version_));
      repo_.commit(fmt::format("{} {}", path, t));
    }
  }
  std::vector<std::string> paths_of(const std::vector<spec::PlaceWeight>& weights) {
    std::vector<std::string> out;
    for (const auto& w : weights) out.push_back(w.path);
    return out;
  }

  TestRepo repo_;
  int version_ = 0;
};

TEST_F(FileHistory, WeighsTheNamedFilesWithEnoughCommits) {
  touch("src/wide.ts", 3, 4);
  touch("src/tie-few.ts", 3, 1);
  touch("src/tie-b.ts", 4, 1);
  touch("src/tie-a.ts", 4, 1);
  touch("src/alone.ts", 3, 0);
  touch("src/twice.ts", 2, 0);      // two commits: not enough
  touch("src/unnamed.ts", 5, 6);    // no finding names it

  // A file named by three findings is measured once; a finding naming no file adds nothing.
  std::vector<Violation> findings = {
      unreachable("src/alone.ts"),   unreachable("src/twice.ts"),   unreachable("src/wide.ts"),
      unreachable("src/tie-few.ts"), unreachable("src/tie-a.ts"),   unreachable("src/tie-b.ts"),
      unreachable("src/wide.ts"),    unreachable("src/wide.ts"),    unreachable("src/never-committed.ts"),
      {Severity::Blocking, spec::SpecChanged{"x"}},
  };
  auto weights = finding_file_history(repo_.dir(), findings);
  ASSERT_TRUE(weights) << weights.error().detail;
  // Widest first; equal widths: more commits, then path order.
  EXPECT_EQ(paths_of(*weights),
            (std::vector<std::string>{"src/wide.ts", "src/tie-a.ts", "src/tie-b.ts", "src/tie-few.ts", "src/alone.ts"}));
  EXPECT_EQ((*weights)[0], (spec::PlaceWeight{"src/wide.ts", 4.0, 3}));
  EXPECT_EQ((*weights)[1], (spec::PlaceWeight{"src/tie-a.ts", 1.0, 4}));
  EXPECT_EQ((*weights)[4], (spec::PlaceWeight{"src/alone.ts", 0.0, 3}));
}

TEST_F(FileHistory, AtMostTheTenWidest) {
  std::vector<Violation> findings;
  for (int i = 0; i < 12; ++i) {
    std::string path = fmt::format("src/f{:02}.ts", i);
    touch(path, 3, i);
    findings.push_back(unreachable(path));
  }
  auto weights = finding_file_history(repo_.dir(), findings);
  ASSERT_TRUE(weights);
  std::vector<std::string> want;
  for (int i = 11; i >= 2; --i) want.push_back(fmt::format("src/f{:02}.ts", i));
  EXPECT_EQ(paths_of(*weights), want);
}

TEST_F(FileHistory, AProjectInsideTheRepositoryUsesItsOwnPaths) {
  touch("apps/web/src/page.ts", 3, 2);
  std::vector<Violation> findings = {unreachable("src/page.ts")};
  auto weights = finding_file_history(repo_.dir() / "apps/web", findings);
  ASSERT_TRUE(weights);
  EXPECT_EQ(*weights, (std::vector<spec::PlaceWeight>{{"src/page.ts", 2.0, 3}}));
}

TEST_F(FileHistory, NothingToWeigh) {
  touch("src/a.ts", 3, 0);
  // No finding names a file.
  std::vector<Violation> no_paths = {{Severity::Blocking, spec::SpecChanged{"x"}}};
  auto none = finding_file_history(repo_.dir(), no_paths);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Not a git repository: no history, no error.
  TempDir plain;
  std::vector<Violation> named = {unreachable("src/a.ts")};
  auto outside = finding_file_history(plain.dir(), named);
  ASSERT_TRUE(outside);
  EXPECT_TRUE(outside->empty());
}

}  // namespace
}  // namespace gw::engine
