// The help pages of the whole command tree, checked byte for byte against
// tests/fixtures/help: <name>.txt is the full page (--help, help <name>),
// <name>.short.txt the page of -h where it differs. <name> is "gantrywell" for
// the top level, else the command path joined by '-' ("check", "spec-show").
//
// After an intended change to the tree or the help layout, regenerate the
// fixtures and review the diff:
//   GW_UPDATE_HELP_FIXTURES=1 build/gw/cli/gw-cli-tests --gtest_filter='HelpPages.*'
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/core/fs.h"

namespace gw::cli {
namespace {

namespace fs = std::filesystem;

fs::path fixture_dir() {
  const char* root = std::getenv("GW_SOURCE_DIR");
  return fs::path(root != nullptr ? root : ".") / "tests" / "fixtures" / "help";
}

bool updating() { return std::getenv("GW_UPDATE_HELP_FIXTURES") != nullptr; }

std::string read_file(const fs::path& p) { return core::read_regular_file(p).value_or(""); }

struct Page {
  std::vector<std::string> path;  // command names below the top level
  std::string name;
};

std::vector<Page> all_pages() {
  std::vector<Page> pages{{{}, "gantrywell"}};
  for (const CommandSpec& sub : cli_command().subcommands) {
    pages.push_back({{sub.name}, sub.name});
    for (const CommandSpec& nested : sub.subcommands) {
      pages.push_back({{sub.name, nested.name}, sub.name + "-" + nested.name});
    }
  }
  return pages;
}

RunResult help_of(const Page& page, const std::string& flag) {
  std::vector<std::string> args = page.path;
  args.push_back(flag);
  return run(args);
}

void check_or_update(const fs::path& file, const std::string& text) {
  if (updating()) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return;
  }
  ASSERT_TRUE(fs::exists(file)) << file << " is missing; see the comment at the top of help_test.cc";
  EXPECT_EQ(text, read_file(file)) << file;
}

TEST(HelpPages, MatchFixtures) {
  const std::vector<Page> pages = all_pages();
  EXPECT_EQ(pages.size(), 1u + 42u + 6u);
  for (const Page& page : pages) {
    RunResult full = help_of(page, "--help");
    ASSERT_EQ(full.status, 0) << page.name << full.err;
    EXPECT_TRUE(full.err.empty());
    check_or_update(fixture_dir() / (page.name + ".txt"), full.out);

    RunResult brief = help_of(page, "-h");
    ASSERT_EQ(brief.status, 0) << page.name;
    fs::path short_file = fixture_dir() / (page.name + ".short.txt");
    if (brief.out != full.out) {
      check_or_update(short_file, brief.out);
    } else if (updating()) {
      fs::remove(short_file);
    } else {
      EXPECT_FALSE(fs::exists(short_file)) << short_file << " is stale";
    }

    // `help <command>` shows the full page, also for the top level and nested commands.
    std::vector<std::string> args{"help"};
    args.insert(args.end(), page.path.begin(), page.path.end());
    RunResult via_help = run(args);
    EXPECT_EQ(via_help.status, 0);
    EXPECT_EQ(via_help.out, full.out) << page.name;
  }
}

TEST(HelpPages, NoStrayFixtures) {
  std::set<std::string> expected;
  for (const Page& page : all_pages()) {
    expected.insert(page.name + ".txt");
    expected.insert(page.name + ".short.txt");
  }
  for (const auto& entry : fs::directory_iterator(fixture_dir())) {
    EXPECT_TRUE(expected.count(entry.path().filename().string())) << entry.path() << " belongs to no command";
  }
}

TEST(HelpPages, LanguageNeverChangesThem) {
  RunResult plain = run({"check", "--help"});
  for (auto args : std::vector<std::vector<std::string>>{{"--lang", "en", "check", "--help"},
                                                         {"check", "--lang", "de", "--help"}}) {
    EXPECT_EQ(run(args).out, plain.out);
  }
  EXPECT_NE(plain.out.find("仕様原本と照合する。違反があれば終了コード 1。"), std::string::npos);
}

TEST(HelpPages, BareCommandsShowHelpOnStandardError) {
  RunResult top = run({});
  EXPECT_EQ(top.status, 2);
  EXPECT_TRUE(top.out.empty());
  EXPECT_EQ(top.err, read_file(fixture_dir() / "gantrywell.txt"));
  RunResult spec = run({"spec"});
  EXPECT_EQ(spec.status, 2);
  EXPECT_TRUE(spec.out.empty());
  EXPECT_EQ(spec.err, read_file(fixture_dir() / "spec.txt"));
}

}  // namespace
}  // namespace gw::cli
