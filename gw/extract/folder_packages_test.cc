/*
 * Checks the parsing of dependency specifiers on its own, then the folder lookups against
 * package.json files written to a temporary tree. The lookup tests pass the folder list by hand,
 * in place of a walk, so a file can exist on disk and still be unknown. Between them they cover
 * what is read from disk, what is taken from earlier reads and what is reported when a file is
 * refused.
 */
#include "gw/extract/folder_packages.h"

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::extract {
namespace {

using core::testing::TestTree;

TEST(DependencyPath, PathsAndVersions) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"file:../shared", "../shared"},
      {"file:packages/x", "packages/x"},
      {"link:./vendor/lib", "./vendor/lib"},
      {"workspace:../shared", "../shared"},
      {"workspace:./x", "./x"},
      {"workspace:..", ".."},
      {"workspace:*", std::nullopt},
      {"workspace:^", std::nullopt},
      {"workspace:~1.2.0", std::nullopt},
      {"workspace:shared@*", std::nullopt},
      {"workspace:.hidden", std::nullopt},
      {"^1.2.3", std::nullopt},
      {"npm:other@1", std::nullopt},
      {"file:", std::nullopt},
      {"file:/abs/shared", std::nullopt},
      {"file:///abs/shared", std::nullopt},
      {"github:user/repo", std::nullopt},
  };
  // Printing the specifier on failure tells which row of the table broke.
  for (const auto& [spec, path] : cases) EXPECT_EQ(dependency_path(spec), path) << spec;
}

TEST(FolderPackages, MainOwnFolderAndLinks) {
  TestTree t;
  t.write("package.json", R"({"dependencies": {"a": "file:libs/a"}})");
  // The adjacent raw strings join into one JSON document. It mixes usable links with entries that
  // must be skipped: a version, a number, a path out of the root and an unsupported section.
  t.write("app/package.json",
          R"({"main": "./dist/../src/index.js", "dependencies": {"a": "link:../libs/a2", "v": "^1", "n": 7},)"
          R"( "peerDependencies": {"p": "workspace:../p"}, "optionalDependencies": {"o": "file:../../out"},)"
          R"( "devDependencies": {"d": "file:../d"}, "bundleDependencies": {"b": "file:../b"}})");
  t.write("empty-main/package.json", R"({"main": ""})");
  t.write("array/package.json", "[1, 2]");
  t.write("not-listed/package.json", R"({"main": "x.js"})");
  FolderPackages folders(t.root(), {"", "app", "empty-main", "array"}, nullptr);
  // Joined with the folder, the path has "dist/.." cancelled out and the "./" removed, leaving
  // "app/src/index.js".
  EXPECT_EQ(folders.main("app"), "app/src/index.js");
  EXPECT_EQ(folders.main(""), std::nullopt);
  EXPECT_EQ(folders.main("empty-main"), std::nullopt);
  EXPECT_EQ(folders.main("array"), std::nullopt);
  EXPECT_EQ(folders.main("not-listed"), std::nullopt);  // only the folders the walk found are read

  // The search climbs from "app/src/deep" through "app/src" to "app", the first listed folder.
  EXPECT_EQ(folders.own_folder("app/src/deep"), "app");
  EXPECT_EQ(folders.own_folder("app"), "app");
  // Folders are compared whole, so "apps" does not match "app" and the search ends at the root's
  // own package.json.
  EXPECT_EQ(folders.own_folder("apps"), "");
  EXPECT_EQ(FolderPackages().own_folder("app"), std::nullopt);

  // Both package.json files name "a", and each folder gets its own target: linked looks in the
  // given folder without consulting those above it.
  EXPECT_EQ(folders.linked("app", "a"), "libs/a2");
  EXPECT_EQ(folders.linked("", "a"), "libs/a");
  EXPECT_EQ(folders.linked("app", "p"), "p");
  EXPECT_EQ(folders.linked("app", "d"), "d");
  EXPECT_EQ(folders.linked("app", "o"), std::nullopt);  // outside the repository
  EXPECT_EQ(folders.linked("app", "v"), std::nullopt);
  // The value is the number 7; a value that is not a string is skipped without losing the
  // section's other entries.
  EXPECT_EQ(folders.linked("app", "n"), std::nullopt);
  EXPECT_EQ(folders.linked("app", "b"), std::nullopt);  // not a section that names dependencies
  // A document that is an array parses but yields an empty package, so there are no links to find.
  EXPECT_EQ(folders.linked("array", "a"), std::nullopt);
}

// A package.json the package scan read already is not read again: what the
// scan kept is taken, even where the file says otherwise now.
TEST(FolderPackages, APackageJsonReadAlreadyIsNotReadAgain) {
  TestTree t;
  t.write("app/package.json", R"({"main": "on-disk.js", "dependencies": {"a": "file:../on-disk"}})");
  t.write("other/package.json", R"({"main": "on-disk.js"})");
  // Each known row pairs a folder with its main file and links. The values differ from those on
  // disk, so the expectations show which source was used.
  FolderPackages folders(t.root(), {"app", "other"}, nullptr,
                         {{"app", {"app/kept.js", {{"a", "kept"}}}}, {"not-walked", {"x.js", {}}}});
  EXPECT_EQ(folders.main("app"), "app/kept.js");
  EXPECT_EQ(folders.linked("app", "a"), "kept");
  // This folder has no known row, so its file is read when first asked for.
  EXPECT_EQ(folders.main("other"), "other/on-disk.js");
  EXPECT_EQ(folders.main("not-walked"), std::nullopt);  // only the folders the walk found are known
}

// A package.json past the reader's bound is named once, however often it is
// asked for and whether or not the package scan named it before.
TEST(FolderPackages, AFilePastABoundIsNamedOnce) {
  TestTree t;
  // One opening bracket more than the nesting bound makes the reader refuse the file as too deep.
  std::string deep(core::kMaxJsonNesting + 1, '[');
  t.write("deep/package.json", deep);
  t.write("also/package.json", deep);
  // Seeding the list with one file plays the part of a package scan that has already reported it.
  std::vector<core::PassedOverFile> passed_over{{"also/package.json", core::JsonRefusal::TooDeep}};
  FolderPackages folders(t.root(), {"deep", "also"}, &passed_over);
  // The first round reads both files and meets the duplicate check for "also"; the second finds
  // both slots filled and reads nothing.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(folders.main("deep"), std::nullopt);
    EXPECT_EQ(folders.main("also"), std::nullopt);
  }
  // The seeded entry keeps its place and the newly refused file is appended after it.
  EXPECT_EQ(passed_over, (std::vector<core::PassedOverFile>{{"also/package.json", core::JsonRefusal::TooDeep},
                                                           {"deep/package.json", core::JsonRefusal::TooDeep}}));
}

}  // namespace
}  // namespace gw::extract
