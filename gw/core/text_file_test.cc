#include "gw/core/text_file.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = "MARKER-7f3a-SECRET";

TEST(ReadProjectText, ReadsOnlyWhatLiesInsideTheProject) {
  testing::TestTree tree;
  tree.write("outside/netrc", std::string("machine x password ") + std::string(kMarker) + "\n");
  tree.write("p/.gantrywell/spec.toml", "name = 1\n");
  tree.write("p/config/shared.toml", "shared = 1\n");
  tree.symlink("../config/shared.toml", "p/.gantrywell/baseline.toml");
  tree.symlink((tree / "outside/netrc").string(), "p/.gantrywell/spec.lock");
  tree.symlink("/proc/self/environ", "p/.gantrywell/spec/0000-origin.toml");
  tree.symlink((tree / "outside").string(), "p/.gantrywell/decisions");
  tree.fifo("p/.gantrywell/handoff/a.toml");

  EXPECT_EQ(read_project_text(tree / "p/.gantrywell/spec.toml").value(), "name = 1\n");
  // A link whose target stays inside the project is read.
  EXPECT_EQ(read_project_text(tree / "p/.gantrywell/baseline.toml").value(), "shared = 1\n");

  struct Refused {
    std::string rel;
    std::string said;
  };
  for (const Refused& r : {Refused{"p/.gantrywell/spec.lock", "a link to a file outside the project; not read"},
                           Refused{"p/.gantrywell/spec/0000-origin.toml", "a link to a file outside the project"},
                           Refused{"p/.gantrywell/decisions/netrc", "a link to a file outside the project"},
                           Refused{"p/.gantrywell/handoff/a.toml", "not a regular file"},
                           Refused{"p/.gantrywell/missing.toml", "No such file or directory"}}) {
    SCOPED_TRACE(r.rel);
    auto text = read_project_text(tree / r.rel);  // a FIFO must not block
    ASSERT_FALSE(text);
    std::string shown = text.error().detail_text();
    EXPECT_TRUE(shown.starts_with((tree / r.rel).string() + ": ")) << shown;
    EXPECT_NE(shown.find(r.said), std::string::npos) << shown;
    EXPECT_EQ(shown.find(kMarker), std::string::npos) << shown;
  }
}

TEST(ReadProjectText, RefusesAFileOverItsSizeUnread) {
  testing::TestTree tree;
  tree.write("p/.gantrywell/spec/0001-big.toml");
  fs::path big = tree / "p/.gantrywell/spec/0001-big.toml";
  // Sparse: nothing is held on disk, and nothing may be held in memory either.
  ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 30), 0);
  auto text = read_project_text(big);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().detail_text(), big.string() + ": larger than 64 MiB; not read");
  EXPECT_EQ(read_project_text(big, size_t{1} << 20).error().detail_text(),
            big.string() + ": larger than 1 MiB; not read");
}

TEST(ReadProjectText, TheProjectIsTheFolderAboveTheDataFolder) {
  testing::TestTree tree;
  tree.write("p/sub/notes.toml", "x = 1\n");
  tree.write("p/other.toml", "y = 1\n");
  // Outside any data folder, the file's own folder is the project.
  tree.symlink("../other.toml", "p/sub/up.toml");
  tree.symlink("notes.toml", "p/sub/same.toml");
  EXPECT_FALSE(read_project_text(tree / "p/sub/up.toml"));
  EXPECT_EQ(read_project_text(tree / "p/sub/same.toml").value(), "x = 1\n");
  // A path given relative to the working folder works the same.
  fs::path was = fs::current_path();
  fs::current_path(tree / "p");
  tree.write("p/.gantrywell/spec.toml", "z = 1\n");
  EXPECT_EQ(read_project_text(".gantrywell/spec.toml").value_or("?"), "z = 1\n");
  fs::current_path(was);
}

}  // namespace
}  // namespace gw::core
