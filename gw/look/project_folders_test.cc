/*
 * Tests the project search, the check of a typed folder and the refusal of folders as a choice,
 * each against real folders on disk. The search and folder-check tests build their tree through
 * Home, which writes marker files, sets modification times and runs the search over the roots that
 * search_roots gives. Expected paths start from its resolved root, because the results hold
 * canonical paths. The refusal test lays out its own tree, since its home folder needs a folder
 * above it and others beside it.
 */
#include "gw/look/project_folders.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/paths.h"
#include "gw/core/test_tree.h"

namespace gw::look {
namespace {
namespace fs = std::filesystem;

// A home folder with projects: each project is a folder holding a marker.
class Home {
 public:
  // Resolved because the tree may itself be reached through a link, as temporary folders often
  // are; a plain path would then differ from the canonical ones in the results.
  fs::path root() const { return fs::path(core::canonical_path_string(tree_.root())); }
  void project(std::string_view rel, std::string_view marker = "package.json") const {
    tree_.write(std::string(rel) + "/" + std::string(marker), "{}");
  }
  void folder(std::string_view rel) const { tree_.mkdir(rel); }
  // Converts seconds since 1970 to the file clock, whose own epoch is up to the library, so that
  // `at` reads back as the same number. Call it after everything in the folder is written: adding
  // an entry sets the folder's time to now.
  void touch(std::string_view rel, int64_t seconds) const {
    fs::last_write_time(tree_ / rel, fs::file_time_type::clock::from_sys(
                                         std::chrono::sys_seconds(std::chrono::seconds(seconds))));
  }
  std::vector<ProjectCandidate> discover(size_t* entered = nullptr) const {
    // The roots need a named vector because discover_repositories takes only a span over them.
    std::vector<fs::path> roots = search_roots(root());
    return discover_repositories(roots, entered);
  }
  // Where '/' is the system's separator, this one string serves as both `path` and `shown`.
  std::string slash(std::string_view rel) const { return (root() / rel).string(); }

 private:
  core::testing::TestTree tree_;
};

// Keeps the order of the results; tests for which the order is not fixed sort the names
// themselves.
std::vector<std::string> names(const std::vector<ProjectCandidate>& found) {
  std::vector<std::string> out;
  for (const ProjectCandidate& c : found) out.push_back(c.name);
  return out;
}

TEST(DiscoverRepositories, DescribesEachProjectFound) {
  Home home;
  home.project("src/app", "package.json");
  home.project("src/lib", "Cargo.toml");
  // This makes the project known without changing its mark, which stays Cargo.toml.
  home.project("src/lib/.gantrywell", "spec.toml");
  // 2000 is later than 1000, so app comes first. Both projects are reached twice, at level 2 from
  // the home folder and at level 1 from the src root, yet only two results are expected.
  home.touch("src/app", 2000);
  home.touch("src/lib", 1000);
  std::vector<ProjectCandidate> found = home.discover();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (ProjectCandidate{home.slash("src/app"), home.slash("src/app"), "app", "src", "package.json",
                                        false, 2000}));
  EXPECT_EQ(found[1], (ProjectCandidate{home.slash("src/lib"), home.slash("src/lib"), "lib", "src", "Cargo.toml",
                                        true, 1000}));
}

TEST(DiscoverRepositories, TheFirstMarkerInOrderIsTheMark) {
  Home home;
  // Each pair is written in the reverse of its order in PROJECT_MARKERS (.git is tenth and
  // package.json first, requirements.txt ninth and tsconfig.json eighth), so the order of creation
  // cannot explain the marks.
  home.project("both", ".git");
  home.project("both", "package.json");
  home.project("gitonly", ".git");
  home.project("reqs", "requirements.txt");
  home.project("reqs", "tsconfig.json");
  std::vector<ProjectCandidate> found = home.discover();
  ASSERT_EQ(found.size(), 3u);
  // Keyed by name, since folders written at nearly the same moment come back in no fixed order.
  std::map<std::string, std::string> marks;
  for (const ProjectCandidate& c : found) marks[c.name] = c.mark;
  EXPECT_EQ(marks, (std::map<std::string, std::string>{
                       {"both", "package.json"}, {"gitonly", ".git"}, {"reqs", "tsconfig.json"}}));
}

TEST(DiscoverRepositories, WhatTheSearchDoesNotReach) {
  Home home;
  home.project("Documents/a/b/c/app");          // four levels below its root
  // near is at level 3 from Documents but at level 4 from the home folder, so only the Documents
  // root finds it.
  home.project("Documents/a/b/near");           // three levels: found
  home.project("work/node_modules/pkg");        // skipped folder names
  home.project("work/target/crate", "Cargo.toml");
  home.project("work/.cache/thing");            // hidden folder
  home.project("work/app/inner", "Cargo.toml");  // inside a project: not searched
  home.project("work/app");
  // elsewhere is not among SEARCH_ROOT_NAMES, so this project is found from the home folder, at
  // level 2.
  home.project("elsewhere/linked");
  fs::create_directory_symlink(home.root() / "elsewhere" / "linked", home.root() / "work" / "link");
  home.folder(".git");                          // the home folder is a root: never recorded
  home.project("Projects");                     // found from the home folder, not searched below...
  home.project("Projects/sub");                 // ...but from its own root, which is never recorded
  std::vector<ProjectCandidate> found = home.discover();
  std::vector<std::string> got = names(found);
  std::sort(got.begin(), got.end());
  // "linked" is found through its own folder, never through the link.
  EXPECT_EQ(got, (std::vector<std::string>{"Projects", "app", "linked", "near", "sub"}));
  for (const ProjectCandidate& c : found) {
    if (c.name == "linked") {
      EXPECT_EQ(c.path, home.slash("elsewhere/linked"));
    }
  }
}

TEST(DiscoverRepositories, AProjectReachedFromTwoRootsIsListedOnce) {
  Home home;
  home.project("Projects/app");  // from the home folder at depth 2, from Projects at depth 1
  home.project("top", "go.mod"); // directly in the home folder
  // The link resolves to top, which the home folder already yields, so "again" must not show up as
  // a third name.
  fs::create_directory_symlink(home.root() / "top", home.root() / "Projects" / "again");
  std::vector<ProjectCandidate> found = home.discover();
  std::vector<std::string> got = names(found);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"app", "top"}));
}

TEST(DiscoverRepositories, KeepsTheMostRecentlyModifiedInFoundOrderAmongEqualTimes) {
  Home home;
  for (int i = 0; i < 30; ++i) {
    std::string rel = "code/p" + std::to_string(i);
    home.project(rel);
    home.touch(rel, 1'000'000 + i);
  }
  std::vector<ProjectCandidate> found = home.discover();
  // The times rise with i, so p29 is the newest, and the last of the 24 kept is i = 29 - 23 = 6.
  ASSERT_EQ(found.size(), kMaxCandidates);
  EXPECT_EQ(found.front().name, "p29");
  EXPECT_EQ(found.back().name, "p6");
  for (size_t i = 1; i < found.size(); ++i) EXPECT_GT(found[i - 1].at, found[i].at);

  Home same;
  for (std::string_view n : {"x", "y", "z"}) {
    same.project("dev/" + std::string(n));
    same.touch("dev/" + std::string(n), 5);
  }
  // Equal times keep the order of the search, which is the listing order.
  std::vector<ProjectCandidate> tied = same.discover();
  ASSERT_EQ(tied.size(), 3u);
  ProjectSearch search;
  // The system may list x, y and z in any order, so the expected order comes from a separate walk
  // of dev rather than from the order of creation.
  walk_for_projects(same.root() / "dev", 0, search);
  EXPECT_EQ(names(tied), names(search.candidates));
}

TEST(DiscoverRepositories, EntersAtMostSixThousandFoldersOverAllRoots) {
  Home home;
  // 70 × 90 empty folders under two roots: more than the bound allows.
  for (int i = 0; i < 70; ++i) {
    for (int j = 0; j < 90; ++j) home.folder("work/f" + std::to_string(i) + "/g" + std::to_string(j));
  }
  // The home folder, work, 70 f folders and 6300 g folders make 6372, so the pass from the home
  // folder alone already reaches the bound.
  size_t entered = 0;
  home.discover(&entered);
  EXPECT_EQ(entered, kMaxFoldersEntered);

  Home small;
  small.folder("src/a/b/c/d");
  small.folder("dev");
  // Levels 0 to 3 are entered, and a folder counts again for each root that reaches it: five from
  // the home folder (itself, src, a, b and dev), four from src (itself, a, b and c) and one from
  // dev.
  small.discover(&entered);
  // The home folder, src, a, b, c (d is four levels below the home folder),
  // then the roots src (with a, b, c) and dev.
  EXPECT_EQ(entered, 10u);
}

TEST(DiscoverRepositories, MissingRootsAndNoRootsFindNothing) {
  std::vector<fs::path> none;
  EXPECT_TRUE(discover_repositories(none).empty());
  Home home;
  std::vector<fs::path> roots{home.root() / "nothing-here"};
  // Starts at a number that cannot be the answer, so the 0 shows that the count is written even
  // when no root exists.
  size_t entered = 7;
  EXPECT_TRUE(discover_repositories(roots, &entered).empty());
  EXPECT_EQ(entered, 0u);
}

TEST(CheckFolder, Answers) {
  Home home;
  home.project("app");
  home.project("app", ".git");
  home.project("known/.gantrywell", "spec.toml");
  home.folder("plain");
  // README.md is no marker; it is the file whose path must answer for app.
  home.project("app", "README.md");
  const std::string app = home.slash("app");
  const FolderCheck good_app{true, app, "app", "package.json", false, std::nullopt};
  struct Case {
    std::string text;
    FolderCheck want;
  };
  // The string with the NUL byte is built with its length, 3, because as a plain literal it would
  // end at its first byte and the case would test app itself. "/" has no last part, so its name is
  // empty, and the case relies on the disk's top holding no marker.
  const Case cases[] = {
      {app, good_app},
      {" \"" + app + "\" ", good_app},
      {"\t\"\"" + app + "/\"\n", good_app},
      {app + "/README.md", good_app},
      {home.slash("known"), {true, home.slash("known"), "known", std::nullopt, true, std::nullopt}},
      {home.slash("plain/../plain"), {true, home.slash("plain"), "plain", std::nullopt, false, std::nullopt}},
      {"", {false, "", "", std::nullopt, false, "empty"}},
      {"   \"  \" ", {false, "", "", std::nullopt, false, "empty"}},
      {home.slash("gone"), {false, "", "", std::nullopt, false, "missing"}},
      {app + std::string("\0/x", 3), {false, "", "", std::nullopt, false, "missing"}},
      {"/", {true, "/", "", std::nullopt, false, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(check_folder(c.text), c.want) << c.text;
}

TEST(CheckFolder, AFileWithNoFolderAroundItIsNotAFolder) {
  Home home;
  home.project("here", "notes.txt");
  fs::path before = fs::current_path();
  // A bare file name has no parent part, which sets it apart from the README.md case. It resolves
  // only from inside this folder, so the working directory, shared by the whole process, is
  // changed for one call and put back before the result is checked.
  fs::current_path(home.root() / "here");
  FolderCheck check = check_folder("notes.txt");
  fs::current_path(before);
  EXPECT_EQ(check, (FolderCheck{false, "", "", std::nullopt, false, "not-a-folder"}));
}

TEST(CheckFolder, AFolderThatCannotBeListed) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  Home home;
  home.folder("locked");
  // With only the execute bit the folder still resolves but cannot be listed, which separates
  // "cannot-read" from "missing". Full permissions return before the check, whatever the answer
  // was.
  fs::permissions(home.root() / "locked", fs::perms::owner_exec);
  FolderCheck check = check_folder(home.slash("locked"));
  fs::permissions(home.root() / "locked", fs::perms::owner_all);
  EXPECT_EQ(check.why, "cannot-read");
}

}  // namespace
}  // namespace gw::look

namespace gw::look {
namespace {

TEST(ChoiceRefusal, OffLimitsPlacesAndFoldersThatAreNoProject) {
  core::testing::TestTree tree;
  const fs::path home = tree / "home";
  tree.write("home/code/app/package.json", "{}");
  tree.mkdir("home/code/app/.git");
  tree.mkdir("home/.ssh");
  tree.write("home/.config/tool/Cargo.toml", "");
  tree.write("home/notes/todo.txt", "");
  tree.mkdir("home/blank");
  tree.write("home/started/.gantrywell/spec.toml", "");
  tree.write("outside/.hidden/go.mod", "");
  // Links are followed before anything is compared.
  tree.symlink((tree / "home").string(), "outside/to-home");
  // The target comes first, the link second. keys is an ordinary name for a hidden folder and
  // .app-link a hidden name for an ordinary project, so the two must get opposite answers.
  tree.symlink((tree / "home/.ssh").string(), "home/code/keys");
  tree.symlink((tree / "home/code/app").string(), "home/.app-link");
  tree.symlink((tree / "home").string(), "home-link");
  // The two answers differ only for notes and code, which hold something but no marker; the other
  // rows do not depend on whether a project is needed.
  struct Case {
    fs::path folder;
    std::optional<std::string> project;  // with a project needed
    std::optional<std::string> any;      // without
  };
  const std::optional<std::string> none;
  const std::string off = "off-limits";
  const Case cases[] = {
      {home / "code/app", none, none},
      {home / "code/app/.git", off, off},  // hidden under home, whatever it holds
      {home / "blank", none, none},
      {home / "started", none, none},
      {home / "notes", "not-a-project", none},
      {home / "code", "not-a-project", none},
      {tree / "outside/.hidden", none, none},  // hidden, but not under home
      {"/", off, off},
      {home, off, off},
      {home / "code/..", off, off},
      {tree.root(), off, off},
      {home / ".ssh", off, off},
      {home / ".config/tool", off, off},
      {tree / "outside/to-home", off, off},
      {home / "code/keys", off, off},
      {home / ".app-link", none, none},  // the link's own name is not what counts
      {home / "missing", "missing", "missing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choice_refusal(c.folder, home, true), c.project) << c.folder;
    EXPECT_EQ(choice_refusal(c.folder, home, false), c.any) << c.folder;
    // The home folder given through a link is the same home folder.
    EXPECT_EQ(choice_refusal(c.folder, tree / "home-link", true), c.project) << c.folder;
  }
  // Without a home folder only the disk's top is off limits.
  EXPECT_EQ(choice_refusal(home / ".ssh", std::nullopt, false), std::nullopt);
  // The rule on hidden folders is tied to the home folder, so .ssh passes above without one. The
  // home folder is then judged like any other: it holds code, notes and more, but no marker.
  EXPECT_EQ(choice_refusal(home, std::nullopt, true), "not-a-project");
  EXPECT_EQ(choice_refusal("/", std::nullopt, false), off);
}

}  // namespace
}  // namespace gw::look
