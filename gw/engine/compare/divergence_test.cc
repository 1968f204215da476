// Tests of the diverged operation: which functions are compared and paired, order, thread count.
#include "gw/engine/compare/divergence.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gw/engine/answer/answer.h"
#include "gw/extract/shape.h"
#include "gw/history/test_repo.h"
#include "gw/look/analysis.h"

namespace gw::engine {
namespace {

using history::testing::TempDir;

// Writes generated source texts into a temporary folder, analyses that folder and checks what
// diverged() reports for it. The function generators give bodies of known token counts, so a case
// can sit exactly on a limit and its neighbour one token past it. Each run() analyses the folder
// as it is at that moment, so a test may put() another text at the same path and run again. Token
// counts are asserted before a test relies on them, which separates a change in the tokenizer from
// a change in the comparison.
class Project {
 public:
  // A second put() at the same path replaces the text, since the stream truncates the file. Binary
  // mode keeps bytes such as CR LF and 0xff as given, and the temporary stream closes at the end
  // of its statement, so the text is on disk before run() reads it.
  void put(const std::string& path, const std::string& text) const {
    std::filesystem::create_directories((dir_.dir() / path).parent_path());
    std::ofstream(dir_.dir() / path, std::ios::binary) << text;
  }
  DivergenceReport run() const { return diverged(look::analyze_uncached(dir_.dir())); }
  const std::filesystem::path& dir() const { return dir_.dir(); }

 private:
  TempDir dir_;
};

// The size of the one named function's shape in `source`.
size_t tokens_of(const std::string& path, const std::string& source) {
  // A failed parse and a source without functions both give 0, so the caller's size assertion
  // fails instead of reading an empty list.
  auto shapes = extract::function_shapes(path, source);
  if (!shapes || shapes->empty()) return 0;
  return shapes->back().tokens.size();
}

// A Python function whose body repeats "a if b else c" `units` times: its
// shape cycles through the same five windows, so any two such bodies are
// equally similar (1.0), and each unit is one branch.
std::string cycle5(const std::string& name, int units, const std::string& tail = "") {
  // The header adds nothing to the size: 15 units give 15 * 5 = 75 tokens. A tail line "a" adds
  // one more.
  std::string out = "def " + name + "(a, b, c):\n";
  for (int i = 0; i < units; ++i) out += "    a if b else c\n";
  return out + tail;
}

// As above with "a if b else c" and "a = b" in turn: eight windows per period.
std::string cycle8(const std::string& name, int periods, const std::string& tail = "") {
  // A period is 5 + 3 tokens, so 6 periods and a tail "a" make 49.
  std::string out = "def " + name + "(a, b, c):\n";
  for (int i = 0; i < periods; ++i) out += "    a if b else c\n    a = b\n";
  return out + tail;
}

std::string edit_first(std::string text, const std::string& from, const std::string& to) {
  // `from` must occur in the text: otherwise find gives npos and replace throws std::out_of_range.
  // The text is taken by value, so the caller's string stays as it was.
  text.replace(text.find(from), from.size(), to);
  return text;
}

std::vector<std::string> names(const DivergenceReport& r) {
  std::vector<std::string> out;
  // Kept in report order, so a comparison with the result checks the order of the pairs as well as
  // which side has more decisions.
  for (const DivergencePair& p : r.found) out.push_back(p.more.name + ">" + p.less.name);
  return out;
}

const std::string kRetry =
    "export function retry(task: () => number, limit: number, delay: number): number {\n"
    "  let attempts = 0;\n"
    "  let last = -1;\n"
    "  while (attempts < limit) {\n"
    "    const started = Date.now();\n"
    "    try {\n"
    "      last = task();\n"
    "      return last;\n"
    "    } catch (error) {\n"
    "      console.warn('attempt failed', attempts, error);\n"
    "    }\n"
    "    attempts += 1;\n"
    "    const spent = Date.now() - started;\n"
    "    const wait = Math.max(0, delay * attempts - spent);\n"
    "    const until = Date.now() + wait;\n"
    "    while (Date.now() < until) {\n"
    "      last = last + 0;\n"
    "    }\n"
    "  }\n"
    "  console.error('giving up after', attempts, 'attempts');\n"
    "  return last;\n"
    "}\n";

TEST(Diverged, ACopyFixedOnOneSideOnly) {
  Project p;
  std::string fixed = kRetry;
  // Replacing zero characters inserts the text before the found line. The added `if` is the one
  // extra branch expected below, and its `break` must not count as a guard.
  fixed.replace(fixed.find("    attempts += 1;\n"), 0, "    if (attempts > 100) {\n      break;\n    }\n");
  // The first "retry" in the text is the function's name, so the body stays as it is.
  fixed.replace(fixed.find("retry"), 5, "retryFixed");
  p.put("src/a.ts", kRetry);
  p.put("src/b.ts", fixed);
  size_t size = tokens_of("src/a.ts", kRetry);
  EXPECT_GE(size, 130u);
  EXPECT_LE(size, 170u);
  DivergenceReport r = p.run();
  EXPECT_EQ(r.compared, 2u);
  EXPECT_EQ(r.parsed_files, 2u);
  ASSERT_EQ(r.found.size(), 1u);
  const DivergencePair& pair = r.found[0];
  EXPECT_EQ(pair.differs, std::vector<InnerDecision>{InnerDecision::Branches});
  EXPECT_EQ(pair.more.path, "src/b.ts");
  EXPECT_EQ(pair.more.name, "retryFixed");
  EXPECT_EQ(pair.less.path, "src/a.ts");
  EXPECT_EQ(pair.less.line, 1u);
  EXPECT_EQ(pair.less.size, size);
  EXPECT_EQ(pair.more.branches, pair.less.branches + 1);
  EXPECT_EQ(pair.more.guards, pair.less.guards);
  // The inserted lines must lower the similarity below 1 without taking it under the reporting
  // limit of 0.8.
  EXPECT_GE(pair.same, 0.8);
  EXPECT_LT(pair.same, 1.0);

  // The same copy with the same decisions stays silent.
  p.put("src/b.ts", "// the same\n" + kRetry);
  EXPECT_TRUE(p.run().found.empty());
}

TEST(Diverged, SizesWithinThreeQuartersAreCompared) {
  // The limit is inclusive: 75 of 100 is exactly three quarters and is compared, while 75 of 101
  // is about 0.743 and is not.
  ASSERT_EQ(tokens_of("x.py", cycle5("f", 15)), 75u);
  ASSERT_EQ(tokens_of("x.py", cycle5("g", 20)), 100u);
  ASSERT_EQ(tokens_of("x.py", cycle5("h", 20, "    a\n")), 101u);
  {
    Project p;
    p.put("x.py", cycle5("f", 15) + "\n" + cycle5("g", 20));
    DivergenceReport r = p.run();
    EXPECT_EQ(names(r), std::vector<std::string>{"g>f"});
    ASSERT_EQ(r.found.size(), 1u);
    // Repeats do not lower the similarity: 15 and 20 units hold the same distinct windows, so the
    // result is exactly 1.0 although the branch counts differ.
    EXPECT_EQ(r.found[0].same, 1.0);
  }
  {
    Project p;
    p.put("x.py", cycle5("f", 15) + "\n" + cycle5("h", 20, "    a\n"));
    EXPECT_TRUE(p.run().found.empty());
  }
}

TEST(Diverged, ASimilarityOfFourFifthsIsReported) {
  // Eight windows in the one, the same eight and two more in the other.
  std::string x = cycle8("x", 7);
  // The shared windows are 8 of 10 in all, which is 0.8 and still reported. Sizes are 56 and 66
  // tokens, a ratio of about 0.85, so the size limit does not interfere.
  std::string y = cycle8("y", 8, "    b\n    c\n");
  // One more tail statement adds a window, 8 of 11 or about 0.73. The sizes, 56 and 67, still pass
  // the size limit, so the silence comes from the similarity alone.
  std::string y_less = cycle8("y", 8, "    b\n    c\n    b\n");
  Project p;
  p.put("x.py", x + "\n" + y);
  DivergenceReport r = p.run();
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(r.found[0].same, 0.8);
  EXPECT_EQ(r.found[0].more.name, "y");
  p.put("x.py", x + "\n" + y_less);
  EXPECT_TRUE(p.run().found.empty());
}

TEST(Diverged, WhatIsLeftOutOfTheComparison) {
  std::string fifty = cycle5("fifty", 10);
  std::string forty_nine = cycle8("forty_nine", 6, "    a\n");
  ASSERT_EQ(tokens_of("x.py", fifty), 50u);
  ASSERT_EQ(tokens_of("x.py", forty_nine), 49u);
  // The two characters "# " and 998 more make 1000; the line end is not part of the length.
  std::string line_1000 = "# " + std::string(998, 'x') + "\n";
  std::string line_1001 = "# " + std::string(999, 'x') + "\n";
  // The empty statements supply the size, so this body clears the minimum of 50 tokens and the
  // JavaScript cases turn on the path or the missing name.
  std::string js = "function f(a, b, c) {\n" + std::string(60, ';') + "\n}\n";
  ASSERT_GE(tokens_of("x.js", js), 50u);
  struct Case {
    const char* path;
    std::string text;
    uint64_t compared;
  };
  // Refused cases stand beside accepted ones that differ in one respect: 50 and 49 tokens, a
  // longest line of 1000 and 1001, .bundle.js and .bundle.jsx. In the case with the byte 0xff,
  // which is not valid UTF-8, the sound function after it is left out too.
  std::vector<Case> cases = {
      {"a.py", fifty, 1},
      {"a.py", forty_nine, 0},
      {"a.py", line_1000 + fifty, 1},
      {"a.py", line_1001 + fifty, 0},
      {"a.py", fifty + "\r\n" + line_1000, 1},
      {"tests/a.py", fifty, 0},
      {"lib/app.min.js", js, 0},
      {"lib/app.bundle.js", js, 0},
      {"lib/app.js", js, 1},
      {"lib/app.bundle.jsx", js, 1},
      {"a.rb", fifty, 0},
      {"a.py", "def bad():\n    return '\xff'\n" + fifty, 0},
      // An anonymous function has no name to report.
      {"lib/anon.js", "const f = " + edit_first(js, "function f", "function "), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Project p;
    p.put(c.path, c.text);
    DivergenceReport r = p.run();
    EXPECT_EQ(r.compared, c.compared);
    // Being left out of the comparison does not lower parsed_files; of these cases just the .rb
    // file counts as not parsed. The std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(r.parsed_files, c.path == std::string("a.rb") ? 0u : 1u);
  }
  Project empty;
  DivergenceReport none = empty.run();
  EXPECT_EQ(none.compared, 0u);
  EXPECT_EQ(none.parsed_files, 0u);
  EXPECT_TRUE(none.found.empty());
}

TEST(Diverged, FunctionsOnOneLineAreNeverPaired) {
  // Bodies of repeated ternaries: alike in shape, one branch apart.
  auto ternaries = [](const std::string& name, int n) {
    std::string out = "function " + name + "(a, b, c) { ";
    for (int i = 0; i < n; ++i) out += "a ? b : c; ";
    return out + "}";
  };
  // Both runs use the same two functions, 15 and 16 ternaries, and differ in the separator alone:
  // a space keeps them on one line, a line end parts them.
  Project p;
  p.put("one.js", ternaries("f", 15) + " " + ternaries("g", 16) + "\n");
  EXPECT_TRUE(p.run().found.empty());
  p.put("one.js", ternaries("f", 15) + "\n" + ternaries("g", 16) + "\n");
  EXPECT_EQ(names(p.run()), std::vector<std::string>{"g>f"});
}

TEST(Diverged, PairsOfEqualSimilarityByTheLesserPathThenLine) {
  Project p;
  // Three pairs of similarity 1: lesser sides z.py:1, a.py:1 and a.py:7.
  p.put("z.py", cycle5("z_less", 15));
  p.put("m.py", cycle5("z_more", 16) + "\n" + cycle5("a_more", 17) + "\n" + cycle5("b_more", 18));
  DivergenceReport r = p.run();
  // Without this the loop below would pass on an empty report with nothing checked.
  ASSERT_FALSE(r.found.empty());
  for (size_t i = 1; i < r.found.size(); ++i) {
    const PairSide& x = r.found[i - 1].less;
    const PairSide& y = r.found[i].less;
    // Comparing neighbours is enough to prove the whole list ordered. Equal lines are allowed
    // because one function can be the lesser side of several pairs.
    EXPECT_TRUE(x.path < y.path || (x.path == y.path && x.line <= y.line)) << x.path << ":" << x.line;
  }
}

TEST(Diverged, TheReportDoesNotDependOnTheNumberOfThreads) {
  Project p;
  for (int f = 0; f < 12; ++f) {
    std::string text;
    // The unit counts run from 12 to 20, so the 72 functions have 60 to 100 tokens. Many pairs tie
    // at similarity 1.0, where an order left to thread timing would show.
    for (int k = 0; k < 6; ++k) text += cycle5("f" + std::to_string(f) + "_" + std::to_string(k), 12 + (f * 7 + k) % 9) + "\n";
    p.put("m" + std::to_string(f) + ".py", text);
  }
  // Analysed once and shared, so the two reports can differ through diverged() alone.
  look::RepoAnalysis analysis = look::analyze_uncached(p.dir());
  std::string one, eight;
  {
    // The limit holds while this object lives, and of several live limits the smallest wins. The
    // block ends it before the limit of 8 is set.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = encode_diverged_report(diverged(analysis)).dump();
  }
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    eight = encode_diverged_report(diverged(analysis)).dump();
  }
  // Guards against two equal but nearly empty reports.
  EXPECT_GT(one.size(), 1000u);
  EXPECT_EQ(one, eight);
}

TEST(EncodeDivergedReport, KeysInByteOrder) {
  DivergenceReport r;
  r.compared = 4;
  r.parsed_files = 9;
  EXPECT_EQ(encode_diverged_report(r).dump(), "{\"compared\":4,\"found\":[],\"parsed_files\":9}");
  // A side lists path, name, line, size, branches, guards. `differs` is given with guards first
  // and must keep that order, as the byte order applies to keys, not to array elements. 0.875 is
  // exact in binary, so it prints without extra digits.
  r.found.push_back({{"a.ts", "f", 3, 60, 3, 1}, {"b.ts", "g", 7, 58, 2, 2}, {InnerDecision::Guards,
                     InnerDecision::Branches}, 0.875});
  EXPECT_EQ(encode_diverged_report(r)["found"][0].dump(),
            "{\"differs\":[\"guards\",\"branches\"],"
            "\"less\":{\"branches\":2,\"guards\":2,\"line\":7,\"name\":\"g\",\"path\":\"b.ts\",\"size\":58},"
            "\"more\":{\"branches\":3,\"guards\":1,\"line\":3,\"name\":\"f\",\"path\":\"a.ts\",\"size\":60},"
            "\"same\":0.875}");
}

TEST(DivergedOperation, WarnsOncePerPair) {
  Project p;
  // Sizes 75, 80 and 85 all lie within three quarters of each other, so three functions give three
  // pairs: f with g, f with h, g with h.
  p.put("x.py", cycle5("f", 15) + "\n" + cycle5("g", 16) + "\n" + cycle5("h", 17));
  core::Envelope e = answer_op(p.dir(), ops::Diverged{});
  ASSERT_TRUE(e.ok) << e.error.value_or("");
  // Diverged pairs warn but never block, so the envelope stays ok.
  EXPECT_EQ(e.blocking, 0u);
  EXPECT_EQ(e.warnings, 3u);
  ASSERT_TRUE(e.data.has_value());
  EXPECT_EQ((*e.data)["found"].size(), 3u);
  EXPECT_EQ((*e.data)["compared"], 3);
}

}  // namespace
}  // namespace gw::engine
