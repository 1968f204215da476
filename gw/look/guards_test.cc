/*
 * Checks which tests guard which files and how the digest over those tests is built. The first
 * tests use hand-made import graphs or guard tables, so no file is read and file ids are known by
 * position. The fixture tests write a small project into a git repository, analyse it and compare
 * digests of the work tree with those at HEAD. Reach comes from the analysis and digests from the
 * texts, so one analysis can serve several reads after a test's text has changed.
 */
#include "gw/look/guards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gw/extract/facts.h"
#include "gw/extract/surface.h"
#include "gw/history/git.h"
#include "gw/history/test_repo.h"

namespace gw::look {
namespace {

using history::testing::TestRepo;

// A PathSet has no fixed order, so results are brought into byte order before they are compared
// with a written list.
std::vector<std::string> sorted(const PathSet& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// An analysis of the given files (ids in this order) and import edges only.
RepoAnalysis graph_of(const std::vector<std::string>& paths, std::vector<core::Edge> edges) {
  // Edges name files by position in `paths`, so the paths must be distinct: one given twice would
  // be interned once and shift every later id.
  RepoAnalysis a;
  for (const std::string& p : paths) a.extraction.files.intern(p);
  a.extraction.graph = core::csr_from_edges(std::move(edges), static_cast<uint32_t>(paths.size()));
  return a;
}

// Edges hold the import kind as a plain byte, hence the cast.
constexpr auto kTypeOnly = static_cast<uint8_t>(extract::ImportKind::TypeOnly);

TEST(MarkGuardedFiles, ReachFromSeeds) {
  // By id: 0 imports 3, 4 imports 5, 5 imports 6 for types only, 8 imports 5. No edge leads from
  // crates/a/tests/it.rs (2) to its own package, so it can reach 0 and 1 only through the "src/"
  // prefix, and 3 through 0.
  RepoAnalysis a = graph_of(
      {"crates/a/src/lib.rs", "crates/a/src/x.rs", "crates/a/tests/it.rs", "crates/b/src/lib.rs", "tests/it.rs",
       "src/util.ts", "src/types.ts", "crates/a/tests/common/mod.rs", "lone.ts"},
      {{0, 3}, {4, 5}, {5, 6, 1, kTypeOnly}, {8, 5}});
  struct Case {
    const char* what;
    PathSet seeds;
    std::vector<std::string> want;
  };
  // Each wanted list is in byte order, as sorted() returns it. In the last case lone.ts brings in
  // util.ts and then types.ts (8 to 5 to 6), while crates/b/src/lib.rs imports nothing and adds
  // only itself.
  const Case cases[] = {
      {"an integration test reaches its package's src folder and what that imports",
       {"crates/a/tests/it.rs"},
       {"crates/a/src/lib.rs", "crates/a/src/x.rs", "crates/a/tests/it.rs", "crates/b/src/lib.rs"}},
      {"a top-level tests folder gives no prefix; type-only imports count",
       {"tests/it.rs"},
       {"src/types.ts", "src/util.ts", "tests/it.rs"}},
      {"a folder after tests/ gives no prefix", {"crates/a/tests/common/mod.rs"}, {"crates/a/tests/common/mod.rs"}},
      {"a seed that is no file still gives its prefix",
       {"crates/a/tests/gone.rs"},
       {"crates/a/src/lib.rs", "crates/a/src/x.rs", "crates/b/src/lib.rs"}},
      {"no seeds", {}, {}},
      {"several seeds", {"lone.ts", "crates/b/src/lib.rs"}, {"crates/b/src/lib.rs", "lone.ts", "src/types.ts", "src/util.ts"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(mark_guarded_files(a, c.seeds)), c.want) << c.what;
}

// Each case passes a single path, so the order of the set cannot affect the result. "tests/it.rs"
// has no slash before "tests" and so names no package.
TEST(RustTestTargets, Prefixes) {
  struct Case {
    const char* path;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"crates/core/tests/api.rs", {"crates/core/src/"}},
      {"tests/it.rs", {}},
      {"crates/a/tests/common/mod.rs", {}},
      {"a/tests/b/tests/c.rs", {"a/tests/b/src/"}},
      {"a/tests/c.py", {}},
      {"a/tests/c.rs.bak", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rust_test_targets(PathSet{c.path}), c.want) << c.path;
}

TEST(GuardsDigest, SortedByPathWhateverTheFileOrder) {
  // The guards keep only a pointer to this interner, so it has to stay alive as long as `g` is
  // used.
  core::Interner files;
  for (const char* p : {"z.test.ts", "src/x.ts", "a.test.ts", "lone.test.ts"}) files.intern(p);
  TestGuards g;
  g.files = &files;
  core::Digest dz{}, da{}, dl{};
  // The fill bytes are the ASCII codes of z, a and l, so the expected digest bytes below can be
  // written as 32 repeated letters.
  dz.fill(0x7a);
  da.fill(0x61);
  dl.fill(0x6c);
  // z.test.ts comes first in file order and reaches src/x.ts; so does a.test.ts.
  g.tests = {{"z.test.ts", dz}, {"a.test.ts", da}, {"lone.test.ts", dl}};
  // Columns are file ids in interning order: z.test.ts, src/x.ts, a.test.ts, lone.test.ts. Each
  // test also has its own flag set, which makes it a guard of itself.
  g.reaches = {{true, true, false, false}, {false, true, true, false}, {false, false, false, true}};

  GuardsDigest x = guards_digest(g, "src/x.ts");
  EXPECT_EQ(x.guards, (std::vector<std::string>{"a.test.ts", "z.test.ts"}));
  // Path and digest follow each other without a separator, and a.test.ts comes first although its
  // file id is higher.
  std::string bytes = "a.test.ts" + std::string(32, 'a') + "z.test.ts" + std::string(32, 'z');
  EXPECT_EQ(x.digest, core::blake3(bytes));

  // A test that imports nothing guards only itself.
  GuardsDigest lone = guards_digest(g, "lone.test.ts");
  EXPECT_EQ(lone.guards, std::vector<std::string>{"lone.test.ts"});
  EXPECT_EQ(lone.digest, core::blake3("lone.test.ts" + std::string(32, 'l')));

  // Neither path was interned, so there is no flag to look up and the result is the hash of no
  // bytes.
  for (const char* nobody : {"src/other.ts", "not/a/file.ts"}) {
    GuardsDigest none = guards_digest(g, nobody);
    EXPECT_TRUE(none.guards.empty()) << nobody;
    EXPECT_EQ(none.digest, core::blake3("")) << nobody;
  }
  // A default value has a null `files` pointer and must give the same empty result.
  EXPECT_EQ(guards_digest(TestGuards{}, "src/x.ts").digest, core::blake3(""));
}

TEST(FindTestGuardsOf, KeepsExactlyTheTestsThatReachThePaths) {
  // x.rs imports lib.rs, and tests/uses_x.rs imports x.rs. crates/b has a test but no file under
  // "src/", so that test reaches only itself.
  RepoAnalysis a = graph_of({"crates/a/src/lib.rs", "crates/a/src/x.rs", "crates/a/tests/it.rs", "tests/other.rs",
                             "tests/uses_x.rs", "crates/b/tests/it.rs"},
                            {{1, 0}, {4, 1}});
  // With a null repository no text can be read at HEAD, which does not matter here: only the
  // guards' names and number are compared.
  TestGuards all = find_test_guards(a, nullptr, "HEAD");
  ASSERT_EQ(all.tests.size(), 4u);
  for (const char* path : {"crates/a/src/lib.rs", "crates/a/src/x.rs", "tests/other.rs"}) {
    TestGuards some = find_test_guards_of(a, nullptr, "HEAD", {path});
    EXPECT_EQ(guards_digest(some, path).guards, guards_digest(all, path).guards) << path;
    // The counts must match too, or a kept test that does not reach the path would go unnoticed.
    EXPECT_EQ(some.tests.size(), guards_digest(all, path).guards.size()) << path;
  }
  // it.rs gets here by the package rule, uses_x.rs by two imports (4 to 1 to 0).
  EXPECT_EQ(guards_digest(all, "crates/a/src/lib.rs").guards,
            (std::vector<std::string>{"crates/a/tests/it.rs", "tests/uses_x.rs"}));
}

// Gives each test a fresh repository with one commit. tests/a.test.ts reaches src/a.ts only by way
// of src/b.ts, and tests/none.test.ts imports nothing.
class FindTestGuards : public ::testing::Test {
 protected:
  // Runs once, before the first fixture object and its repository are made, so git settings of the
  // machine cannot change the results.
  static void SetUpTestSuite() { history::testing::isolate_git_config(); }
  void SetUp() override {
    repo.write("package.json", "{\"name\": \"app\"}\n");
    repo.write("src/a.ts", "export function a() { return 1; }\n");
    repo.write("src/b.ts", "import { a } from './a';\nexport const b = a();\n");
    repo.write("tests/a.test.ts", "import { b } from '../src/b';\n// checks b\ntest('b', () => b);\n");
    repo.write("tests/none.test.ts", "test('nothing', () => 1);\n");
    repo.commit("start");
  }
  // The reference points into `g`; with a temporary it is good only until the end of the full
  // expression. A path that is not among the tests throws, so it cannot pass for a test with a
  // zero digest.
  const TestDigest& digest_of(const TestGuards& g, std::string_view path) {
    for (const TestDigest& t : g.tests) {
      if (t.path == path) return t;
    }
    throw std::runtime_error("no such test");
  }
  TestRepo repo;
};

TEST_F(FindTestGuards, DigestsAndReaches) {
  RepoAnalysis a = analyze_uncached(repo.dir());
  history::Repository handle = history::open_repository(repo.dir());
  TestGuards g = find_test_guards(a, handle.get(), std::nullopt);
  ASSERT_EQ(g.tests.size(), 2u);
  ASSERT_EQ(g.reaches.size(), 2u);
  // The expected surface is made under another file name and without the comment line, so neither
  // may enter the digest.
  EXPECT_EQ(digest_of(g, "tests/a.test.ts").digest,
            extract::file_surface("a.ts", "import { b } from '../src/b';\ntest('b', () => b);\n").digest);
  EXPECT_EQ(guards_digest(g, "src/a.ts").guards, std::vector<std::string>{"tests/a.test.ts"});
  EXPECT_EQ(guards_digest(g, "tests/none.test.ts").guards, std::vector<std::string>{"tests/none.test.ts"});

  // Kept to the tests of some paths: the same guards for those paths.
  TestGuards some = find_test_guards_of(a, handle.get(), std::nullopt, {"src/a.ts", "not/a/file.ts"});
  // A path that is no file of the analysis adds no test, and an empty list keeps none.
  ASSERT_EQ(some.tests.size(), 1u);
  EXPECT_EQ(some.tests[0].path, "tests/a.test.ts");
  EXPECT_EQ(guards_digest(some, "src/a.ts").digest, guards_digest(g, "src/a.ts").digest);
  EXPECT_TRUE(find_test_guards_of(a, handle.get(), std::nullopt, {}).tests.empty());

  // An edit to a comment keeps the digest; an edit to the code does not.
  TestGuards at_head = find_test_guards(a, handle.get(), "HEAD");
  repo.write("tests/a.test.ts", "import { b } from '../src/b';\n// checks b well\ntest('b', () => b);\n");
  // The analysis is not run again: the edits leave the imports as they were, and the texts are
  // read anew by each call.
  EXPECT_EQ(guards_digest(find_test_guards(a, handle.get(), std::nullopt), "src/a.ts").digest,
            guards_digest(at_head, "src/a.ts").digest);
  repo.write("tests/a.test.ts", "import { b } from '../src/b';\ntest('b', () => b + 1);\n");
  EXPECT_NE(guards_digest(find_test_guards(a, handle.get(), std::nullopt), "src/a.ts").digest,
            guards_digest(at_head, "src/a.ts").digest);
}

TEST_F(FindTestGuards, UnreadableTextsGiveZeroDigestsAndKeepTheirReach) {
  // Written after the fixture's commit, so the analysis of the work tree sees it while HEAD does
  // not.
  repo.write("tests/new.test.ts", "import { a } from '../src/a';\ntest('a', a);\n");
  RepoAnalysis a = analyze_uncached(repo.dir());
  history::Repository handle = history::open_repository(repo.dir());
  // Not committed yet: missing at HEAD.
  TestGuards at_head = find_test_guards(a, handle.get(), "HEAD");
  EXPECT_EQ(digest_of(at_head, "tests/new.test.ts").digest, core::Digest{});
  // The new test still counts as a guard, because its reach comes from the analysed imports and
  // not from the text at HEAD.
  EXPECT_EQ(guards_digest(at_head, "src/a.ts").guards,
            (std::vector<std::string>{"tests/a.test.ts", "tests/new.test.ts"}));
  // Without a repository no revision can be read.
  EXPECT_EQ(digest_of(find_test_guards(a, nullptr, "HEAD"), "tests/a.test.ts").digest, core::Digest{});

  // A test replaced by a link to a file outside the project is not read.
  history::testing::TempDir outside;
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // anything reads it.
  std::ofstream(outside.dir() / "x.ts") << "export const secret = 1;\n";
  // A link cannot be created over an existing file. The analysis still lists the path as a test.
  std::filesystem::remove(repo.dir() / "tests/new.test.ts");
  std::filesystem::create_symlink(outside.dir() / "x.ts", repo.dir() / "tests/new.test.ts");
  TestGuards work = find_test_guards(a, handle.get(), std::nullopt);
  EXPECT_EQ(digest_of(work, "tests/new.test.ts").digest, core::Digest{});
  // A real file still gets a digest, so the zero above is due to the link and not to a failed read
  // of the whole tree.
  EXPECT_NE(digest_of(work, "tests/a.test.ts").digest, core::Digest{});
}

}  // namespace
}  // namespace gw::look
