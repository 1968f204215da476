#include "gw/core/process.h"

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::core {
namespace {

TEST(RunProgram, ArgumentsReachTheProgramAsWrittenWithoutAShell) {
  // Shell syntax in an argument is text: no substitution, no second command.
  Result<ProgramRun> run = run_program("printf", {"%s|%s", "$(echo no); echo no", "a b"});
  ASSERT_TRUE(run) << run.error().detail_text();
  EXPECT_EQ(run->out, "$(echo no); echo no|a b");
  EXPECT_EQ(run->err, "");
  EXPECT_TRUE(WIFEXITED(run->status));
  EXPECT_EQ(WEXITSTATUS(run->status), 0);
}

TEST(RunProgram, CollectsBothStreamsEvenWhenOneFillsItsPipe) {
  // More than a pipe holds on standard error before anything on standard
  // output: a reader that waits on one stream alone would hang here.
  Result<ProgramRun> run =
      run_program("sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; printf out; exit 3"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err.size(), 300000u);
  EXPECT_EQ(WEXITSTATUS(run->status), 3);
}

TEST(RunProgram, StandardInputIsEmpty) {
  Result<ProgramRun> run = run_program("cat", {});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "");
}

TEST(RunProgram, GivenInputAndWorkingFolder) {
  testing::TestTree tree;
  // More input than a pipe holds, to a program that answers as it reads.
  std::string input(300000, 'x');
  Result<ProgramRun> run = run_program("sh", {"-c", "pwd; wc -c"}, ProgramOptions{tree.root(), input});
  ASSERT_TRUE(run) << run.error().detail_text();
  EXPECT_EQ(run->out, std::filesystem::canonical(tree.root()).string() + "\n300000\n");
  // A working folder that cannot be entered: the program does not start.
  EXPECT_FALSE(run_program("true", {}, ProgramOptions{tree.root() / "missing", std::nullopt}));
}

TEST(RunProgram, AProgramNotFoundIsTheError) {
  Result<ProgramRun> run = run_program("gw-no-such-program-here", {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, ErrorKind::Io);
  EXPECT_EQ(run.error().os_code, ENOENT);
}

TEST(StartProgram, StartsWithoutWaitingAndANameNotFoundIsTheError) {
  testing::TestTree tree;
  std::filesystem::path mark = tree.root() / "mark";
  ASSERT_TRUE(start_program("sh", {"-c", "printf done > \"$0\"", mark.string()}));
  for (int i = 0; i < 200 && !std::filesystem::exists(mark); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(mark));
  EXPECT_FALSE(start_program("gw-no-such-program-here", {"x"}));
}

}  // namespace
}  // namespace gw::core
