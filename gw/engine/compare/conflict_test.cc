// Tests of the conflict operation: silent clashes, git's own conflicts, what is left out, order.
#include "gw/engine/compare/conflict.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gw/engine/answer/answer.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"
#include "gw/look/analysis.h"

namespace gw::engine {
namespace {

using history::testing::TempDir;
using history::testing::TestRepo;

// The tests write texts like this one into a real git repository, let branches a and b edit them
// apart, and check what conflict_op reports about merging the two. The place of the edits decides
// the outcome. "let sum = 0;" and "return sum;" have three unchanged lines between them, so git
// joins an edit of one with an edit of the other cleanly. Two different edits of "let sum = 0;"
// are a conflict for git itself. Changing the layout of this text can therefore turn one kind of
// result into the other.
const std::string kTotal =
    "export function total(items: number[]): number {\n"
    "  let sum = 0;\n"
    "  for (const i of items) {\n"
    "    sum += i;\n"
    "  }\n"
    "  return sum;\n"
    "}\n";

// The parameters stand on lines of their own so that one branch can change `value` and the other
// `offset` with the unchanged `factor` line between them. On a single line the two edits would be
// a git conflict instead of a clean merge.
const std::string kScale =
    "export function scale(\n"
    "  value: number,\n"
    "  factor: number,\n"
    "  offset: number,\n"
    "): number {\n"
    "  return value * factor + offset;\n"
    "}\n";

// Replaces the first occurrence only, working on a copy, so the shared constants stay as they are
// and one base text can give several variants.
std::string edit(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  // EXPECT is used because ASSERT can only stand in a function that returns void. The test goes on
  // with the unedited text, and the message names the string that was not found.
  EXPECT_NE(at, std::string::npos) << from;
  // Calling replace with npos would throw std::out_of_range, so a missing string must skip it.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

using Files = std::map<std::string, std::string>;
// A file set to "" is removed.
using Edit = std::function<void(TestRepo&)>;

// Turns a map of paths to texts into an edit that can be run later on a repository. Paths not in
// the map are left alone, so writes({}) changes nothing.
Edit writes(Files files) {
  // The map is captured by value because the returned function may run after the argument is gone.
  return [files](TestRepo& r) {
    for (const auto& [path, text] : files) {
      if (text.empty()) {
        r.remove(path);
      } else {
        r.write(path, text);
      }
    }
  };
}

// A repository whose main holds `base`, with branches "a" and "b" made from it.
class Fixture {
 public:
  // The order matters: the base must be committed on main before the branches are made. An edit
  // runs with its own branch checked out and only changes files, because the commit follows here.
  Fixture(const Files& base, const Edit& on_a, const Edit& on_b) {
    repo.write(".gitignore", ".gantrywell/\n");
    writes(base)(repo);
    repo.commit("base");
    // The start point "main" is looked up when the checkout runs. Naming it keeps a's commit out
    // of b, and it also means that an edit for a which moves main changes where b starts.
    for (auto [name, e] : {std::pair{"a", &on_a}, std::pair{"b", &on_b}}) {
      repo.git({"checkout", "-q", "-b", name, "main"});
      (*e)(repo);
      repo.commit(name);
    }
    // The analysis below reads the directory, so the working tree is put back to main and not left
    // on b.
    repo.git({"checkout", "-q", "main"});
  }
  // Analyses the checked-out tree and hands the two revisions to conflict_op by name. `project` is
  // a folder inside the repository; appending the empty default leaves the path at the
  // repository's root.
  ConflictReport compare(const std::string& a = "a", const std::string& b = "b",
                         const std::string& project = "") const {
    look::RepoAnalysis analysis = look::analyze_uncached(repo.dir() / project);
    return conflict_op(analysis, a, b);
  }
  TestRepo repo;
};

// The part of a finding that most cases compare as a whole. Dependent, impact, theta and
// separate_files are left out and checked on the finding itself where they matter. The stream
// operator lets a failed comparison print readable values.
struct Seen {
  std::string kind, symbol, path, a_change, b_change;
  bool blocking;
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.kind << " " << s.symbol << " " << s.path << " " << s.a_change << "/" << s.b_change
              << (s.blocking ? " blocking" : "");
  }
};

// Keeps the order of the findings, so comparing with an expected list checks their order too.
std::vector<Seen> seen(const ConflictReport& r) {
  std::vector<Seen> out;
  for (const ConflictFinding& f : r.findings) {
    out.push_back({std::string(conflict_kind_text(f.kind)), f.symbol, f.path, f.a_change, f.b_change, f.blocking});
  }
  return out;
}

// Several tests compare message texts word for word, so the language is fixed to English for as
// long as the test object lives.
class ConflictOp : public ::testing::Test {
 protected:
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

TEST_F(ConflictOp, BodiesBlendedFromBothSidesAreASilentBody) {
  // Branch a changes the start value and b the return value. Git merges both without complaint,
  // and the result starts at 1 and returns sum * 2, a body that neither branch had.
  Fixture f({{"src/total.ts", kTotal}},
            writes({{"src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")}}),
            writes({{"src/total.ts", edit(kTotal, "return sum;", "return sum * 2;")}}));
  ConflictReport r = f.compare();
  ASSERT_TRUE(r.available) << r.why.value_or("");
  EXPECT_EQ(r.why, std::nullopt);
  // Both branches start at main's tip and main has not moved since, so that commit is their common
  // ancestor. The one commit on each side gives the two ahead counts of 1.
  EXPECT_EQ(r.base, f.repo.rev("main"));
  EXPECT_EQ(r.a_ahead, 1u);
  EXPECT_EQ(r.b_ahead, 1u);
  EXPECT_EQ(r.a_files, 1u);
  EXPECT_EQ(r.b_files, 1u);
  EXPECT_EQ(r.shared_files, std::vector<std::string>{"src/total.ts"});
  EXPECT_TRUE(r.git_conflicts.empty());
  EXPECT_EQ(seen(r), (std::vector<Seen>{{"silent-body", "total", "src/total.ts", "body", "merged", false}}));
  // A finding is enough to make the branches not disjoint, even when it does not block.
  EXPECT_FALSE(r.disjoint);
  EXPECT_EQ(r.findings[0].dependent, std::nullopt);
  EXPECT_FALSE(r.findings[0].separate_files);
  // Theta stays unset with a history this short; the ordering test below builds a longer one to
  // get values.
  EXPECT_EQ(r.findings[0].theta, std::nullopt);
}

TEST_F(ConflictOp, SignaturesBlendedFromBothSidesAreABlockingSilentPromise) {
  // The merged signature takes a bigint `value` from a and a string `offset` from b, a promise
  // that neither branch made. Unlike a blended body, this blocks.
  Fixture f({{"src/scale.ts", kScale}},
            writes({{"src/scale.ts", edit(kScale, "value: number,", "value: bigint,")}}),
            writes({{"src/scale.ts", edit(kScale, "offset: number,", "offset: string,")}}));
  ConflictReport r = f.compare();
  ASSERT_TRUE(r.available);
  EXPECT_EQ(seen(r), (std::vector<Seen>{{"silent-promise", "scale", "src/scale.ts", "signature", "merged", true}}));
}

TEST_F(ConflictOp, WhatOneSideAloneMadeIsNoClash) {
  struct Case {
    const char* name;
    Files a;
    Files b;
  };
  // In the first two cases both branches change src/total.ts, but no single item is changed by
  // both. In the third they do not even share a file.
  std::vector<Case> cases = {
      // Only a changed the body; git takes a's version.
      {"one side", {{"src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")}},
       {{"src/total.ts", kTotal + "// b was here\n"}}},
      // The item exists on one side only.
      {"added on one side", {{"src/total.ts", kTotal + "export function extra() {\n  return 1;\n}\n"}},
       {{"src/total.ts", edit(kTotal, "return sum;", "return sum * 2;")}}},
      // Different files.
      {"different files", {{"src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")}},
       {{"src/scale.ts", edit(kScale, "offset: number,", "offset: string,")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({{"src/total.ts", kTotal}, {"src/scale.ts", kScale}}, writes(c.a), writes(c.b));
    ConflictReport r = f.compare();
    ASSERT_TRUE(r.available);
    EXPECT_EQ(seen(r), std::vector<Seen>{});
    EXPECT_TRUE(r.git_conflicts.empty());
    // Disjoint does not require separate files: the first two cases share one and still count as
    // disjoint.
    EXPECT_TRUE(r.disjoint);
  }
}

TEST_F(ConflictOp, GitsOwnConflictsAreListedAndNotComparedAgain) {
  // Two kinds of git conflict are set up: both sides give the same line of total.ts different
  // values, and gone.ts is edited on a but removed on b.
  Fixture f({{"src/total.ts", kTotal}, {"src/gone.ts", kScale}},
            writes({{"src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")},
                    {"src/gone.ts", edit(kScale, "value * factor", "value / factor")}}),
            writes({{"src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 2;")}, {"src/gone.ts", ""}}));
  ConflictReport r = f.compare();
  ASSERT_TRUE(r.available);
  // The paths come back in ascending order, whichever kind of conflict they have.
  EXPECT_EQ(r.git_conflicts, (std::vector<std::string>{"src/gone.ts", "src/total.ts"}));
  EXPECT_TRUE(seen(r).empty());
  // Git's conflicts alone rule out disjoint, without a single finding.
  EXPECT_FALSE(r.disjoint);
}

TEST_F(ConflictOp, TestsAndOtherFilesAreNeitherCountedNorCompared) {
  // The edits to the test file are the same pair that gives a silent body under src, so only the
  // path keeps it out. README.md gets different text on the same line, which git cannot merge.
  Fixture f({{"src/total.ts", kTotal}, {"tests/total.test.ts", kTotal}, {"README.md", "x\n"}},
            writes({{"tests/total.test.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")}, {"README.md", "a\n"}}),
            writes({{"tests/total.test.ts", edit(kTotal, "return sum;", "return sum * 2;")}, {"README.md", "b\n"}}));
  ConflictReport r = f.compare();
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.a_files, 0u);
  EXPECT_EQ(r.b_files, 0u);
  EXPECT_TRUE(r.shared_files.empty());
  // The list of git's conflicts is not narrowed to source files, so README.md appears here
  // although both file counts are 0.
  EXPECT_EQ(r.git_conflicts, std::vector<std::string>{"README.md"});
}

const std::string kHelper = "export function helper(n: number): number {\n  return n + 1;\n}\n";
const std::string kUser =
    "import { helper } from './helper';\n\nexport function use(n: number): number {\n  return helper(n);\n}\n"
    "\nfunction inner(n: number): number {\n  return n;\n}\n";

TEST_F(ConflictOp, APromiseBrokenWhileADependentChanged) {
  struct Case {
    const char* name;
    Files a;
    Files b;
    std::vector<Seen> expected;
  };
  // Replaces the whole content of helper.ts, so the exported `helper` goes away while the file
  // itself stays.
  std::string removed = "export function other() {\n  return 2;\n}\n";
  // Changes the body of the exported `use`, which is what makes user.ts count as a changed
  // dependent.
  std::string use_changed = edit(kUser, "return helper(n);", "return helper(n) * 2;");
  // The first two cases break the promise once on each side, and the text about the dependent
  // moves to the other column. The last three each lack one part: a changed public item in the
  // dependent, any change to the dependent at all, or a broken promise, since a new body keeps the
  // signature.
  std::vector<Case> cases = {
      {"removed on a, dependent on b", {{"src/helper.ts", removed}}, {{"src/user.ts", use_changed}},
       {{"promise-and-dependent", "helper", "src/helper.ts", "removed", "touched a file that depends on it", false}}},
      {"signature on b, dependent on a", {{"src/user.ts", use_changed}},
       {{"src/helper.ts", edit(kHelper, "n: number)", "n: string)")}},
       {{"promise-and-dependent", "helper", "src/helper.ts", "touched a file that depends on it",
         "signature-changed", false}}},
      {"dependent changed outside its public items", {{"src/helper.ts", removed}},
       {{"src/user.ts", edit(kUser, "import", "// only a note\nimport")}}, {}},
      {"only the promise's own file on the other side", {{"src/helper.ts", removed}},
       {{"src/other.ts", "export const x = 1;\n"}}, {}},
      {"only a body changed", {{"src/helper.ts", edit(kHelper, "n + 1", "n + 2")}}, {{"src/user.ts", use_changed}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({{"src/helper.ts", kHelper}, {"src/user.ts", kUser}}, writes(c.a), writes(c.b));
    ConflictReport r = f.compare();
    ASSERT_TRUE(r.available);
    EXPECT_EQ(seen(r), c.expected);
    // Does nothing for the cases that expect no finding; the comparison above covers those.
    for (const ConflictFinding& x : r.findings) {
      EXPECT_EQ(x.dependent, "src/user.ts");
      EXPECT_TRUE(x.separate_files);
      EXPECT_GT(x.impact, 0u);
    }
  }
}

TEST_F(ConflictOp, AProjectInASubfolderSeesOnlyItself) {
  // Both branches make git conflicts in app and in lib, so anything reported from lib would show
  // that the project's border leaks.
  Fixture f({{"app/src/total.ts", kTotal}, {"lib/total.ts", kTotal}},
            writes({{"app/src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")},
                    {"lib/total.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")}}),
            writes({{"app/src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 2;")},
                    {"lib/total.ts", edit(kTotal, "let sum = 0;", "let sum = 2;")}}));
  ConflictReport r = f.compare("a", "b", "app");
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.a_files, 1u);
  // Paths are relative to the project folder, so "app/src/total.ts" becomes "src/total.ts".
  EXPECT_EQ(r.shared_files, std::vector<std::string>{"src/total.ts"});
  EXPECT_EQ(r.git_conflicts, std::vector<std::string>{"src/total.ts"});

  // The second repository merges cleanly, which shows that findings use project-relative paths as
  // well.
  Fixture g({{"app/src/total.ts", kTotal}},
            writes({{"app/src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")}}),
            writes({{"app/src/total.ts", edit(kTotal, "return sum;", "return sum * 2;")}}));
  EXPECT_EQ(seen(g.compare("a", "b", "app")),
            (std::vector<Seen>{{"silent-body", "total", "src/total.ts", "body", "merged", false}}));
}

TEST_F(ConflictOp, SameCommitAndAncestorsAreDisjoint) {
  Fixture f({{"src/total.ts", kTotal}}, writes({{"src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")}}),
            writes({}));
  // Comparing a with itself leaves nothing on either side. With main and a, main is the common
  // ancestor, so only a has changes.
  for (auto [a, b] : {std::pair{"a", "a"}, std::pair{"main", "a"}}) {
    ConflictReport r = f.compare(a, b);
    ASSERT_TRUE(r.available);
    EXPECT_TRUE(r.disjoint);
    EXPECT_TRUE(r.findings.empty());
  }
  ConflictReport same = f.compare("a", "a");
  // A commit compared with itself is its own base, not the commit on main that it came from.
  EXPECT_EQ(same.base, f.repo.rev("a"));
  EXPECT_EQ(same.a_files, 0u);
  // An annotated tag names the commit it points to.
  f.repo.git({"tag", "-a", "-m", "release", "v1", "a"});
  // An annotated tag is an object of its own, so the name has to be followed to its commit before
  // comparing.
  EXPECT_TRUE(f.compare("v1", "b").available);
}

TEST_F(ConflictOp, WhyNothingWasCompared) {
  Fixture f({{"src/total.ts", kTotal}}, writes({{"x.ts", "export const x = 1;\n"}}), writes({}));
  // An orphan branch starts without a parent, so its first commit shares no history with a, b or
  // main.
  f.repo.git({"checkout", "-q", "--orphan", "lonely"});
  f.repo.write("y.ts", "export const y = 1;\n");
  f.repo.commit("lonely");
  f.repo.git({"checkout", "-q", "main"});

  // With two unknown names the message speaks of the first one.
  ConflictReport both_bad = f.compare("nope", "nada");
  EXPECT_FALSE(both_bad.available);
  EXPECT_EQ(both_bad.why, "There is no revision called \"nope\"");
  EXPECT_EQ(f.compare("a", "nada").why, "There is no revision called \"nada\"");
  // Git can resolve this name, but to a tree and not to a commit, so it is refused like an unknown
  // name.
  EXPECT_EQ(f.compare("a", "main^{tree}").why, "There is no revision called \"main^{tree}\"");
  ConflictReport unrelated = f.compare("a", "lonely");
  EXPECT_FALSE(unrelated.available);
  EXPECT_EQ(unrelated.why, "a and lonely share no common ancestor");
  EXPECT_EQ(unrelated.base, "");
  // Disjoint stays false when nothing was compared, so it cannot be read as a finding of no
  // overlap.
  EXPECT_FALSE(unrelated.disjoint);

  TempDir outside;
  // Outside a repository the report still carries the names that were asked for.
  ConflictReport none = conflict_op(look::analyze_uncached(outside.dir()), "a", "b");
  EXPECT_FALSE(none.available);
  EXPECT_EQ(none.why, "Not a git repository, so this run's changes cannot be seen.");
  EXPECT_EQ(none.a, "a");
  EXPECT_EQ(none.b, "b");
}

// Findings order: blocking first, then those with a change cost (larger
// first), then reach, path and symbol.
TEST_F(ConflictOp, OrderWithAndWithoutChangeCost) {
  // The two functions get different names but take the same edits, so both give a silent body and
  // only path or cost can order them.
  std::string base_a = edit(kTotal, "total", "alpha");
  std::string base_z = edit(kTotal, "total", "zeta");
  Files base = {{"src/a.ts", base_a}, {"src/z.ts", base_z}, {"src/s.ts", kScale}};
  Edit on_a = writes({{"src/a.ts", edit(base_a, "let sum = 0;", "let sum = 1;")},
                      {"src/z.ts", edit(base_z, "let sum = 0;", "let sum = 1;")},
                      {"src/s.ts", edit(kScale, "value: number,", "value: bigint,")}});
  Edit on_b = writes({{"src/a.ts", edit(base_a, "return sum;", "return sum * 2;")},
                      {"src/z.ts", edit(base_z, "return sum;", "return sum * 2;")},
                      {"src/s.ts", edit(kScale, "offset: number,", "offset: string,")}});
  // Reduces a finding to its path, with a mark when it has a change cost, so that one list shows
  // both the order and which findings were costed.
  auto order = [](const ConflictReport& r) {
    std::vector<std::string> out;
    for (const ConflictFinding& f : r.findings) out.push_back(f.path + (f.theta ? " θ" : ""));
    return out;
  };
  {
    // With only the fixture's few commits no cost is known. The blocking s.ts comes first although
    // its path sorts between the others, then a.ts goes before z.ts by path.
    Fixture f(base, on_a, on_b);
    EXPECT_EQ(order(f.compare()), (std::vector<std::string>{"src/s.ts", "src/a.ts", "src/z.ts"}));
  }
  // A history of 40 commits before the base: z.ts always changes with three
  // other files, a.ts alone, so z.ts is the costlier file to change.
  Fixture f(
      base,
      [&](TestRepo& r) {
        // The fixture has already checked out a, so the edit goes back to main to put the extra
        // history below both branches.
        r.git({"checkout", "-q", "main"});
        // Even numbers change a.ts and odd ones z.ts, which gives 20 commits for each. The number
        // in the text makes every commit a real change.
        for (int i = 0; i < 40; ++i) {
          std::string n = std::to_string(i);
          if (i % 2 == 0) {
            r.write("src/a.ts", edit(base_a, "let sum = 0;", "let sum = 0; // " + n));
          } else {
            r.write("src/z.ts", edit(base_z, "let sum = 0;", "let sum = 0; // " + n));
            for (int k = 0; k < 3; ++k) r.write("other/n" + std::to_string(k) + ".ts", "export const n = " + n + ";\n");
          }
          r.commit("c" + n);
        }
        // Puts back the exact base texts after the numbered comments, so that both branches edit
        // the same lines as in the first half.
        writes(base)(r);
        r.commit("base again");
        // Branch a still points at the old base. -B moves it to the new tip of main; without that,
        // the added commits would lie on main and b but not on a.
        r.git({"checkout", "-q", "-B", "a", "main"});
        // Left uncommitted on purpose, since the fixture commits once this function returns.
        on_a(r);
      },
      on_b);
  // Branch b was made after the history above, from the same base.
  ConflictReport costed = f.compare();
  // Cost now outranks path, so z.ts moves ahead of a.ts, while the blocking s.ts stays first
  // without any cost.
  EXPECT_EQ(order(costed), (std::vector<std::string>{"src/s.ts", "src/z.ts θ", "src/a.ts θ"}));
  EXPECT_GT(*costed.findings[1].theta, *costed.findings[2].theta);
}

TEST(EncodeConflictReport, EveryKeyInByteOrder) {
  ConflictReport r;
  r.why = "no";
  // The encoder needs no repository. An empty report still writes its zero counts and empty lists,
  // so readers find those keys even when nothing was compared.
  nlohmann::json empty = encode_conflict_report(r);
  EXPECT_EQ(empty.dump(),
            "{\"a\":\"\",\"a_ahead\":0,\"a_files\":0,\"available\":false,\"b\":\"\",\"b_ahead\":0,\"b_files\":0,"
            "\"base\":\"\",\"disjoint\":false,\"findings\":[],\"git_conflicts\":[],\"shared_files\":[],\"why\":\"no\"}");

  r.available = true;
  r.why.reset();
  r.a = "x";
  r.b = "y";
  r.base = "abc";
  r.a_ahead = 2;
  r.shared_files = {"p.ts"};
  r.git_conflicts = {"q.ts"};
  // The values after the two change texts are dependent, separate_files, impact, theta and
  // blocking, in that order. The three findings cover an unset, a finite and an infinite theta.
  r.findings.push_back({ConflictKind::SilentPromise, "f", "p.ts", "signature", "merged", std::nullopt, false, 3,
                        std::nullopt, true});
  r.findings.push_back({ConflictKind::PromiseAndDependent, "g", "r.ts", "removed", "uses", "s.ts", true, 1, 2.5,
                        false});
  r.findings.push_back({ConflictKind::SilentBody, "h", "t.ts", "body", "merged", std::nullopt, false, 0,
                        std::numeric_limits<double>::infinity(), false});
  nlohmann::json full = encode_conflict_report(r);
  // An unset `why` leaves its key out instead of writing null.
  EXPECT_FALSE(full.contains("why"));
  // The two optional fields differ: an unset dependent has no key, while an unset theta is written
  // as null.
  EXPECT_EQ(full["findings"][0].dump(),
            "{\"a_change\":\"signature\",\"b_change\":\"merged\",\"blocking\":true,\"impact\":3,"
            "\"kind\":\"silent-promise\",\"path\":\"p.ts\",\"separate_files\":false,\"symbol\":\"f\",\"theta\":null}");
  EXPECT_EQ(full["findings"][1].dump(),
            "{\"a_change\":\"removed\",\"b_change\":\"uses\",\"blocking\":false,\"dependent\":\"s.ts\",\"impact\":1,"
            "\"kind\":\"promise-and-dependent\",\"path\":\"r.ts\",\"separate_files\":true,\"symbol\":\"g\","
            "\"theta\":2.5}");
  EXPECT_EQ(full["findings"][2]["kind"], "silent-body");
  // JSON has no infinity. The check looks at the value before it is written out, so the encoder
  // itself must have put null there.
  EXPECT_TRUE(full["findings"][2]["theta"].is_null());
}

TEST_F(ConflictOp, TheOperationCountsBlockingAndOtherFindings) {
  // One blended signature and one blended body give one finding that blocks and one that does not.
  Fixture f({{"src/scale.ts", kScale}, {"src/total.ts", kTotal}},
            writes({{"src/scale.ts", edit(kScale, "value: number,", "value: bigint,")},
                    {"src/total.ts", edit(kTotal, "let sum = 0;", "let sum = 1;")}}),
            writes({{"src/scale.ts", edit(kScale, "offset: number,", "offset: string,")},
                    {"src/total.ts", edit(kTotal, "return sum;", "return sum * 2;")}}));
  // Goes through answer_op, so this covers the envelope around the report: blocking findings and
  // the remaining ones are counted apart, and both stay in the data.
  core::Envelope e = answer_op(f.repo.dir(), ops::Conflict{.a = "a", .b = "b"});
  ASSERT_TRUE(e.ok) << e.error.value_or("");
  EXPECT_EQ(e.blocking, 1u);
  EXPECT_EQ(e.warnings, 1u);
  ASSERT_TRUE(e.data.has_value());
  EXPECT_EQ((*e.data)["findings"].size(), 2u);

  // A report that is not available becomes a failed answer: its reason is the error text, and no
  // data comes with it.
  core::Envelope bad = answer_op(f.repo.dir(), ops::Conflict{.a = "a", .b = "nope"});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "There is no revision called \"nope\"");
  EXPECT_FALSE(bad.data.has_value());
}

}  // namespace
}  // namespace gw::engine
