// Tests of the data folder's ignore list: which lines are added, and what is left alone.
#include "gw/engine/founding/data_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gw/engine/testing/test_project.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAll = "gantrywell.db\ngantrywell.db-wal\ngantrywell.db-shm\nseen.json\nguard.jsonl\n";

class DataDirTest : public TestProject {};

TEST_F(DataDirTest, IgnoreListCases) {
  struct Case {
    std::string name;
    std::optional<std::string> before;  // none: no file
    std::string after;
  };
  std::vector<Case> cases = {
      {"no file", std::nullopt, std::string(kAll)},
      {"a person's line", "node_modules\n", "node_modules\n" + std::string(kAll)},
      {"a person's line without its line end", "node_modules", "node_modules\n" + std::string(kAll)},
      {"padded and CRLF lines count", "  seen.json  \ngantrywell.db\r\n",
       "  seen.json  \ngantrywell.db\r\ngantrywell.db-wal\ngantrywell.db-shm\nguard.jsonl\n"},
      {"a wildcard does not count", "*.db\n", "*.db\n" + std::string(kAll)},
      {"a leading slash or a comment does not count", "/seen.json\nguard.jsonl # log\n",
       "/seen.json\nguard.jsonl # log\n" + std::string(kAll)},
      {"bytes that are not UTF-8 stay", std::string("caf\xE9\n\xFF", 6),
       std::string("caf\xE9\n\xFF\n", 7) + std::string(kAll)},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / ".gantrywell");
    fs::create_directories(root_ / ".gantrywell");
    if (c.before) put(".gantrywell/.gitignore", *c.before);
    init_data_dir(root_);
    EXPECT_EQ(get(".gantrywell/.gitignore"), c.after) << c.name;
    // A second call finds everything and changes nothing.
    init_data_dir(root_);
    EXPECT_EQ(get(".gantrywell/.gitignore"), c.after) << c.name;
  }
  EXPECT_EQ(kAll.size(), 72u);
}

TEST_F(DataDirTest, CompleteFileIsNotWritten) {
  std::string text = "# mine\r\nguard.jsonl\r\nseen.json\r\nother\r\ngantrywell.db-shm\r\ngantrywell.db-wal\r\ngantrywell.db\r\n";
  fs::path path = put(".gantrywell/.gitignore", text);
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(path, old);
  init_data_dir(root_);
  EXPECT_EQ(get(".gantrywell/.gitignore"), text);
  EXPECT_EQ(fs::last_write_time(path), old);
}

TEST_F(DataDirTest, UnreadableOrMissingPlacesAreLeftAlone) {
  // No data folder: nothing is created and nothing fails.
  init_data_dir(root_);
  EXPECT_FALSE(has(".gantrywell"));
  // Something that cannot be read as a file stays as it is.
  fs::create_directories(root_ / ".gantrywell/.gitignore");
  init_data_dir(root_);
  EXPECT_TRUE(fs::is_directory(root_ / ".gantrywell/.gitignore"));
}

TEST_F(DataDirTest, NothingIsReadOrWrittenThroughALink) {
  // A linked data folder: its target gets no list, an empty one included.
  fs::create_directories(root_ / "outside");
  fs::create_symlink(root_ / "outside", root_ / ".gantrywell");
  init_data_dir(root_);
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
  // A linked list in a real data folder stays a link, its target untouched.
  fs::remove(root_ / ".gantrywell");
  fs::create_directories(root_ / ".gantrywell");
  put("outside/list", "mine\n");
  fs::create_symlink(root_ / "outside/list", root_ / ".gantrywell/.gitignore");
  init_data_dir(root_);
  EXPECT_TRUE(fs::is_symlink(root_ / ".gantrywell/.gitignore"));
  EXPECT_EQ(get("outside/list"), "mine\n");
}

}  // namespace
}  // namespace gw::engine
