/*
 * Exercises the recent folders list against real files in temporary trees, mostly by calling
 * remember_folder and then reading the result back. Some checks compare the raw file text to pin
 * the written form, others go through read_recent_folders to pin what is accepted. The last test
 * covers how the file's location follows the environment.
 */
#include "gw/serve/recent_folders.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/core/test_tree.h"
#include "gw/engine/testing/fake_home_testing.h"

namespace gw::serve {
namespace {
namespace fs = std::filesystem;
using Folders = std::vector<std::string>;

// An unreadable file yields a marker text, so a comparison fails with a readable message instead
// of dereferencing an empty result.
std::string file_text(const fs::path& p) {
  auto text = core::read_regular_file(p);
  return text ? *text : "<unreadable>";
}

TEST(RecentFolders, RememberingPutsTheFolderFirstOnceAndKeepsEight) {
  core::testing::TestTree tree;
  const std::optional<fs::path> file = tree / "home/.gantrywell/recent";
  // The second "/a" moves the existing entry from the back to the front, leaving three entries
  // rather than four.
  for (std::string_view f : {"/a", "/b", "/c", "/a"}) remember_folder(file, f);
  // The folder holding the file is made on the way; the form is compact.
  EXPECT_EQ(file_text(*file), R"(["/a","/c","/b"])");
  EXPECT_EQ(read_recent_folders(file), (Folders{"/a", "/c", "/b"}));

  // Nine new folders push out the three older entries and also "/p1", the first of the nine.
  for (int i = 1; i <= 9; ++i) remember_folder(file, "/p" + std::to_string(i));
  EXPECT_EQ(read_recent_folders(file), (Folders{"/p9", "/p8", "/p7", "/p6", "/p5", "/p4", "/p3", "/p2"}));

  // The same folder written two ways is two entries; backslashes become '/'.
  remember_folder(file, "/p2/");
  // The list is full, so each of these two calls drops the last entry: first "/p2", then "/p3".
  remember_folder(file, "C:\\work\\x");
  EXPECT_EQ(read_recent_folders(file), (Folders{"C:/work/x", "/p2/", "/p9", "/p8", "/p7", "/p6", "/p5", "/p4"}));
}

TEST(RecentFolders, AHandEditedListIsReadWholeAndCutAtTheNextWrite) {
  core::testing::TestTree tree;
  Folders twelve;
  std::string text = " \n[";
  for (int i = 0; i < 12; ++i) {
    twelve.push_back("/f" + std::to_string(i));
    text += (i ? ", \"" : "\"") + twelve.back() + "\"";
  }
  text += "]\n";
  tree.write("recent", text);
  const std::optional<fs::path> file = tree / "recent";
  twelve.push_back("/f0");  // duplicates are kept when reading
  // Cutting two characters removes the closing "]\n", so that a thirteenth entry can be appended
  // before the array is closed again.
  tree.write("recent", text.substr(0, text.size() - 2) + ", \"/f0\"]\n");
  EXPECT_EQ(read_recent_folders(file), twelve);
  // Thirteen entries plus the new one are cut to eight, which also removes the repeated "/f0" at
  // the end; the one near the front stays.
  remember_folder(file, "/new");
  EXPECT_EQ(read_recent_folders(file), (Folders{"/new", "/f0", "/f1", "/f2", "/f3", "/f4", "/f5", "/f6"}));
}

TEST(RecentFolders, ADamagedFileReadsEmptyAndIsReplacedByOneEntry) {
  // Several of these hold a good "/a" before the damage, as in ["/a",] and ["/a", null], which
  // shows that a partly read list is not returned.
  const std::string damaged[] = {
      "{}",        "[1]",         "\"/a\"",        "[\"/a\"] x",   "[\"/a\",]",    "[[\"/a\"]]",
      "[\"/a\", null]", "",        "not json",     "[\"\xff\"]",   "\xef\xbb\xbf[\"/a\"]",
  };
  for (const std::string& text : damaged) {
    core::testing::TestTree tree;
    tree.write("recent", text);
    const std::optional<fs::path> file = tree / "recent";
    EXPECT_EQ(read_recent_folders(file), Folders{}) << text;
    remember_folder(file, "/only");
    EXPECT_EQ(file_text(*file), R"(["/only"])") << text;
  }
}

TEST(RecentFolders, WithoutAFileNothingIsReadOrWritten) {
  core::testing::TestTree tree;
  EXPECT_EQ(read_recent_folders(std::nullopt), Folders{});
  remember_folder(std::nullopt, "/a");
  EXPECT_EQ(read_recent_folders(tree / "missing"), Folders{});
  // A folder in the file's place cannot be read or replaced: nothing breaks.
  tree.mkdir("taken");
  remember_folder(tree / "taken", "/a");
  EXPECT_TRUE(fs::is_directory(tree / "taken"));
}

// Reading follows the link, so "/x" from the target is carried into the new list. The write then
// puts a regular file in the link's place and leaves the target as it was.
TEST(RecentFolders, ALinkAtTheFileIsReplacedNotWrittenThrough) {
  core::testing::TestTree tree;
  tree.write("elsewhere", "[\"/x\"]");
  fs::create_symlink(tree / "elsewhere", tree / "recent");
  remember_folder(tree / "recent", "/a");
  EXPECT_EQ(file_text(tree / "elsewhere"), "[\"/x\"]");
  EXPECT_FALSE(fs::is_symlink(tree / "recent"));
  EXPECT_EQ(read_recent_folders(tree / "recent"), (Folders{"/a", "/x"}));
}

TEST(RecentFolders, TheFileLiesInTheHomeFolder) {
  engine::testing::FakeHome home;
  EXPECT_EQ(recent_folders_file(), home.home() / ".gantrywell" / "recent");
  ::setenv("HOME", "", 1);
  // An empty HOME counts as no home at all, rather than giving a path relative to the working
  // directory.
  EXPECT_EQ(recent_folders_file(), std::nullopt);
  ::setenv("USERPROFILE", home.scratch("profile").c_str(), 1);
  // HOME is still set but empty here, so USERPROFILE is used in its place.
  EXPECT_EQ(recent_folders_file(), home.scratch("profile") / ".gantrywell" / "recent");
  ::unsetenv("HOME");
  ::unsetenv("USERPROFILE");
  EXPECT_EQ(recent_folders_file(), std::nullopt);
}

}  // namespace
}  // namespace gw::serve
