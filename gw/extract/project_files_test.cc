#include "gw/extract/project_files.h"

#include <gtest/gtest.h>

#include "gw/core/test_text.h"
#include "gw/core/test_tree.h"

namespace gw::extract {
namespace {

using core::testing::TestTree;

std::vector<std::string> package_folders(const std::vector<JsPackage>& packages) {
  std::vector<std::string> out;
  for (const JsPackage& p : packages) out.push_back(p.folder);
  return out;
}

std::vector<std::string> dependency_manifests(const Manifests& m) {
  std::vector<std::string> out;
  for (const DeclaredDependency& d : m.dependencies) out.push_back(d.manifest);
  return out;
}

// One pass, two readers that skip different folders: each gets what it would
// get on its own, in the same order.
TEST(ReadProjectFiles, EachReaderKeepsItsOwnFoldersAndOrder) {
  TestTree t;
  const char* json = R"({"name": "p", "dependencies": {"d": "1"}})";
  t.write("package.json", json);
  t.write("a.b/package.json", json);           // after all of a/: names are compared, not paths
  t.write("a/package.json", json);
  t.write("vendor/lib/package.json", json);    // a package, never a manifest
  t.write("venv/package.json", json);          // likewise
  t.write("node_modules/x/package.json", json);  // neither
  t.write("build/package.json", json);         // neither
  t.write("a/b/c/d/package.json", json);       // four levels down: both
  t.write("a/b/c/d/e/package.json", json);     // five: neither
  t.write("tools/Cargo.toml", "[package]\nname = \"tools\"\n[dependencies]\nserde = \"1\"\n");
  t.write("vendor/requirements.txt", "flask\n");  // not read: vendor is skipped for manifests
  t.write("z/requirements-dev.txt", "pytest\n");
  t.write("broken/package.json", "{");
  t.write("deep/package.json", std::string(core::kMaxJsonNesting + 1, '['));  // named, as broken ones are not

  ProjectFiles found = read_project_files(t.root());
  EXPECT_EQ(found.passed_over, (std::vector<core::PassedOverFile>{{"deep/package.json", core::JsonRefusal::TooDeep}}));
  EXPECT_EQ(package_folders(found.packages),
            (std::vector<std::string>{"a/b/c/d", "a", "a.b", "", "vendor/lib", "venv"}));
  EXPECT_EQ(dependency_manifests(found.manifests),
            (std::vector<std::string>{"a/b/c/d/package.json", "a/package.json", "a.b/package.json", "package.json",
                                      "tools/Cargo.toml", "z/requirements-dev.txt"}));
  EXPECT_TRUE(found.manifests.found);

  std::vector<JsPackage> packages;
  read_package_entries(t.root(), t.root(), 0, packages);
  EXPECT_EQ(packages, found.packages);
  Manifests manifests;
  read_manifests(t.root(), t.root(), 0, manifests);
  EXPECT_EQ(dependency_manifests(manifests), dependency_manifests(found.manifests));
  EXPECT_EQ(manifests.packages, found.manifests.packages);
  EXPECT_EQ(manifests.entries, found.manifests.entries);
}

// Manifests of more than the size bound are read by neither reader and
// named; one at the bound is read. A requirement whose name no package could
// have is passed over.
TEST(ReadProjectFiles, ManifestsPastTheSizeBoundAreNamed) {
  using core::testing::padded_to;
  const size_t bound = core::kMaxProjectJsonBytes;
  TestTree t;
  t.write("at/Cargo.toml", padded_to("[package]\nname = \"at\"\n[dependencies]\nserde = \"1\"\n", bound));
  t.write("past/Cargo.toml", padded_to("[package]\nname = \"past\"\n[dependencies]\nrand = \"1\"\n", bound + 1));
  t.write("past/pyproject.toml", padded_to("[project]\ndependencies = [\"requests\"]\n", bound + 1));
  t.write("past/requirements.txt", padded_to("flask\n", bound + 1));
  t.write("long/requirements.txt", std::string(core::kMaxDependencyNameBytes + 1, 'n') + "\npytest\n");

  ProjectFiles found = read_project_files(t.root());
  EXPECT_EQ(found.passed_over, (std::vector<core::PassedOverFile>{{"past/Cargo.toml", core::JsonRefusal::TooLarge},
                                                                  {"past/pyproject.toml", core::JsonRefusal::TooLarge},
                                                                  {"past/requirements.txt", core::JsonRefusal::TooLarge}}));
  std::vector<std::string> names;
  for (const DeclaredDependency& d : found.manifests.dependencies) names.push_back(d.name + "@" + d.manifest);
  EXPECT_EQ(names, (std::vector<std::string>{"serde@at/Cargo.toml", "pytest@long/requirements.txt"}));
}

// Import resolution asks some package.json files again: each the scan read is
// kept as resolution reads it, one that could not be read as empty, and only
// those the scan reaches.
TEST(ReadProjectFiles, KeepsEachPackageJsonForResolution) {
  TestTree t;
  t.write("package.json", R"({"main": "./lib/../src/main.js"})");
  t.write("app/package.json", R"({"name": "app", "dependencies": {"lib": "file:../lib", "v": "^1"}})");
  t.write("broken/package.json", "{");
  t.write("deep/package.json", std::string(core::kMaxJsonNesting + 1, '['));
  t.write("node_modules/x/package.json", R"({"main": "x.js"})");
  t.write("a/b/c/d/e/package.json", R"({"main": "x.js"})");

  ProjectFiles found = read_project_files(t.root());
  EXPECT_EQ(found.package_jsons, (std::vector<std::pair<std::string, FolderPackage>>{
                                     {"app", {std::nullopt, {{"lib", "lib"}}}},
                                     {"broken", {}},
                                     {"deep", {}},
                                     {"", {"src/main.js", {}}}}));
}

}  // namespace
}  // namespace gw::extract
