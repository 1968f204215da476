// Tests of repair and begin: what each wires, what stops begin, what repair could not do.
#include "gw/engine/wiring/project_setup.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/engine/answer/answer.h"
#include "gw/engine/gate/git_hooks.h"
#include "gw/engine/wiring/hook_install.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/engine/testing/fake_home_testing.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

using history::testing::TestRepo;

// Reads a whole file for the assertions. `value()` throws when the file is missing or cannot be
// read, so a file that was never written fails the test instead of comparing as empty text.
std::string read(const std::filesystem::path& p) { return core::read_regular_file(p).value(); }

// A committed repository with three folders under src, one file in each, and one import that
// crosses from app to lib. It comes with a home folder of its own, so connecting the AI tools
// works on that folder and the assertions can count on what is in it.
class ProjectSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("src/app/a.ts", "import { b } from '../lib/b';\nexport const a = b;\n");
    repo_.write("src/lib/b.ts", "export const b = 1;\n");
    repo_.write("src/util/c.ts", "export const c = 1;\n");
    repo_.commit("start");
    // This folder is what makes Cursor show up in `wired`. The empty-folder test below does not
    // make it and gets an empty array.
    std::filesystem::create_directories(fake_.home() / ".cursor");
  }
  const std::filesystem::path& root() const { return repo_.dir(); }
  TestRepo repo_;
  testing::FakeHome fake_;
};

TEST_F(ProjectSetup, BeginRaisesApprovesAndWiresEverything) {
  core::Envelope answer = answer_op(root(), ops::Begin{});
  ASSERT_TRUE(answer.ok) << answer.error.value_or("");
  const nlohmann::json& data = *answer.data;
  EXPECT_EQ(data["existed"], false);
  EXPECT_EQ(data["modules"], 3);
  EXPECT_EQ(data["spec"], core::path_to_string(root() / ".gantrywell/spec.toml"));
  EXPECT_EQ(data["hook"], core::path_to_string(root() / ".git/hooks/pre-commit"));
  EXPECT_EQ(data["gate"], true);
  ASSERT_EQ(data["wired"].size(), 1u);
  EXPECT_EQ(data["wired"][0]["agent"], "Cursor");
  EXPECT_EQ(data["wired"][0]["outcome"], "added");
  std::vector<std::string> keys;
  for (const auto& [k, v] : data.items()) keys.push_back(k);
  // `items()` walks an object in ascending key order, so the expected list is sorted too.
  // Comparing the whole list makes the test fail when a key is added, dropped or renamed, which
  // checks of single keys would not notice.
  EXPECT_EQ(keys, (std::vector<std::string>{"existed", "gate", "hook", "modules", "spec", "wired"}));
  EXPECT_TRUE(std::filesystem::exists(root() / ".gantrywell/spec.lock"));
  EXPECT_TRUE(std::filesystem::exists(root() / ".gantrywell/.gitignore"));
  EXPECT_NE(read(root() / ".claude/settings.json").find("pulse --hook claude"), std::string::npos);
  EXPECT_NE(read(root() / ".cursor/mcp.json").find("\"gantrywell\""), std::string::npos);

  // Again, over the spec now there: approved unchanged, nothing left to wire.
  std::string spec = read(root() / ".gantrywell/spec.toml");
  core::Envelope again = answer_op(root(), ops::Begin{});
  ASSERT_TRUE(again.ok) << again.error.value_or("");
  EXPECT_EQ((*again.data)["existed"], true);
  EXPECT_EQ((*again.data)["modules"], 3);
  // `gate` says whether this run changed the agent settings, not whether the hooks are there. The
  // first begin wrote them, so the second finds nothing to change and answers false.
  EXPECT_EQ((*again.data)["gate"], false);
  EXPECT_EQ((*again.data)["wired"][0]["outcome"], "same");
  EXPECT_EQ(read(root() / ".gantrywell/spec.toml"), spec);
}

// Begin without the fixture's sources or its .cursor folder: a spec is still raised and approved
// and both kinds of hook are installed. `wired` must be an empty array, not null.
TEST(ProjectSetupEmpty, BeginInAnEmptyGitFolder) {
  TestRepo repo;
  testing::FakeHome fake;
  core::Envelope answer = answer_op(repo.dir(), ops::Begin{});
  ASSERT_TRUE(answer.ok) << answer.error.value_or("");
  EXPECT_EQ((*answer.data)["existed"], false);
  EXPECT_EQ((*answer.data)["gate"], true);
  EXPECT_EQ((*answer.data)["wired"], nlohmann::json::array());
  EXPECT_TRUE(std::filesystem::exists(repo.dir() / ".gantrywell/spec.toml"));
  EXPECT_TRUE(std::filesystem::exists(repo.dir() / ".gantrywell/spec.lock"));
  EXPECT_TRUE(std::filesystem::exists(repo.dir() / ".git/hooks/pre-commit"));
  EXPECT_TRUE(std::filesystem::exists(repo.dir() / ".claude/settings.json"));
}

// With both pre-commit and pre-commit.local already taken, `install_git_hook` returns an error
// naming the second file, and `begin_project` hands it on at once.
TEST_F(ProjectSetup, BeginStopsWhenThePreCommitHookCannotBeWritten) {
  repo_.write(".git/hooks/pre-commit", "#!/bin/sh\nhusky\n");
  repo_.write(".git/hooks/pre-commit.local", "#!/bin/sh\nolder\n");
  core::Envelope answer = answer_op(root(), ops::Begin{});
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.error.value_or("").find("pre-commit.local"), std::string::npos) << answer.error.value_or("");
  // What was done before stays.
  EXPECT_TRUE(std::filesystem::exists(root() / ".gantrywell/spec.lock"));
  // The agent hooks are installed last, after the git hook, so a stop there leaves no settings
  // file. The lock checked above exists because approval comes earlier.
  EXPECT_FALSE(std::filesystem::exists(root() / ".claude/settings.json"));
}

// Runs repair on three states of the same repository in turn: no spec, a spec without a baseline,
// and both present. The order matters, since each run relies on what the one before left behind.
TEST_F(ProjectSetup, RepairWiresAndSetsABaselineAsideOnlyWhenThereIsNone) {
  // No spec, no baseline: nothing to set aside, and nothing left undone.
  core::Envelope bare = answer_op(root(), ops::Repair{});
  ASSERT_TRUE(bare.ok);
  EXPECT_EQ((*bare.data)["baseline"], false);
  EXPECT_EQ((*bare.data)["left"], nlohmann::json::array());
  EXPECT_EQ((*bare.data)["gate"], true);
  EXPECT_EQ((*bare.data)["commit_hook"], core::path_to_string(root() / ".git/hooks/pre-commit"));
  EXPECT_EQ((*bare.data)["wired"][0]["outcome"], "added");

  ASSERT_TRUE(answer_op(root(), ops::Init{}).ok);
  // Taking the baseline away leaves a spec alone, the one state in which repair goes on to examine
  // the project and write a baseline.
  std::filesystem::remove(root() / ".gantrywell/baseline.toml");
  std::filesystem::remove(root() / ".gantrywell/gantrywell.db");
  core::Envelope fresh = answer_op(root(), ops::Repair{});
  ASSERT_TRUE(fresh.ok);
  EXPECT_EQ((*fresh.data)["baseline"], true);
  // The bare repair above already wrote the agent hooks, so this run changes nothing there.
  EXPECT_EQ((*fresh.data)["gate"], false);
  EXPECT_TRUE(std::filesystem::exists(root() / ".gantrywell/baseline.toml"));

  // With a baseline present no check runs: the database the analysis would
  // open is never made.
  std::filesystem::remove(root() / ".gantrywell/gantrywell.db");
  core::Envelope kept = answer_op(root(), ops::Repair{});
  ASSERT_TRUE(kept.ok);
  EXPECT_EQ((*kept.data)["baseline"], false);
  EXPECT_FALSE(std::filesystem::exists(root() / ".gantrywell/gantrywell.db"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : kept.data->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"baseline", "commit_hook", "gate", "left", "wired"}));
}

// Unreadable agent settings produce an entry in `left`, while a missing hooks folder produces
// none: `install_git_hook` then gives an empty optional, which repair passes over, leaving
// `commit_hook` null. That is why exactly one entry is expected. The answer as a whole is still
// ok, because repair reports trouble as data.
TEST_F(ProjectSetup, RepairSaysWhatItCouldNotDo) {
  repo_.write(".claude/settings.json", "not json");
  std::filesystem::remove_all(root() / ".git/hooks");
  core::Envelope answer = answer_op(root(), ops::Repair{});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ((*answer.data)["gate"], false);
  EXPECT_EQ((*answer.data)["commit_hook"], nullptr);
  ASSERT_EQ((*answer.data)["left"].size(), 1u);
  EXPECT_NE((*answer.data)["left"][0].get<std::string>().find("could not be read"), std::string::npos);
}

// Where git runs hooks from husky's folder, neither answer says the check is
// in place until the script husky runs holds the line; repair says what to add.
TEST_F(ProjectSetup, AHooksFolderOfAnotherToolIsNotClaimed) {
  // From here git looks for hooks in .husky/_ and no longer in .git/hooks. The file there is a
  // shim; the commands a user edits are in .husky/pre-commit.
  repo_.git({"config", "core.hooksPath", ".husky/_"});
  repo_.write(".husky/_/pre-commit", "#!/usr/bin/env sh\n. \"$(dirname \"$0\")/h\"");
  repo_.write(".husky/pre-commit", "npx lint-staged\n");
  // Built from the running test program's own path, so that it can be found word for word in the
  // message repair gives and later be put into the script.
  const std::string line = commit_check_line(program_path_text(), false);

  core::Envelope repair = answer_op(root(), ops::Repair{});
  ASSERT_TRUE(repair.ok);
  EXPECT_EQ((*repair.data)["commit_hook"], nullptr);
  ASSERT_EQ((*repair.data)["left"].size(), 1u);
  const std::string left = (*repair.data)["left"][0].get<std::string>();
  // The message must name the script to edit, not the shim that git starts, and must hold the full
  // line to add.
  EXPECT_NE(left.find(core::path_to_string(root() / ".husky/pre-commit")), std::string::npos) << left;
  EXPECT_NE(left.find(line), std::string::npos) << left;

  core::Envelope begin = answer_op(root(), ops::Begin{});
  ASSERT_TRUE(begin.ok) << begin.error.value_or("");
  EXPECT_EQ((*begin.data)["hook"], nullptr);
  // Begin succeeds here, yet it must leave the other tool's script byte for byte as it was, put no
  // hook where git would not look, and move no shim aside.
  EXPECT_EQ(read(root() / ".husky/pre-commit"), "npx lint-staged\n");
  EXPECT_FALSE(std::filesystem::exists(root() / ".git/hooks/pre-commit"));
  EXPECT_FALSE(std::filesystem::exists(root() / ".husky/_/pre-commit.local"));

  // The line in husky's script, run by a shim git may not execute yet.
  repo_.write(".husky/pre-commit", "npx lint-staged\n" + line + "\n");
  core::Envelope skipped = answer_op(root(), ops::Repair{});
  ASSERT_TRUE(skipped.ok);
  EXPECT_EQ((*skipped.data)["commit_hook"], nullptr);
  const std::filesystem::path shim = root() / ".husky/_/pre-commit";
  // Git passes over a hook file without execute permission, so the line in the script is not
  // enough. The advice now concerns the shim, and `commit_check_left` takes its skipped branch.
  EXPECT_EQ((*skipped.data)["left"],
            nlohmann::json::array({i18n::message("doctor.commit-fix-skipped",
                                                 {{"path", core::path_to_string(shim)},
                                                  {"command", runnable_command(shim)}})}));

  // `add` keeps the other permission bits and sets only the owner's execute bit, the last thing
  // that kept the check from being in place.
  std::filesystem::permissions(shim, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  core::Envelope wired = answer_op(root(), ops::Repair{});
  ASSERT_TRUE(wired.ok);
  // The path given is that of the script holding the line, not of the shim.
  EXPECT_EQ((*wired.data)["commit_hook"], core::path_to_string(root() / ".husky/pre-commit"));
  EXPECT_EQ((*wired.data)["left"], nlohmann::json::array());
}

// The envelope's blocking and warning counts must equal the `bad` and `warn` numbers in the data,
// and the check of the spec comes first in the list.
TEST_F(ProjectSetup, DoctorAnswerCountsBadAndWarn) {
  core::Envelope answer = answer_op(root(), ops::Doctor{});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.blocking, (*answer.data)["bad"]);
  EXPECT_EQ(answer.warnings, (*answer.data)["warn"]);
  EXPECT_EQ((*answer.data)["checks"][0]["id"], "spec");
}

}  // namespace
}  // namespace gw::engine
