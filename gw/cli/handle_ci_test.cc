/*
 * Runs the ci command through run() and checks the exit status, the printed text and the files
 * left on disk. The CiInit tests share a scratch folder and a project path that is not created for
 * them, so each test makes just the folders its case needs. The CiReportForms tests build tiny
 * projects and compare the plain, --github and --json answers. Most texts are compared in full, so
 * a change of wording in the catalog shows up here too.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/cli/ci_workflow.h"
#include "gw/cli/run_for_test.h"
#include "gw/core/fs.h"
#include "gw/core/test_command.h"
#include "gw/history/test_repo.h"

namespace gw::cli {
namespace {

namespace fs = std::filesystem;

// A failed read becomes a text that no expected content equals, so the comparison fails with a
// readable value.
std::string read(const fs::path& p) { return core::read_regular_file(p).value_or("<missing>"); }

// Takes only lines closed by a newline: "a\nb\n" gives a and b, while "a\nb" gives just a. Empty
// text gives an empty list, so check the size before indexing where output may be missing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

class CiInit : public ::testing::Test {
 protected:
  // Must stay first: members are initialized in the order declared, and the two paths below are
  // built from this folder.
  history::testing::TempDir scratch_;
  fs::path project_ = scratch_.dir() / "proj";
  fs::path file_ = project_ / ".github" / "workflows" / "gantrywell.yml";
};

TEST_F(CiInit, WritesTheWorkflowOnceAndNeverOverwrites) {
  // The project folder need not exist yet: it is made with the workflow's folders.
  RunResult first = run({"ci", project_.string(), "--init", "github", "--json"});
  EXPECT_EQ(first.status, 0) << first.err;
  // The answer is plain text despite --json, because handle() takes the init branch before it
  // looks at o.json.
  EXPECT_EQ(first.out, "Written: " + file_.string() +
                           "\nOnly the binary-fetch line needs editing, to point at wherever your team keeps it.\n");
  const std::string written = read(file_);
  EXPECT_EQ(written, ci_workflow_text());
  std::vector<std::string> lines = lines_of(written);
  // Stops the test here on a mismatch, since indexes 10 and 18 are read next.
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[10], "          # Seeing the governance diff needs the full history");
  EXPECT_EQ(lines[18],
            "        run: ./tools/gantrywell ci . --base \"origin/${{ github.base_ref || 'main' }}\" --github");
  EXPECT_EQ(written.back(), '\n');

  // A YAML reader sees the job GitHub would run.
  int status = 0;
  // The commented-out steps vanish for a YAML reader, so s[1] is the step that runs the check. Its
  // inner quotes must survive parsing, as the shell needs them around the base.
  std::string step = core::testing::command_output(
      "python3 -c 'import sys, yaml; d = yaml.safe_load(open(sys.argv[1])); "
      "s = d[\"jobs\"][\"gantrywell\"][\"steps\"]; print(s[0][\"with\"][\"fetch-depth\"], s[1][\"run\"])' '" +
          file_.string() + "'",
      &status);
  ASSERT_EQ(status, 0) << "python3-yaml is missing (scripts/setup --test installs it)";
  EXPECT_EQ(step, "0 ./tools/gantrywell ci . --base \"origin/${{ github.base_ref || 'main' }}\" --github\n");

  RunResult again = run({"ci", project_.string(), "--init", "github"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "Already there: " + file_.string() +
                           ". Untouched — the tool does not overwrite configuration a person wrote.\n");
  EXPECT_EQ(read(file_), written);
}

TEST_F(CiInit, CommentsInTheCurrentLanguage) {
  RunResult r = run({"--lang", "ja", "ci", project_.string(), "--init", "github"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out)[0], "書き込みました: " + file_.string());
  std::vector<std::string> ja = lines_of(read(file_));
  // Called outside run(), so this text is English: the comparison relies on --lang ja not
  // outlasting the run above.
  std::vector<std::string> en = lines_of(ci_workflow_text());
  ASSERT_EQ(ja.size(), en.size());
  for (size_t i = 0; i < en.size(); ++i) {
    // These three lines are comments taken from the catalog. The rest is what the server executes
    // and must be the same in every language.
    if (i == 10 || i == 13 || i == 14) {
      EXPECT_NE(ja[i], en[i]);
    } else {
      EXPECT_EQ(ja[i], en[i]) << "line " << i + 1;
    }
  }
  EXPECT_EQ(ja[10], "          # 統治の差分を見るには、履歴がすべて要ります");
}

TEST_F(CiInit, UnknownForgeWritesNothing) {
  // The forge name is matched exactly, so even a different letter case is refused.
  for (const char* forge : {"GitHub", "gitlab", ""}) {
    RunResult r = run({"ci", project_.string(), "--init", forge});
    EXPECT_EQ(r.status, 2) << forge;
    EXPECT_EQ(r.out, std::string("No template for ") + forge + " yet (only github for now).\n");
    // The name is checked before the disk is touched, so not even the project folder appears.
    EXPECT_FALSE(fs::exists(project_)) << forge;
  }
}

// Whatever has the workflow's name counts as there: a link is never written
// through, whether it points somewhere or nowhere.
TEST_F(CiInit, LinkInThePlaceOfTheWorkflowIsLeftAlone) {
  fs::create_directories(file_.parent_path());
  const fs::path target = scratch_.dir() / "elsewhere.yml";
  fs::create_symlink(target, file_);
  RunResult dangling = run({"ci", project_.string(), "--init", "github"});
  EXPECT_EQ(dangling.status, 0) << dangling.err;
  EXPECT_NE(dangling.out.find("Already there: "), std::string::npos);
  // symlink_status does not follow links, so this shows that nothing at all was made at the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_TRUE(fs::is_symlink(file_));

  // Gives the same link a real target. Writing through it would now replace this text.
  std::ofstream(target) << "mine\n";
  RunResult live = run({"ci", project_.string(), "--init", "github"});
  EXPECT_EQ(live.status, 0);
  EXPECT_EQ(read(target), "mine\n");
}

// A linked folder on the way is refused, not written through: the workflow
// does not land in the folder the link points to.
TEST_F(CiInit, LinkedFolderOnTheWayIsRefused) {
  const fs::path outside = scratch_.dir() / "outside";
  fs::create_directories(outside);
  fs::create_directories(project_);
  // The first lstat follows this folder link and finds no workflow behind it, so the refusal has
  // to come from the step that creates the folders.
  fs::create_directory_symlink(outside, project_ / ".github");
  RunResult r = run({"ci", project_.string(), "--init", "github"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.err.find(".github"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(outside / "workflows"));
}

// The report of a project without a spec, in its three forms: each says it
// cannot merge and exits 1.
TEST(CiReportForms, NoSpecBlocksInEveryForm) {
  history::testing::TempDir dir;
  std::ofstream(dir.dir() / "a.ts") << "export const a = 1;\n";
  const std::string no_spec =
      "There is no spec of record. Raise one with `gantrywell init .`, or start from `gantrywell found \"<what you "
      "want to build>\"`.";
  RunResult human = run({"ci", dir.dir().string()});
  EXPECT_EQ(human.status, 1) << human.err;
  EXPECT_EQ(human.out,
            "The server's check — nobody can walk around this one\n"
            "  No base branch was given (--base origin/main). Governance diff is skipped; only conformance runs\n"
            "\n"
            "  ✗ " + no_spec + "\n"
            "\n"
            "Not safe to merge. Fix from the top.\n");
  RunResult github = run({"ci", dir.dir().string(), "--github"});
  EXPECT_EQ(github.status, 1);
  EXPECT_EQ(github.out, "::error::" + no_spec + "\n");
  // With both flags JSON wins, as handle() tests o.json before command.github.
  RunResult json = run({"ci", dir.dir().string(), "--json", "--github"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out.rfind("{\n  \"schema_version\": 1,", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"op\": \"ci\""), std::string::npos);
}

// Nothing to report: four lines and exit 0. A base given outside any
// repository finds no history, and says so instead of claiming none was given.
TEST(CiReportForms, CleanProjectAndABaseWithNoHistory) {
  history::testing::TempDir dir;
  fs::create_directories(dir.dir() / ".gantrywell");
  std::ofstream(dir.dir() / ".gantrywell/spec.toml")
      << "[project]\nname = \"t\"\n\n[[module]]\nname = \"all\"\npaths = [\"**\"]\n";
  std::ofstream(dir.dir() / "a.ts") << "export const a = 1;\n";
  RunResult clean = run({"ci", dir.dir().string()});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out,
            "The server's check — nobody can walk around this one\n"
            "  No base branch was given (--base origin/main). Governance diff is skipped; only conformance runs\n"
            "\n"
            "Safe to merge.\n");
  // The equals sign keeps a value that starts with a dash attached to its option. A base that
  // cannot be resolved changes the second line of the report but does not block.
  RunResult based = run({"ci", dir.dir().string(), "--base=-x"});
  EXPECT_EQ(based.status, 0);
  EXPECT_EQ(lines_of(based.out)[1],
            "  No history in common with -x was found here. Does the checkout hold the full history (fetch-depth: 0)?");
  // Without findings there are no annotations, so empty output with status 0 is the passing
  // answer.
  RunResult github = run({"ci", dir.dir().string(), "--github"});
  EXPECT_EQ(github.status, 0);
  EXPECT_EQ(github.out, "");
}

}  // namespace
}  // namespace gw::cli
