// Reading a canonical text and writing it again must give the same model and
// the same bytes: revision digests and spec equality rest on it.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "gw/spec/baseline.h"
#include "gw/spec/read.h"
#include "gw/spec/template.h"
#include "gw/spec/write.h"

namespace gw::spec {
namespace {

// Returns an empty Spec when the text does not parse, so the caller's comparisons still run after
// the recorded failure. The error is read only in the failure message, which is built when there
// is no value.
Spec read_ok(const std::string& text) {
  auto spec = parse_spec_text(text);
  EXPECT_TRUE(spec.has_value()) << text << "\n" << spec.error().detail;
  return spec.value_or(Spec{});
}

// Compares texts as well as models because a double -0.0 equals 0.0: a sign lost in reading would
// pass a comparison of values but change the second text.
void expect_round_trip(const Spec& spec) {
  std::string first = write_spec_tables(spec);
  Spec again = read_ok(first);
  EXPECT_EQ(again, spec) << first;
  EXPECT_EQ(write_spec_tables(again), first);
}

TEST(RoundTrip, HandWrittenSpecs) {
  const std::string texts[] = {
      "",
      "[policy]\nmin_coverage = 1\n",
      "[project]\nname = 'C:\\dir'\ndescription = \"\"\"\nmulti\nline\"\"\"\n",
      "layer = [[\"core\", [\"src/**\", \"lib/**\"], \"inner\"]]\npolicy = [false]\n",
      "[[module]]\nname = \"m\"\npaths = []\npublic = [\"m/index.ts\"]\n"
      "[[rule]]\nkind = \"reachable\"\nscope = \"src/**\"\nentries = []\nreason = \"it's \\\"live\\\"\"\n",
      "[[rule]]\nkind = \"segments\"\nscope = \"s/**\"\nallow = [\"ui\", \"日本\", \"\\u0007\"]\n"
      "[[rule]]\nkind = \"max-fan-in\"\ntarget = \"x\"\nlimit = 4294967295\n",
      "[policy]\nmin_coverage = -0.0\n",
      "[policy]\nmin_coverage = inf\n",
      "[project]\nname = \"a\\r\\nb\\tc\\u007f\"\ntemplate = \"\\\"\\\"\\\"'''\"\n",
  };
  // The inputs need not be canonical: some use literal strings, multi-line strings or entries read
  // by position. So the first written text, not the input, is what the second write must repeat
  // byte for byte.
  for (const std::string& text : texts) {
    Spec spec = read_ok(text);
    std::string first = write_spec_tables(spec);
    EXPECT_EQ(read_ok(first), spec) << text;
    EXPECT_EQ(write_spec_tables(read_ok(first)), first) << text;
  }
}

TEST(RoundTrip, NanCoverageKeepsItsText) {
  // NaN is unequal to itself, so expect_round_trip would fail on a correct result. The test asks
  // for isnan and equal text instead, for both signs.
  for (double nan : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}) {
    Spec spec;
    spec.policy.min_coverage = nan;
    std::string first = write_spec_tables(spec);
    Spec again = read_ok(first);
    EXPECT_TRUE(std::isnan(again.policy.min_coverage));
    EXPECT_EQ(write_spec_tables(again), first);
  }
}

// Texts built from pieces that stress every string form: quotes and apostrophes
// in runs, backslashes, control bytes, line ends, tabs, CJK and emoji.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Needs n above 0, since the modulo is undefined for 0. It takes the raw engine output, which
  // the standard fixes for a seed, unlike the results of its distributions.
  size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }
  bool chance(size_t percent) { return below(100) < percent; }

  std::string text() {
    // The NUL piece is built by count because a literal would end at its first NUL and give an
    // empty string. Multi-byte characters stay whole, so joined pieces remain valid UTF-8.
    static const std::string pieces[] = {
        "src", "/", "**", "*", "a", "Z", " ", "\"", "\"\"", "\"\"\"", "'", "''", "'''", "\\", "\\\\",
        "\t", "\n", "\r", "\r\n", std::string(1, '\0'), "\x01", "\x08", "\x0b", "\x0c", "\x1b", "\x1f",
        "\x7f", "日本語", "层", "도메인", "é", "😀", "#", "=", "[", "]", "{", "}", ".", "-",
    };
    std::string out;
    // Zero to seven pieces. Empty text comes up about one time in four: 15% directly, plus an
    // eighth of the other 85%.
    size_t n = chance(15) ? 0 : below(8);
    // Neighbouring pieces may join into a new form: one quote followed by two makes a triple
    // quote, and "\r" followed by "\n" makes a line end.
    for (size_t i = 0; i < n; ++i) out += pieces[below(std::size(pieces))];
    return out;
  }

  std::vector<std::string> texts() {
    std::vector<std::string> out(chance(30) ? 0 : below(4));
    for (std::string& t : out) t = text();
    return out;
  }

  uint32_t limit() {
    // Half the draws are the two ends of the range, 0 and 4294967295, which a plain 32-bit draw
    // would almost never hit.
    switch (below(4)) {
      case 0: return 0;
      case 1: return std::numeric_limits<uint32_t>::max();
      default: return static_cast<uint32_t>(rng_());
    }
  }

  // NaN is left out on purpose: specs holding it could not be compared with EXPECT_EQ.
  double coverage() {
    switch (below(8)) {
      case 0: return 0.9;
      case 1: return static_cast<double>(below(3));
      case 2: return -0.0;
      case 3: return std::numeric_limits<double>::infinity();
      case 4: return -std::numeric_limits<double>::infinity();
      // Scales a 32-bit integer by 2^0 down to 2^-79, giving magnitudes from below 2^32 to tiny
      // fractions. The result is exact, as a double holds 53 significant bits.
      case 5: return std::ldexp(static_cast<double>(rng_()), -static_cast<int>(below(80)));
      // A fraction in [0, 1); one time in ten it is multiplied by -3, which also gives values
      // outside the range of a share.
      default: return static_cast<double>(rng_()) / 4294967296.0 * (chance(10) ? -3.0 : 1.0);
    }
  }

  Rule rule() {
    // Braced initializers are evaluated left to right, so the draws fill the fields in a fixed
    // order. An index of 9 or more lands on Segments, so a new kind needs its own case here to be
    // generated.
    switch (below(kRuleKindCount)) {
      case 0: return Forbid{text(), text(), text()};
      case 1: return Acyclic{text(), text()};
      case 2: return MaxFanIn{text(), limit(), text()};
      case 3: return MaxFiles{text(), limit(), text()};
      case 4: return Require{text(), text()};
      case 5: return SliceEntry{text(), texts(), text()};
      case 6: return Dependencies{texts(), text()};
      case 7: return Reachable{text(), texts(), text()};
      case 8: return SliceIsolation{text(), text()};
      default: return Segments{text(), texts(), text()};
    }
  }

  Spec spec() {
    Spec s;
    s.project = {text(), text(), text(), text()};
    s.layers.resize(below(4));
    for (Layer& l : s.layers) l = {text(), texts(), text()};
    s.modules.resize(below(4));
    for (Module& m : s.modules) m = {text(), texts(), text(), texts()};
    s.rules.resize(below(5));
    for (Rule& r : s.rules) r = rule();
    s.policy = {chance(50), coverage()};
    return s;
  }

  Revision revision() {
    Revision r;
    r.version = limit();
    r.title = text();
    r.why = text();
    r.origin = chance(50) ? Origin::Ai : Origin::Human;
    r.based_on = text();
    r.evidence = texts();
    r.removes = texts();
    r.at = text();
    if (chance(30)) r.reverts = limit();
    return r;
  }

 private:
  std::mt19937 rng_;
};

TEST(RoundTrip, GeneratedSpecsAndRevisionFiles) {
  // The fixed seed makes a failing index repeatable, as long as the order of draws in Generator
  // stays the same.
  Generator gen(20260102);
  for (int i = 0; i < 10000; ++i) {
    Versioned v{gen.revision(), gen.spec()};
    expect_round_trip(v.spec);

    std::string first = write_spec(v);
    auto again = read_versioned_spec(first);
    // Must be fatal: the lines below dereference the result.
    ASSERT_TRUE(again.has_value()) << first << "\n" << again.error().detail;
    EXPECT_EQ(*again, v) << first;
    EXPECT_EQ(write_spec(*again), first);
    // Stops at the first bad case, including failures recorded inside the helpers, rather than
    // flooding the log from up to 10000 cases.
    if (HasFailure()) {
      ADD_FAILURE() << "generated spec " << i;
      break;
    }
  }
}

// The commented template and the baseline are composed as text; whatever the
// strings hold, they must read back.
TEST(RoundTrip, GeneratedTemplatesAndBaselines) {
  Generator gen(7);
  for (int i = 0; i < 2000; ++i) {
    Spec spec = gen.spec();
    std::vector<EntryUsage> usages;
    for (const Module& m : spec.modules) {
      // Usages only shape comment lines, so the expected spec below takes no account of them.
      if (gen.chance(50)) usages.push_back({m.name, gen.text(), gen.limit(), gen.limit()});
    }
    std::string text = render_spec_template(spec, usages);
    Spec want = spec;
    // The template does not write the intent or the layer descriptions, so they read back as
    // empty.
    want.project.intent.clear();
    for (Layer& l : want.layers) l.description.clear();
    EXPECT_EQ(read_ok(text), want) << text;

    Baseline baseline{gen.text(), gen.texts()};
    auto read_back = parse_baseline_text(write_baseline(baseline));
    ASSERT_TRUE(read_back.has_value()) << write_baseline(baseline) << "\n" << read_back.error().detail;
    EXPECT_EQ(*read_back, baseline);
    if (HasFailure()) {
      ADD_FAILURE() << "generated case " << i;
      break;
    }
  }
}

}  // namespace
}  // namespace gw::spec
