// Tests of manifest dependencies: manifests recognised, names read, what the working tree adds.
#include "gw/engine/gate/manifest_deps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gw/core/test_text.h"
#include "gw/history/test_repo.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// These cases pin that matching folds case and turns backslashes into slashes, so
// Frontend\Package.JSON and web/Package.JSON are both manifests. The ending must close the path:
// package.json.bak contains the name but does not end with it, and requirements-dev.txt ends
// differently from requirements.txt.
TEST(ManifestPaths, FoldingAndManifestEndings) {
  EXPECT_EQ(fold_path("CONFIG\\App.YAML"), "config/app.yaml");
  EXPECT_EQ(fold_path("Ünïcode/ÄB"), "Ünïcode/Äb");  // only ASCII capitals fold
  struct Case {
    std::string_view path;
    bool manifest;
  };
  const Case cases[] = {Case{"package.json", true},
                        {"web/Package.JSON", true},
                        {"mypackage.json", true},
                        {"Frontend\\Package.JSON", true},
                        {"package.json.bak", false},
                        {"Gemfile", true},
                        {"Gemfile.lock", false},
                        {"svc/Cargo.toml", true},
                        {"pyproject.toml", true},
                        {"requirements.txt", true},
                        {"requirements-dev.txt", false},
                        {"go.mod", true},
                        {"go.sum", false},
                        {"composer.json", true},
                        {"app/pubspec.yaml", true},
                        {"src/index.ts", false}};
  for (const Case& c : cases) {
    // The path goes into the failure message, since the loop would otherwise not show which row
    // failed.
    EXPECT_EQ(is_manifest_path(c.path), c.manifest) << c.path;
  }
}

TEST(ManifestPaths, DependencyNameOfOneEntry) {
  struct Case {
    std::string_view entry, name;
  };
  // The steps run in a fixed order: trim, cut, strip. For "'rails', '~> 7.0'" the cut at the first
  // blank leaves 'rails', with its quotes and comma, which the strip then removes. In "
  // rich[jupyter]==13 " the trim must come first, or the cut at a leading blank would leave
  // nothing. An entry that begins with a cut character, such as ==1, has an empty name.
  const Case cases[] = {Case{"requests>=2.31", "requests"},
                        {"  rich[jupyter]==13 ", "rich"},
                        {"'rails', '~> 7.0'", "rails"},
                        {"'rails'", "rails"},
                        {"\"pg\",", "pg"},
                        {"acme/errors v0.9.1 // indirect", "acme/errors"},
                        {"numpy; python_version<'3.12'", "numpy"},
                        {"django~=4.2", "django"},
                        {"flask!=2.0", "flask"},
                        {"left-pad^1", "left-pad"},
                        {"a\tb", "a"},
                        {"\"\"", ""},
                        {"", ""},
                        {"==1", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(dependency_name(c.entry), c.name) << c.entry;
  }
}

TEST(ManifestPaths, ReadersChooseByTheFoldedEnding) {
  // The text lists b before a, yet a comes back first: within a section JSON names follow key
  // order, not the order they were written in.
  EXPECT_EQ(read_manifest_dependencies("Web/Package.JSON", R"({"dependencies":{"b":"1","a":"2"}})"),
            (Names{"dependencies/a", "dependencies/b"}));
  // The six JSON sections are tried for both JSON kinds, in their order.
  EXPECT_EQ(
      read_manifest_dependencies(
          "composer.json",
          R"({"require-dev":{"phpunit/phpunit":"9"},"require":{"monolog/monolog":"2"},"peerDependencies":{"x":"1"},)"
          R"("optionalDependencies":{"y":"1"},"devDependencies":"oops"})"),
      (Names{"peerDependencies/x", "optionalDependencies/y", "require/monolog/monolog",
             "require-dev/phpunit/phpunit"}));
  // An array at the top parses but has no sections to look up, so it answers the same empty list
  // as a text that does not parse.
  EXPECT_EQ(read_manifest_dependencies("package.json", "[1,2]"), Names{});
  EXPECT_EQ(read_manifest_dependencies("package.json", "{not json"), Names{});
  // pubspec.yaml counts as a manifest by its path, but its text is not read for names, even where
  // it lists dependencies.
  EXPECT_EQ(read_manifest_dependencies("app/pubspec.yaml", "dependencies:\n  http: ^1.0\n"), Names{});
  // The text here is a good package.json. Only the path decides whether a reader runs, and the
  // ending .bak selects none.
  EXPECT_EQ(read_manifest_dependencies("package.json.bak", R"({"dependencies":{"a":"1"}})"), Names{});
  // Every TOML step runs for both kinds: sections, project arrays, groups, poetry.
  EXPECT_EQ(read_manifest_dependencies("pyproject.toml", R"(
dependency-groups = { dev = ["pytest>=8", { include-group = "lint" }], lint = ["ruff"] }
[project]
dependencies = ["requests>=2", 7, "rich[jupyter]==13"]
optional-dependencies = { cli = ["typer"], empty = "no" }
[tool.poetry.dependencies]
python = "^3.12"
httpx = "*"
[dependencies]
serde = "1"
[build-dependencies]
cc = "1"
)"),
            (Names{"dependencies/serde", "build-dependencies/cc", "requests", "rich", "cli/typer", "dev/pytest",
                   "lint/ruff", "dependencies/httpx", "dependencies/python"}));
  // The table header is never closed, so the whole text is refused and no section before or after
  // the mistake could add names.
  EXPECT_EQ(read_manifest_dependencies("Cargo.toml", "[dependencies\n"), Names{});
  // Lines: the same rules for the three kinds; unknown lines read as names.
  EXPECT_EQ(read_manifest_dependencies("go.mod",
                                       "module example.com/app\r\n\r\ngo 1.22\nrequire acme/text v0.3.0\n"
                                       "require (\n\tacme/errors v0.9.1 // indirect\n)\n// note\n"),
            (Names{"acme/text", "acme/errors"}));
  // The line rules do not know Ruby. A leading gem is dropped before the name is taken, so gem
  // 'pg' gives pg, while source and end are read as names of their own. The comment line gives
  // nothing.
  EXPECT_EQ(read_manifest_dependencies("Gemfile", "source 'https://rubygems.org'\n# c\ngem 'pg'\nend"),
            (Names{"source", "pg", "end"}));
  // An include line is not followed: "-r base.txt" is cut at its blank and leaves -r as a name.
  // The ideographic spaces around the second entry are trimmed from both ends like ordinary ones.
  EXPECT_EQ(read_manifest_dependencies("requirements.txt", "-r base.txt\n\u3000requests>=2\u3000\n"),
            (Names{"-r", "requests"}));
  // A name no package could have is passed over; one at the bound is read.
  const std::string longest(core::kMaxDependencyNameBytes, 'n');
  // The second line's name is one byte over the bound once ==1 is cut away. It is dropped alone,
  // and reading goes on to flask.
  EXPECT_EQ(read_manifest_dependencies("requirements.txt", longest + "\n" + longest + "n==1\nflask\n"),
            (Names{longest, "flask"}));
}

// Each case's manifest is committed in its base form (unless it has none) at
// its own path, then given its working form (or removed), all in one repository.
class AddedDependencies : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, and so before any fixture
  // object builds its repository.
  static void SetUpTestSuite() { history::testing::isolate_git_config(); }
  // GoogleTest makes a new fixture object for each test, so every test starts from its own
  // repository and sees no commit of another.
  history::testing::TestRepo repo_;
};

TEST_F(AddedDependencies, WorkingManifestsAgainstTheirBase) {
  // Paths must stay unique in this table. All bases go into a single commit, so a second row with
  // the same path would overwrite the first one's base before it is stored.
  struct Case {
    std::string name, path;
    std::optional<std::string> base, working;
    Names added;
  };
  // The byte 0xff cannot occur in UTF-8. The working text then counts as missing as a whole, so
  // the readable name left-pad is not reported either.
  const std::string invalid_utf8 = "{\"dependencies\":{\"left-pad\":\"1\",\"\xff\":\"2\"}}";
  // A key of 100,000 parts overflowed the TOML parser's stack; an array 257
  // deep is past the JSON bound.
  std::string deep_key = "a";
  // The key starts with one part already, so the count begins at 1: 99,999 rounds add the rest and
  // make 100,000 parts.
  for (int i = 1; i < 100'000; ++i) deep_key += ".a";
  // The brackets balance, so depth is the only thing wrong with the text. Used as the value of "x"
  // it also lies inside the outer object, which makes 258 levels.
  const std::string deep_array = std::string(257, '[') + std::string(257, ']');
  // Names are compared as whole identities, section included and version left out. So jest moving
  // from devDependencies to dependencies counts as added, while gem 'pg' gaining '~> 1.5' does
  // not. Names that only leave, like mocha in the first row, are not reported. A broken text has
  // opposite effects by side: a broken working text adds nothing, a broken base makes every
  // working name new.
  std::vector<Case> cases = {
      {"a dependency arrives while another leaves",
       "a/package.json",
       R"({"dependencies":{"react":"18"},"devDependencies":{"mocha":"10"}})",
       R"({"dependencies":{"left-pad":"1","react":"18"},"devDependencies":{}})",
       {"dependencies/left-pad"}},
      {"a package moved between sections",
       "b/package.json",
       R"({"devDependencies":{"jest":"29"}})",
       R"({"dependencies":{"jest":"29"}})",
       {"dependencies/jest"}},
      {"pyproject dependencies, without a prefix",
       "c/pyproject.toml",
       "[project]\ndependencies = [\"requests>=2\", \"rich[jupyter]==13\"]\n",
       "[project]\ndependencies = [\"requests>=2\", \"rich[jupyter]==13\", \"attrs<24\"]\n",
       {"attrs"}},
      {"a pyproject extra",
       "d/pyproject.toml",
       "[project]\nname = \"d\"\n",
       "[project]\nname = \"d\"\n[project.optional-dependencies]\ncli = [\"typer\"]\n",
       {"cli/typer"}},
      {"a dependency group",
       "e/pyproject.toml",
       "[dependency-groups]\ndev = [\"pytest\"]\n",
       "[dependency-groups]\ndev = [\"pytest\", \"hypothesis>=6\"]\n",
       {"dev/hypothesis"}},
      {"a target-specific Cargo table is not read",
       "f/Cargo.toml",
       "[package]\nname = \"f\"\n",
       "[package]\nname = \"f\"\n[target.'cfg(unix)'.dependencies]\nlibc = \"0.2\"\n",
       {}},
      {"a Cargo section",
       "g/Cargo.toml",
       "[dependencies]\nserde = \"1\"\n",
       "[dependencies]\nserde = \"1\"\n[dev-dependencies]\nproptest = \"1\"\n",
       {"dev-dependencies/proptest"}},
      {"a go.mod gains its first require block",
       "h/go.mod",
       "module example.com/h\n\ngo 1.22\n",
       "module example.com/h\n\ngo 1.22\n\nrequire (\n\tacme/errors v0.9.1 // indirect\n)\n",
       {"acme/errors"}},
      {"Gemfile lines",
       "i/Gemfile",
       "source 'https://rubygems.org'\ngem 'pg'\n",
       "source 'https://rubygems.org'\ngem 'pg', '~> 1.5'\ngem 'rails', '~> 7.0'\n",
       {"rails"}},
      {"pubspec.yaml never names anything",
       "j/pubspec.yaml",
       "name: j\n",
       "name: j\ndependencies:\n  http: ^1.0\n",
       {}},
      {"comment-only and version-only edits",
       "k/requirements.txt",
       "requests>=2.30\nflask\n",
       "# pinned\nrequests>=2.31\n\nflask  # web\n",
       {}},
      {"a working text that is not UTF-8", "l/package.json", R"({"dependencies":{}})", invalid_utf8, {}},
      {"a manifest new since the base",
       "m/package.json",
       std::nullopt,
       R"({"dependencies":{"b":"1","a":"1"},"devDependencies":{"a":"1"}})",
       {"dependencies/a", "dependencies/b", "devDependencies/a"}},
      {"a deleted manifest", "n/package.json", R"({"dependencies":{"a":"1"}})", std::nullopt, {}},
      {"a path folded to a JSON manifest",
       "Frontend/Package.JSON",
       "{}",
       R"({"dependencies":{"vue":"3"}})",
       {"dependencies/vue"}},
      {"a working text that does not parse",
       "o/package.json",
       R"({"dependencies":{"a":"1"}})",
       R"({"dependencies":{"a":"1","b":)",
       {}},
      {"a base text that does not parse",
       "p/package.json",
       R"({"dependencies":)",
       R"({"dependencies":{"a":"1"}})",
       {"dependencies/a"}},
      {"repeats are kept in the working order", "q/requirements.txt", "a\n", "b\na\nb\n", {"b", "b"}},
      {"a working TOML text nested too deep adds nothing",
       "r/Cargo.toml",
       "[dependencies]\nserde = \"1\"\n",
       deep_key + " = 1\n[dependencies]\nserde = \"1\"\nrand = \"1\"\n",
       {}},
      {"a base TOML text nested too deep counts as broken",
       "s/pyproject.toml",
       deep_key + " = 1\n",
       "[project]\ndependencies = [\"attrs\"]\n",
       {"attrs"}},
      {"a working JSON text nested too deep adds nothing",
       "t/package.json",
       R"({"dependencies":{"a":"1"}})",
       R"({"dependencies":{"a":"1","b":"1"},"x":)" + deep_array + "}",
       {}},
      {"a base JSON text nested too deep counts as broken",
       "u/composer.json",
       R"({"require":{"a/a":"1"},"x":)" + deep_array + "}",
       R"({"require":{"a/a":"1"}})",
       {"require/a/a"}},
  };
  for (const Case& c : cases) {
    if (c.base) repo_.write(c.path, *c.base);
  }
  // The commit must fall between the two loops. It makes HEAD hold the base forms, and the later
  // edits stay uncommitted so that the working tree differs from it.
  repo_.commit("base");
  for (const Case& c : cases) {
    // A row without a working form has its committed file deleted. A row without a base form gets
    // its file created here, after the commit, so HEAD does not know it.
    if (c.working) {
      repo_.write(c.path, *c.working);
    } else {
      repo_.remove(c.path);
    }
  }
  for (const Case& c : cases) {
    EXPECT_EQ(added_dependencies(repo_.dir(), "HEAD", c.path), c.added) << c.name;
  }
  // A base revision that does not resolve: everything working counts as added.
  EXPECT_EQ(added_dependencies(repo_.dir(), "no-such-rev", "b/package.json"), Names{"dependencies/jest"});
  // The JSON texts past a bound are named, once per manifest; broken ones are not.
  std::vector<core::PassedOverFile> passed_over;
  // The four paths cover the refusals apart: t is too deep on its working side, u on its base
  // side, o is merely broken, and r is TOML, whose depth limit is not reported in this list.
  for (const char* path : {"t/package.json", "u/composer.json", "o/package.json", "r/Cargo.toml"}) {
    // The names were checked above, so only the list matters here. It is shared by the calls,
    // which append to it without clearing it.
    added_dependencies(repo_.dir(), "HEAD", path, &passed_over);
  }
  EXPECT_EQ(passed_over, (std::vector<core::PassedOverFile>{{"t/package.json", core::JsonRefusal::TooDeep},
                                                            {"u/composer.json", core::JsonRefusal::TooDeep}}));
}

// A manifest of more than the bound is read on neither side: a working one
// adds nothing, a committed one counts as no base; both are named. One at the
// bound is read.
TEST_F(AddedDependencies, NeitherSideIsReadPastTheSizeBound) {
  using core::testing::padded_to;
  const size_t bound = core::kMaxProjectJsonBytes;
  // "at" and "past" have small bases, so only their working side meets the bound. "base" is the
  // reverse, with an oversized commit and a small working file.
  repo_.write("at/requirements.txt", "flask\n");
  repo_.write("past/requirements.txt", "flask\n");
  repo_.write("base/requirements.txt", padded_to("flask\n", bound + 1));
  repo_.commit("base");
  repo_.write("at/requirements.txt", padded_to("flask\nleft-pad\n", bound));
  repo_.write("past/requirements.txt", padded_to("flask\nleft-pad\n", bound + 1));
  repo_.write("base/requirements.txt", "flask\n");

  std::vector<core::PassedOverFile> passed_over;
  // The file of exactly the bound is read whole: flask is in both versions, so left-pad alone is
  // new.
  EXPECT_EQ(added_dependencies(repo_.dir(), "HEAD", "at/requirements.txt", &passed_over), Names{"left-pad"});
  EXPECT_EQ(added_dependencies(repo_.dir(), "HEAD", "past/requirements.txt", &passed_over), Names{});
  // flask stands in the committed file too, but that file is one byte over and counts as no base,
  // so flask is reported as added.
  EXPECT_EQ(added_dependencies(repo_.dir(), "HEAD", "base/requirements.txt", &passed_over), Names{"flask"});
  // The list follows the order of the calls, and the manifest at the bound has no entry.
  EXPECT_EQ(passed_over, (std::vector<core::PassedOverFile>{{"past/requirements.txt", core::JsonRefusal::TooLarge},
                                                            {"base/requirements.txt", core::JsonRefusal::TooLarge}}));
  // The sides are judged apart: the refused working file does not take the small base text with
  // it, and too_large tells this case from a file that is simply absent.
  const ManifestTexts past = file_text_at_revision(repo_.dir(), "HEAD", "past/requirements.txt");
  EXPECT_EQ(past.working, std::nullopt);
  EXPECT_EQ(past.base, "flask\n");
  EXPECT_TRUE(past.too_large);
  const ManifestTexts base = file_text_at_revision(repo_.dir(), "HEAD", "base/requirements.txt");
  EXPECT_EQ(base.base, std::nullopt);
  EXPECT_EQ(base.working, "flask\n");
  EXPECT_TRUE(base.too_large);
  EXPECT_FALSE(file_text_at_revision(repo_.dir(), "HEAD", "at/requirements.txt").too_large);
}

TEST_F(AddedDependencies, ASubProjectReadsItsManifestFromTheTopOfTheWorkTree) {
  repo_.write("apps/web/package.json", R"({"dependencies":{"react":"18"}})");
  repo_.commit("base");
  repo_.write("apps/web/package.json", R"({"dependencies":{"left-pad":"1","react":"18"}})");
  // The repository path, asked from the project folder below the top.
  fs::path project = repo_.dir() / "apps/web";
  // The root and the path overlap on purpose. Joining them would give
  // apps/web/apps/web/package.json, which does not exist, so a working text can only come from
  // resolving the path at the top of the work tree.
  ManifestTexts texts = file_text_at_revision(project, "HEAD", "apps/web/package.json");
  EXPECT_EQ(texts.base, R"({"dependencies":{"react":"18"}})");
  EXPECT_EQ(texts.working, R"({"dependencies":{"left-pad":"1","react":"18"}})");
  EXPECT_EQ(added_dependencies(project, "HEAD", "apps/web/package.json"), Names{"dependencies/left-pad"});
}

TEST_F(AddedDependencies, AWorkingManifestIsNeverReadThroughALink) {
  // This folder lies outside the repository and holds a well-formed manifest with one dependency,
  // so a reader that followed a link would show itself by returning text.
  history::testing::TempDir elsewhere;
  // The stream is a temporary, closed at the end of the statement, so the bytes are written out
  // before anything reads the file.
  std::ofstream(elsewhere.dir() / "package.json") << R"({"dependencies":{"secret":"1"}})";
  // The commit needs some content, and the manifests must not be part of it.
  repo_.write("web/keep.txt", "x");
  repo_.commit("base");
  // Two shapes of link are tried: here the manifest itself is the link, and below it is a plain
  // file reached through a linked folder. Checking only the last part of the path would miss the
  // second.
  fs::create_symlink(elsewhere.dir() / "package.json", repo_.dir() / "package.json");
  fs::create_directory_symlink(elsewhere.dir(), repo_.dir() / "linked");
  EXPECT_EQ(file_text_at_revision(repo_.dir(), "HEAD", "package.json").working, std::nullopt);
  EXPECT_EQ(file_text_at_revision(repo_.dir(), "HEAD", "linked/package.json").working, std::nullopt);
  EXPECT_EQ(added_dependencies(repo_.dir(), "HEAD", "linked/package.json"), Names{});
  // Outside any repository the project folder is the top.
  std::ofstream(elsewhere.dir() / "go.mod") << "module x\nrequire a/b v1\n";
  // With no repository there is no HEAD to read a base from, but the missing base does not stop
  // the working file from being read.
  ManifestTexts plain = file_text_at_revision(elsewhere.dir(), "HEAD", "go.mod");
  EXPECT_EQ(plain.base, std::nullopt);
  EXPECT_EQ(plain.working, "module x\nrequire a/b v1\n");
}

}  // namespace
}  // namespace gw::engine
