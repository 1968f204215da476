// Tests of shaken decisions: which later decisions elsewhere shake which, and in what order.
#include "gw/engine/memory/shaken.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/look/analysis.h"

namespace gw::engine {
namespace {

using Files = std::map<std::string, std::string>;

// A decision with the region it belongs to. The tests use the region both as the folder the record
// is written to and as an input of the record's text.
struct Recorded {
  std::string region;
  Decision decision;
};

// The id goes into `what`, so two records of one region differ in text even when `at` and `about`
// are equal, as b#1 and b#2 do in one case below.
Recorded decided(std::string region, uint32_t id, std::string at, std::vector<std::string> about,
                 std::vector<uint32_t> supersedes = {}) {
  return {std::move(region), Decision{.id = id, .what = "what " + std::to_string(id), .why = "why",
                                      .about = std::move(about), .supersedes = std::move(supersedes),
                                      .at = std::move(at), .by = "ai"}};
}

/// A shaken decision as region#id, each shaker as region#id from→to.
struct Shake {
  // The text form region#id, such as "a#1".
  std::string shaken;
  // Compared in order, so a wrong sort of the shakers fails the test.
  std::vector<std::string> by;
  bool operator==(const Shake&) const = default;
};

// Keeps the order of both lists and drops the decisions' texts and times, so a case states only
// who shakes whom, through which files and in what order.
std::vector<Shake> shakes(const std::vector<ShakenDecision>& found) {
  std::vector<Shake> out;
  for (const ShakenDecision& s : found) {
    Shake one{.shaken = s.region + "#" + std::to_string(s.decision.id)};
    for (const ShakenBy& b : s.by) {
      one.by.push_back(b.region + "#" + std::to_string(b.decision.id) + " " + b.from + "→" + b.to);
    }
    out.push_back(std::move(one));
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shake;
// without it a failure would print raw bytes.
void PrintTo(const Shake& s, std::ostream* os) {
  *os << s.shaken << " by {";
  for (const std::string& b : s.by) *os << b << "; ";
  *os << "}";
}

// The three times have one width and differ only in the day, so comparing them as bytes puts kT1
// before kT2 before kT3.
constexpr const char* kT1 = "2026-03-01T10:00:00.000001Z";
constexpr const char* kT2 = "2026-03-02T10:00:00.000001Z";
constexpr const char* kT3 = "2026-03-03T10:00:00.000001Z";

// A value import, which gives the file an edge to src/b/y.ts; the relative path fits only files
// directly inside a sibling folder of src/b.
const std::string kImportsY = "import { y } from \"../b/y\";\nexport function x() { return y(); }\n";
// Defines the same x without the import, so a file holding this text reaches nothing.
const std::string kPlainX = "export function x() { return 1; }\n";
const std::string kPlainY = "export function y() { return 1; }\nexport function y2() { return 2; }\n";

// One module per folder, named as the regions that the records are filed under.
spec::Spec three_modules() {
  spec::Spec spec;
  for (const char* name : {"a", "b", "c"}) {
    spec.modules.push_back({.name = name, .paths = {std::string("src/") + name + "/**"}});
  }
  return spec;
}

TEST(ShakenDecisions, Table) {
  struct Case {
    std::string name;
    Files files;
    std::vector<Recorded> records;
    // In the order of the result: the shaken decision with the later `at` first. Empty when
    // nothing is shaken.
    std::vector<Shake> want;
  };
  // Only src/a/x.ts imports anything here; src/c/z.ts stands alone until a case links it.
  const Files base = {{"src/a/x.ts", kImportsY}, {"src/b/y.ts", kPlainY}, {"src/c/z.ts", "export const z = 1;\n"}};
  // Replaces files of the same path in a copy, so base stays as it is for the other cases.
  auto with = [&](Files changes) {
    Files out = base;
    for (auto& [k, v] : changes) out[k] = v;
    return out;
  };
  // Two cases rest on their times. In the cycle each file reaches the other, so time alone
  // decides: a#1 at kT2 shakes b#1 at kT1. Where b#2 supersedes b#1, its "2026-02-01" sorts before
  // kT1, so the one live decision of b is too early to shake a#1.
  const std::vector<Case> cases = {
      {"a later decision about what the file imports shakes",
       base,
       {decided("a", 1, kT1, {"x"}), decided("b", 1, kT2, {"y"})},
       {{"a#1", {"b#1 src/a/x.ts→src/b/y.ts"}}}},
      {"an earlier one does not", base, {decided("a", 1, kT2, {"x"}), decided("b", 1, kT1, {"y"})}, {}},
      {"nor one at the same time", base, {decided("a", 1, kT1, {"x"}), decided("b", 1, kT1, {"y"})}, {}},
      {"the import running the other way",
       with({{"src/a/x.ts", kPlainX}, {"src/b/y.ts", "import { x } from \"../a/x\";\n" + kPlainY}}),
       {decided("a", 1, kT1, {"x"}), decided("b", 1, kT2, {"y"})},
       {}},
      {"in one import cycle the earlier is shaken by the later",
       with({{"src/b/y.ts", "import { x } from \"../a/x\";\n" + kPlainY}}),
       {decided("a", 1, kT2, {"x"}), decided("b", 1, kT1, {"y"})},
       {{"b#1", {"a#1 src/b/y.ts→src/a/x.ts"}}}},
      {"type-only imports reach nothing",
       with({{"src/a/x.ts", "import type { Y } from \"../b/y\";\nexport function x(v: Y) { return v; }\n"},
             {"src/b/y.ts", kPlainY + "export type Y = number;\n"}}),
       {decided("a", 1, kT1, {"x"}), decided("b", 1, kT2, {"y"})},
       {}},
      {"decisions of one region never shake each other",
       base,
       {decided("a", 1, kT1, {"x"}), decided("a", 2, kT2, {"x"})},
       {}},
      {"a superseded decision is not shaken",
       base,
       {decided("a", 1, kT1, {"x"}), decided("a", 2, kT3, {"x"}, {1}), decided("b", 1, kT2, {"y"})},
       {}},
      {"a superseded decision does not shake",
       base,
       {decided("a", 1, kT1, {"x"}), decided("b", 1, kT2, {"y"}), decided("b", 2, "2026-02-01", {"y"}, {1})},
       {}},
      {"two names that both reach give one entry",
       base,
       {decided("a", 1, kT1, {"x"}), decided("b", 1, kT2, {"y", "y2"})},
       {{"a#1", {"b#1 src/a/x.ts→src/b/y.ts"}}}},
      {"the first file defining a name is the one used",
       {{"src/a/first.ts", kPlainX}, {"src/a/second.ts", kImportsY}, {"src/b/y.ts", kPlainY}},
       {decided("a", 1, kT1, {"x"}), decided("b", 1, kT2, {"y"})},
       {}},
      {"names no file defines and unknown names pass",
       base,
       {decided("a", 1, kT1, {"nowhere", "x"}), decided("b", 1, kT2, {"missing"}), decided("b", 2, kT2, {"y"})},
       {{"a#1", {"b#2 src/a/x.ts→src/b/y.ts"}}}},
      {"shakers later first, the shaken later first",
       with({{"src/a/x.ts", "import { z } from \"../c/z\";\n" + kImportsY},
             {"src/b/y.ts", "import { z } from \"../c/z\";\n" + kPlainY}}),
       {decided("a", 1, kT1, {"x"}), decided("b", 1, kT2, {"y"}), decided("c", 1, kT3, {"z"})},
       {{"b#1", {"c#1 src/b/y.ts→src/c/z.ts"}},
        {"a#1", {"c#1 src/a/x.ts→src/c/z.ts", "b#1 src/a/x.ts→src/b/y.ts"}}}},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so no record or source is left over from the one before.
    core::testing::TestTree tree;
    for (const auto& [path, text] : c.files) tree.write(path, text);
    for (const Recorded& r : c.records) {
      tree.write(".gantrywell/decided/" + r.region + "/" + decision_file_stem(r.decision) + ".toml",
                 decided_file_text(r.region, r.decision));
    }
    // Runs once the sources are on disk. The tree must outlive the call below as well, which reads
    // the records and the source texts from it again.
    look::RepoAnalysis analysis = look::analyze_uncached(tree.root());
    EXPECT_EQ(shakes(shaken_decisions(tree.root(), analysis, three_modules())), c.want) << c.name;
  }
}

TEST(ShakenDecisions, NothingWithoutAPlan) {
  core::testing::TestTree tree;
  tree.write("src/a/x.ts", kImportsY);
  tree.write("src/b/y.ts", kPlainY);
  for (const Recorded& r : {decided("a", 1, kT1, {"x"}), decided("b", 1, kT2, {"y"})}) {
    tree.write(".gantrywell/decided/" + r.region + "/" + decision_file_stem(r.decision) + ".toml",
               decided_file_text(r.region, r.decision));
  }
  look::RepoAnalysis analysis = look::analyze_uncached(tree.root());
  spec::Spec one;
  // This one glob takes in both folders, so the import from x.ts to y.ts no longer crosses from
  // one module to another.
  one.modules.push_back({.name = "a", .paths = {"src/**"}});
  EXPECT_TRUE(shaken_decisions(tree.root(), analysis, one).empty());
  // The same tree, records and analysis do give a result under three modules, so the empty one
  // above comes from the spec alone.
  EXPECT_FALSE(shaken_decisions(tree.root(), analysis, three_modules()).empty());
}

}  // namespace
}  // namespace gw::engine
