/*
 * Checks the behaviour analysis end to end on real files: a typical case builds a temporary git
 * repository, commits a start state, edits the work tree and passes the root to behavior_of. That
 * helper analyses the tree in two ways, requires equal reports and returns the plain result. The
 * cases then flatten the result with seen and graded and compare whole lists, so a missing, extra
 * or misplaced entry fails too. Fields those two leave out, such as theta, impact, the digests and
 * too_large, are checked directly where a case depends on them.
 */
#include "gw/look/behavior.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "gw/history/test_repo.h"
#include "gw/look/behavior_report.h"
#include <nlohmann/json.hpp>

namespace gw::look {
namespace {

using history::testing::TempDir;
using history::testing::TestRepo;

// What a test compares of one change.
struct Seen {
  std::string path;
  std::string name;
  std::string change;
  std::string sym;
  bool exported;
  bool guarded;
  friend bool operator==(const Seen&, const Seen&) = default;
  // Lets a failed comparison print readable entries; the two flags appear only when they are set.
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.path << " " << s.name << " " << s.change << " " << s.sym << (s.exported ? " exported" : "")
              << (s.guarded ? " guarded" : "");
  }
};

// Keeps the order of the analysis, so the expected lists also fix the order of changes. Impact,
// theta and the digests are dropped here.
std::vector<Seen> seen(const BehaviorAnalysis& b) {
  std::vector<Seen> out;
  for (const ItemChange& c : b.changes) {
    out.push_back({c.path, c.name, std::string(change_kind_text(c.change)), std::string(item_kind_text(c.sym)),
                   c.exported, c.guarded});
  }
  return out;
}

// What a test compares of the evidence for one file; subject and ground are left out because they
// are digests.
struct Graded {
  std::string path;
  std::string grade;
  std::vector<std::string> moved;
  std::vector<std::string> guards;
  friend bool operator==(const Graded&, const Graded&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Graded& g) {
    os << g.path << " " << g.grade << " moved[";
    for (const auto& m : g.moved) os << m << ",";
    os << "] guards[";
    for (const auto& m : g.guards) os << m << ",";
    return os << "]";
  }
};

// Turns each evidence entry into its comparable form without sorting, neither the entries nor
// their moved and guards lists.
std::vector<Graded> graded(const BehaviorAnalysis& b) {
  std::vector<Graded> out;
  for (const FileEvidence& e : b.evidence) {
    out.push_back({e.path, std::string(evidence_grade_text(e.grade)), e.moved, e.guards});
  }
  return out;
}

// Every case also holds that the status read on its own thread during the
// analysis gives the same answer as the one read by the behaviour analysis.
BehaviorAnalysis behavior_of(const std::filesystem::path& root) {
  BehaviorAnalysis plain = analyze_behavior(analyze_uncached(root));
  // The loader hands back an empty map and the saver drops its rows, so this run, like the
  // uncached one, starts with no cached facts.
  RepoAnalysis with_status = analyze_repository(
      root, [] { return extract::CachedFactsMap{}; }, [](const std::vector<extract::FactsRow>&) {}, true);
  // The comparison covers what the report holds. The digests and too_large are not part of it, so
  // a difference there would not show at this point.
  EXPECT_EQ(behavior_report(analyze_behavior(with_status)).dump(1), behavior_report(plain).dump(1));
  return plain;
}

// Two exported items, so that an edit of add alone also shows that the untouched ZERO yields no
// change.
const char* kCore = "export function add(a: number, b: number) {\n  return a + b;\n}\n\nexport const ZERO = 0;\n";
const char* kLonely = "export function shout(s: string) {\n  return s.toUpperCase();\n}\n";
const char* kCoreTest = "import { add } from '../src/core';\n\ntest('add', () => add(1, 2));\n";

// A small project: src/core.ts is tested, src/lonely.ts is not.
class Behavior : public ::testing::Test {
 protected:
  // Runs before every case of the fixture, so each starts from a clean tree with exactly one
  // commit, whose id stays in first.
  void SetUp() override {
    repo.write(".gitignore", ".gantrywell/\n");
    repo.write("src/core.ts", kCore);
    repo.write("src/lonely.ts", kLonely);
    repo.write("tests/core.test.ts", kCoreTest);
    first = repo.commit("start");
  }
  TestRepo repo;
  std::string first;
};

// A file touched but not changed is no change, also to a status read beside
// the extraction, which looks the file's blob id up by the extraction's digest.
TEST_F(Behavior, TouchedFileIsNoChange) {
  // The first entry is the access time and the second the modification time. The bytes stay as
  // committed, so only a look at the content can tell that nothing changed.
  const struct timespec times[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (repo.dir() / "src/core.ts").c_str(), times, 0), 0);
  BehaviorAnalysis b = behavior_of(repo.dir());
  EXPECT_FALSE(b.working);
  EXPECT_TRUE(b.changes.empty());
}

TEST_F(Behavior, BodyEditOfAnUntestedFunctionIsUnwatched) {
  // No test imports src/lonely.ts, so the edit must come out unguarded, with empty moved and
  // guards lists, although the project does have tests.
  repo.write("src/lonely.ts", "export function shout(s: string) {\n  return s.toUpperCase() + '!';\n}\n");
  BehaviorAnalysis b = behavior_of(repo.dir());
  EXPECT_TRUE(b.available);
  EXPECT_TRUE(b.working);
  EXPECT_EQ(b.base, "HEAD");
  EXPECT_EQ(b.files, 1u);
  EXPECT_EQ(b.torn_files, 0u);
  EXPECT_TRUE(b.has_tests);
  EXPECT_EQ(seen(b), (std::vector<Seen>{{"src/lonely.ts", "shout", "body-changed", "function", true, false}}));
  EXPECT_EQ(graded(b), (std::vector<Graded>{{"src/lonely.ts", "unwatched", {}, {}}}));
  ASSERT_EQ(b.changes.size(), 1u);
  EXPECT_EQ(b.changes[0].theta, std::nullopt);  // far too little history
}

TEST_F(Behavior, TheSameEditInATestedFileIsGuarded) {
  const std::string edited =
      "export function add(a: number, b: number) {\n  return b + a;\n}\n\nexport const ZERO = 0;\n";
  repo.write("src/core.ts", edited);
  BehaviorAnalysis b = behavior_of(repo.dir());
  EXPECT_EQ(seen(b), (std::vector<Seen>{{"src/core.ts", "add", "body-changed", "function", true, true}}));
  EXPECT_EQ(graded(b), (std::vector<Graded>{{"src/core.ts", "independent", {}, {"tests/core.test.ts"}}}));
  ASSERT_EQ(b.evidence.size(), 1u);
  // The subject is the digest of the file's surface as edited, so recomputing it from the same
  // path and text must give the same value.
  EXPECT_EQ(b.evidence[0].subject, extract::file_surface("src/core.ts", edited).digest);
  EXPECT_NE(b.evidence[0].ground, core::blake3(""));
}

TEST_F(Behavior, SignatureChangeNewFileAndDeletedFile) {
  repo.write("src/core.ts", "export function add(a: number, b: number, c = 0) {\n  return a + b;\n}\n\nexport const ZERO = 0;\n");
  repo.write("src/fresh.ts", "export function hello() {\n  return 'hi';\n}\nexport type Name = string;\n");
  repo.remove("src/lonely.ts");
  BehaviorAnalysis b = behavior_of(repo.dir());
  // One modified, one new and one deleted file: each of the three counts.
  EXPECT_EQ(b.files, 3u);
  // Name is expected before hello although the source declares it second, so the order within a
  // file is not that of the text. The added parameter c turns the change of add into a signature
  // change.
  EXPECT_EQ(seen(b), (std::vector<Seen>{
                         {"src/core.ts", "add", "signature-changed", "function", true, true},
                         {"src/fresh.ts", "Name", "added", "type", true, false},
                         {"src/fresh.ts", "hello", "added", "function", true, false},
                         {"src/lonely.ts", "shout", "removed", "function", true, false},
                     }));
  EXPECT_EQ(graded(b), (std::vector<Graded>{{"src/core.ts", "independent", {}, {"tests/core.test.ts"}},
                                            {"src/fresh.ts", "unwatched", {}, {}},
                                            {"src/lonely.ts", "unwatched", {}, {}}}));
  // A deleted file has no working surface.
  EXPECT_EQ(b.evidence[2].subject, core::Digest{});
}

TEST_F(Behavior, AChangedTestEntanglesTheFilesItReaches) {
  repo.write("src/core.ts", "export function add(a: number, b: number) {\n  return a + b + 0;\n}\n\nexport const ZERO = 0;\n");
  // The changed call gives the test a new surface. It therefore stands in both lists: in guards
  // because it reaches src/core.ts, and in moved because it changed together with it.
  repo.write("tests/core.test.ts", "import { add } from '../src/core';\n\ntest('add', () => add(2, 2));\n");
  BehaviorAnalysis b = behavior_of(repo.dir());
  EXPECT_EQ(b.files, 2u);  // the test counts, but yields no item changes
  EXPECT_EQ(seen(b), (std::vector<Seen>{{"src/core.ts", "add", "body-changed", "function", true, true}}));
  EXPECT_EQ(graded(b),
            (std::vector<Graded>{{"src/core.ts", "entangled", {"tests/core.test.ts"}, {"tests/core.test.ts"}}}));

  // A test touched only in its comments did not move.
  repo.write("tests/core.test.ts", "import { add } from '../src/core';\n// adds\ntest('add', () => add(1, 2));\n");
  // The call is back to the committed add(1, 2), leaving the comment as the only difference. The
  // test still guards the file, but moved is empty and the grade returns to independent.
  EXPECT_EQ(graded(behavior_of(repo.dir())),
            (std::vector<Graded>{{"src/core.ts", "independent", {}, {"tests/core.test.ts"}}}));
}

TEST_F(Behavior, TornFilesAreCounted) {
  // The call is never closed, which puts a syntax error inside shout.
  repo.write("src/lonely.ts", "export function shout(s: string) {\n  return s.toUpperCase(;\n}\n");
  BehaviorAnalysis b = behavior_of(repo.dir());
  EXPECT_EQ(b.torn_files, 1u);
  EXPECT_TRUE(b.changes.empty());  // the only item holds the error
}

TEST_F(Behavior, CleanTreeComparesTheLastCommitWithItsParent) {
  // The fixture has committed everything, so there is no working change to compare and the
  // analysis turns to the last commit, which is the first one here.
  EXPECT_FALSE(behavior_of(repo.dir()).available);  // a root commit has no parent

  repo.write("src/lonely.ts", "export function shout(s: string) {\n  return s;\n}\n");
  repo.commit("quieter");
  BehaviorAnalysis b = behavior_of(repo.dir());
  EXPECT_TRUE(b.available);
  EXPECT_FALSE(b.working);
  // When commits are compared, the base is the parent's id cut to seven characters, not the "HEAD"
  // that stands for a comparison with the work tree.
  EXPECT_EQ(b.base, first.substr(0, 7));
  EXPECT_EQ(seen(b), (std::vector<Seen>{{"src/lonely.ts", "shout", "body-changed", "function", true, false}}));

  // Only a non-source file uncommitted: still the last commit.
  repo.write("README.md", "hello\n");
  EXPECT_FALSE(behavior_of(repo.dir()).working);
}

// A changed file too large to parse, as it is now or as it was committed,
// is never read: it is left out of the comparison and named, and the other
// changed files are compared as before.
TEST_F(Behavior, AFileTooLargeOnEitherSideIsPassedOverUnread) {
  // The run of x alone is as long as the limit, so the code before it pushes the file over. It
  // begins with a valid function, so a file that was read after all would show up as a change of
  // gen.
  const std::string big = "export function gen() {\n  return 1;\n}\n//" +
                          std::string(extract::kMaxParsedFileBytes, 'x') + "\n";
  const std::string small = "export function gen(n: number) {\n  return n;\n}\n";
  const std::vector<Seen> lonely = {{"src/lonely.ts", "shout", "body-changed", "function", true, false}};
  repo.write("src/lonely.ts", "export function shout(s: string) {\n  return s + '!';\n}\n");

  // First the work tree side is too large: the file is new and uncommitted.
  repo.write("src/gen.ts", big);
  BehaviorAnalysis working = behavior_of(repo.dir());
  EXPECT_EQ(seen(working), lonely);
  EXPECT_EQ(working.too_large, std::vector<std::string>{"src/gen.ts"});

  repo.commit("generated");
  // The commit took in the earlier edit of this file, so it needs a fresh one to appear among the
  // changes again. This time the committed side of src/gen.ts is the large one and the work tree
  // side is small.
  repo.write("src/lonely.ts", "export function shout(s: string) {\n  return s + '?';\n}\n");
  repo.write("src/gen.ts", small);
  BehaviorAnalysis committed = behavior_of(repo.dir());
  EXPECT_EQ(seen(committed), lonely);
  EXPECT_EQ(committed.too_large, std::vector<std::string>{"src/gen.ts"});

  // Within the bound on both sides it is compared again.
  repo.commit("small");
  // The commit before this stored the small text, so both sides now fit and gen is compared like
  // any other item.
  repo.write("src/gen.ts", "export function gen(n: number) {\n  return n + 1;\n}\n");
  BehaviorAnalysis compared = behavior_of(repo.dir());
  EXPECT_EQ(seen(compared), (std::vector<Seen>{{"src/gen.ts", "gen", "body-changed", "function", true, false}}));
  EXPECT_TRUE(compared.too_large.empty());
}

TEST(BehaviorOutsideARepository, Unavailable) {
  TempDir dir;
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the analysis reads it.
  std::ofstream(dir.dir() / "a.ts") << "export const a = 1;\n";
  BehaviorAnalysis b = behavior_of(dir.dir());
  EXPECT_FALSE(b.available);
  EXPECT_EQ(b.base, "");
  EXPECT_EQ(b.files, 0u);
  EXPECT_TRUE(b.changes.empty());
  EXPECT_TRUE(b.evidence.empty());
  EXPECT_FALSE(b.has_tests);
  EXPECT_FALSE(b.working);
}

TEST(BehaviorInASubfolder, OnlyTheProjectCountsWithItsOwnPaths) {
  TestRepo repo;
  repo.write(".gitignore", ".gantrywell/\n");
  repo.write("apps/web/src/page.ts", "export function page() {\n  return 1;\n}\n");
  repo.write("apps/web/tests/page.test.ts", "import { page } from '../src/page';\ntest('p', page);\n");
  repo.write("services/api/main.py", "def main():\n    return 1\n");
  repo.commit("start");
  repo.write("apps/web/src/page.ts", "export function page() {\n  return 2;\n}\n");
  repo.write("services/api/main.py", "def main():\n    return 2\n");
  // The root passed in lies below the repository's top folder. The edit under services/api is
  // outside it and must not count, and the paths expected below are relative to apps/web, not to
  // the repository.
  BehaviorAnalysis b = behavior_of(repo.dir() / "apps/web");
  EXPECT_EQ(b.files, 1u);
  EXPECT_EQ(seen(b), (std::vector<Seen>{{"src/page.ts", "page", "body-changed", "function", true, true}}));
  EXPECT_EQ(graded(b), (std::vector<Graded>{{"src/page.ts", "independent", {}, {"tests/page.test.ts"}}}));
}

TEST(BehaviorWithoutTests, EveryGradeIsUnwatched) {
  TestRepo repo;
  repo.write(".gitignore", ".gantrywell/\n");
  repo.write("lib/a.py", "def a():\n    return 1\n");
  repo.write("lib/b.py", "from lib.a import a\n\ndef b():\n    return a()\n");
  repo.commit("start");
  repo.write("lib/a.py", "def a():\n    return 2\n");
  repo.write("lib/b.py", "from lib.a import a\n\ndef b():\n    return a() + 1\n");
  BehaviorAnalysis b = behavior_of(repo.dir());
  EXPECT_FALSE(b.has_tests);
  // lib/b.py imports lib/a.py, yet an import between two source files is no evidence; with no
  // tests there is nothing to list as a guard.
  EXPECT_EQ(graded(b), (std::vector<Graded>{{"lib/a.py", "unwatched", {}, {}}, {"lib/b.py", "unwatched", {}, {}}}));
  ASSERT_EQ(b.changes.size(), 2u);
  EXPECT_EQ(b.changes[0].impact, 2u);  // reached by itself and lib/b.py
  EXPECT_EQ(b.changes[1].impact, 1u);
}

TEST(BehaviorInlineTests, ARustFileWithItsOwnTestsIsOpaque) {
  TestRepo repo;
  repo.write(".gitignore", ".gantrywell/\n");
  repo.write("Cargo.toml", "[package]\nname = \"calc\"\nversion = \"0.1.0\"\n");
  repo.write("src/lib.rs",
             "pub mod math;\n\npub fn twice(x: u32) -> u32 {\n    x * 2\n}\n\n#[cfg(test)]\nmod tests {\n    #[test]\n"
             "    fn t() { assert_eq!(super::twice(2), 4); }\n}\n");
  repo.write("src/math.rs", "pub fn half(x: u32) -> u32 {\n    x / 2\n}\n");
  repo.write("src/alone.rs", "pub fn alone() -> u32 {\n    1\n}\n");
  repo.commit("start");
  // Only the body of twice differs from the commit; the inline test module is written again word
  // for word.
  repo.write("src/lib.rs",
             "pub mod math;\n\npub fn twice(x: u32) -> u32 {\n    x + x\n}\n\n#[cfg(test)]\nmod tests {\n    #[test]\n"
             "    fn t() { assert_eq!(super::twice(2), 4); }\n}\n");
  repo.write("src/math.rs", "pub fn half(x: u32) -> u32 {\n    x >> 1\n}\n");
  repo.write("src/alone.rs", "pub fn alone() -> u32 {\n    2\n}\n");
  BehaviorAnalysis b = behavior_of(repo.dir());
  // There is no tests folder here, so the cfg(test) module inside src/lib.rs is what makes this
  // true. The guards lists below stay empty even for src/math.rs, which is graded independent.
  EXPECT_TRUE(b.has_tests);
  // math.rs is reached from lib.rs, whose inline tests make it a seed; alone.rs is declared nowhere.
  EXPECT_EQ(graded(b), (std::vector<Graded>{{"src/alone.rs", "unwatched", {}, {}},
                                            {"src/lib.rs", "opaque", {}, {}},
                                            {"src/math.rs", "independent", {}, {}}}));
}

TEST(BehaviorChangeCost, OnlyWithEnoughHistory) {
  TestRepo repo;
  repo.write(".gitignore", ".gantrywell/\n");
  // The filler changes on every pass, so each of the 30 commits has something to record.
  // src/often.ts changes in commits 0 to 4, five in all, and src/seldom.ts in 0 to 3, four in all.
  // That one commit decides below whether a theta is given.
  for (int i = 0; i < 30; ++i) {
    repo.write("src/filler.ts", fmt::format("export const n = {};\n", i));
    if (i < 5) repo.write("src/often.ts", fmt::format("export function often() {{\n  return {};\n}}\n", i));
    if (i < 4) repo.write("src/seldom.ts", fmt::format("export function seldom() {{\n  return {};\n}}\n", i));
    repo.commit(fmt::format("c{}", i));
  }
  // Both files need an uncommitted edit, since theta is read from the entries for changed items.
  repo.write("src/often.ts", "export function often() {\n  return 99;\n}\n");
  repo.write("src/seldom.ts", "export function seldom() {\n  return 99;\n}\n");
  BehaviorAnalysis b = behavior_of(repo.dir());
  ASSERT_EQ(b.changes.size(), 2u);
  EXPECT_EQ(b.changes[0].name, "often");
  ASSERT_TRUE(b.changes[0].theta.has_value());
  EXPECT_GT(*b.changes[0].theta, 0.0);
  EXPECT_EQ(b.changes[1].name, "seldom");
  EXPECT_EQ(b.changes[1].theta, std::nullopt);
}

TEST(BehaviorLinks, NeverReadsThroughALinkOutOfTheProject) {
  TempDir outside;
  std::ofstream(outside.dir() / "secret.ts") << "export function secret() {\n  return 'key';\n}\n";
  std::ofstream(outside.dir() / "other.ts") << "export function other() {\n  return 'key';\n}\n";
  TestRepo repo;
  repo.write(".gitignore", ".gantrywell/\n");
  repo.write("src/plain.ts", "export function plain() {\n  return 1;\n}\n");
  // The link itself is committed, pointing at a file outside the repository that does exist, so
  // following it would succeed and reveal the function secret.
  std::filesystem::create_symlink(outside.dir() / "secret.ts", repo.dir() / "src/link.ts");
  repo.commit("start");
  // A committed link pointed elsewhere, and a plain file replaced by a link.
  std::filesystem::remove(repo.dir() / "src/link.ts");
  std::filesystem::create_symlink(outside.dir() / "other.ts", repo.dir() / "src/link.ts");
  std::filesystem::remove(repo.dir() / "src/plain.ts");
  std::filesystem::create_symlink(outside.dir() / "secret.ts", repo.dir() / "src/plain.ts");
  BehaviorAnalysis b = behavior_of(repo.dir());
  EXPECT_TRUE(b.working);
  // Both paths count as changed files, the link for its new target and src/plain.ts for becoming a
  // link, but only the latter gives an item change.
  EXPECT_EQ(b.files, 2u);
  // The replaced file reads as gone; nothing of the link targets shows.
  EXPECT_EQ(seen(b), (std::vector<Seen>{{"src/plain.ts", "plain", "removed", "function", true, false}}));
}

TEST(BehaviorThreads, SameResultOnOneThreadAndMany) {
  TestRepo repo;
  repo.write(".gitignore", ".gantrywell/\n");
  for (int i = 0; i < 40; ++i) {
    repo.write(fmt::format("src/m{}.ts", i), fmt::format("export function f{0}() {{\n  return {0};\n}}\n", i));
  }
  repo.write("tests/all.test.ts", "import { f1 } from '../src/m1';\nimport { f7 } from '../src/m7';\n");
  repo.commit("start");
  // The even numbers from 0 to 38 give twenty edited files, and src/new.ts adds one more, enough
  // separate work to be spread over threads.
  for (int i = 0; i < 40; i += 2) {
    repo.write(fmt::format("src/m{}.ts", i), fmt::format("export function f{0}() {{\n  return {0} + 1;\n}}\n", i));
  }
  repo.write(fmt::format("src/new.ts"), "export const fresh = 1;\n");
  // Both runs share this one analysis, so any difference must come from analyze_behavior.
  RepoAnalysis a = analyze_uncached(repo.dir());
  std::string many = behavior_report(analyze_behavior(a)).dump();
  std::string one;
  {
    // The limit of one thread holds only while this object lives; the block ends it before the
    // results are compared.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = behavior_report(analyze_behavior(a)).dump();
  }
  EXPECT_EQ(one, many);
  // Equal reports could both be empty; finding the new constant shows that real changes were
  // compared.
  EXPECT_NE(many.find("\"name\":\"fresh\""), std::string::npos);
}

}  // namespace
}  // namespace gw::look
