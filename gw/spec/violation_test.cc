/*
 * Pins down how a finding looks from outside: the fingerprints it yields, the paths it names and
 * the JSON text it is stored as. one_of_each supplies samples in variant order, and the
 * fingerprint and path tests hold tables whose rows match that list by position, so a new kind
 * needs a row in both. The JSON tests fix the exact bytes written, send the same samples through
 * writer and reader, and then feed the reader hand-written text to show which other spellings it
 * takes and which it refuses.
 */
#include "gw/spec/violation.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/spec/violation_json.h"

namespace gw::spec {
namespace {

using Strings = std::vector<std::string>;

Violation warn(ViolationKind kind) { return Violation{Severity::Warning, std::move(kind)}; }
Violation block(ViolationKind kind) { return Violation{Severity::Blocking, std::move(kind)}; }

// One finding of every kind, in kind order.
std::vector<Violation> one_of_each() {
  // Entry i must hold variant alternative i, since the tests use i to pick both the expected row
  // and the tag shown on failure. Unspecified and SupportWithdrawn carry the same three files,
  // which lets the tables show that both yield the same fingerprints.
  return {
      block(LayerBreach{"src/domain/a.ts", "src/app/b.ts", "domain", "app"}),
      block(Forbidden{"src/ui/a.ts", "src/db/b.ts", ""}),
      block(ModuleBoundary{"src/x.ts", "src/auth/impl.ts", "auth", {"src/auth/index.ts"}}),
      block(Cycle{"src/**", {"src/a.ts", "src/b.ts"}}),
      warn(FanInExceeded{"src/util.ts", 12, 10, "hot"}),
      warn(FileCountExceeded{"src/**", 101, 100, ""}),
      block(MissingRequired{"README.md", ""}),
      warn(Unspecified{{"a.ts", "b.ts", "c.ts"}}),
      block(DecisionsDisagree{"auth", {"0001 = jwt", "0002 = cookie"}}),
      warn(SupportWithdrawn{{"a.ts", "b.ts", "c.ts"}, {"0003"}}),
      warn(LowCoverage{0.5, 0.9}),
      block(SpecChanged{"2026-01-02T03:04:05Z"}),
      warn(NewDependency{"left-pad", "web/package.json", "devDependencies"}),
      warn(Unreachable{"src/old.ts"}),
      warn(SilentChange{"src/a.ts", {"f"}, "HEAD", 3}),
      warn(CrossSlice{"src/features/cart/a.ts", "src/features/user/b.ts", "src/features/cart",
                      "src/features/user"}),
      warn(Misplaced{"src/features/auth/lib/x.ts", "src/features/auth", {"ui", "model"}}),
  };
}

TEST(Fingerprint, OneTemplatePerKind) {
  // A row is a list because a finding can yield several fingerprints: Unspecified gives one for
  // each of its three files. DecisionsDisagree, SpecChanged and SilentChange carry the word
  // never-accepted, and the decision texts, the timestamp and the revision of the samples do not
  // show up in them.
  const std::vector<Strings> want = {
      {"layer src/domain/a.ts -> src/app/b.ts"},
      {"forbid src/ui/a.ts -> src/db/b.ts"},
      {"boundary src/x.ts -> src/auth/impl.ts"},
      {"cycle 2 files [742cd7f79a23ca10] src/a.ts"},
      {"fan-in src/util.ts"},
      {"file-count src/**"},
      {"missing README.md"},
      {"unspecified a.ts", "unspecified b.ts", "unspecified c.ts"},
      {"decisions-disagree auth never-accepted"},
      {"unspecified a.ts", "unspecified b.ts", "unspecified c.ts"},
      {"low-coverage"},
      {"spec-changed never-accepted"},
      {"dependency left-pad (web/package.json)"},
      {"unreachable src/old.ts"},
      {"silent-change never-accepted"},
      {"cross-slice src/features/cart/a.ts -> src/features/user/b.ts"},
      {"misplaced src/features/auth/lib/x.ts"},
  };
  auto all = one_of_each();
  // Stops the test before the loop if the samples and the variant have drifted apart, because i
  // also indexes kViolationTags below.
  ASSERT_EQ(all.size(), kViolationKindCount);
  for (size_t i = 0; i < all.size(); ++i) {
    // Ties the row number to the variant index. Without this, two swapped samples with their rows
    // swapped as well would still pass.
    EXPECT_EQ(all[i].kind.index(), i);
    EXPECT_EQ(violation_fingerprint(all[i]), want[i]) << kViolationTags[i];
  }
}

// The reason, the actual count and the limit can change while the finding stays the same one: 4
// against a limit of 3 and 9 against a limit of 5 give equal text.
TEST(Fingerprint, FieldsOutsideTheKeyDoNotChangeIt) {
  auto a = block(Forbidden{"x.ts", "y.ts", "one rule"});
  auto b = block(Forbidden{"x.ts", "y.ts", "another rule"});
  EXPECT_EQ(violation_fingerprint(a), violation_fingerprint(b));
  auto c = warn(FanInExceeded{"u.ts", 4, 3, ""});
  auto d = warn(FanInExceeded{"u.ts", 9, 5, "r"});
  EXPECT_EQ(violation_fingerprint(c), violation_fingerprint(d));
  // Fingerprints are made per listed file, so an empty list gives none, and the decision id 0001
  // alone adds nothing.
  EXPECT_TRUE(violation_fingerprint(warn(Unspecified{})).empty());
  EXPECT_TRUE(violation_fingerprint(warn(SupportWithdrawn{{}, {"0001"}})).empty());
}

TEST(Fingerprint, CycleHash) {
  // The text shows the number of members, a hash in brackets and the first member. The second
  // value is also the one the table above expects for the Cycle sample; no scope is passed here,
  // so the scope leaves no mark on it.
  EXPECT_EQ(cycle_fingerprint(Strings{"a.ts", "b.ts"}), "cycle 2 files [dee5f847bc6c2d8a] a.ts");
  EXPECT_EQ(cycle_fingerprint(Strings{"src/a.ts", "src/b.ts"}), "cycle 2 files [742cd7f79a23ca10] src/a.ts");
  // The hash always shows 16 digits; find members whose hash starts with a zero.
  bool seen_leading_zero = false;
  // If the first digit is spread evenly, one hash in sixteen starts with a zero, so 200 tries all
  // but ensure a hit. Dropping leading zeros would shorten the hash and fail the width check
  // inside the loop.
  for (int i = 0; i < 200 && !seen_leading_zero; ++i) {
    std::string fp = cycle_fingerprint(Strings{fmt::format("m{}", i), "n"});
    size_t open = fp.find('['), close = fp.find(']');
    ASSERT_EQ(close - open - 1, 16u) << fp;
    seen_leading_zero = fp[open + 1] == '0';
  }
  EXPECT_TRUE(seen_leading_zero);
}

TEST(Fingerprint, SequenceGoesFindingByFinding) {
  // The empty finding in the middle adds nothing and does not end the walk. Equal fingerprints
  // from different findings are not merged, so "unspecified a" comes out twice.
  std::vector<Violation> list = {warn(Unspecified{{"a", "b"}}), warn(Unspecified{}), warn(LowCoverage{}),
                                 warn(Unspecified{{"a"}})};
  Strings got;
  for (const std::string& fp : fingerprints_of(list)) got.push_back(fp);
  EXPECT_EQ(got, (Strings{"unspecified a", "unspecified b", "low-coverage", "unspecified a"}));
  size_t none = 0;
  for ([[maybe_unused]] const std::string& fp : fingerprints_of({})) ++none;
  EXPECT_EQ(none, 0u);
}

TEST(ViolationPaths, ByKind) {
  const std::vector<std::vector<std::string_view>> want = {
      {"src/domain/a.ts", "src/app/b.ts"},
      {"src/ui/a.ts", "src/db/b.ts"},
      {"src/x.ts", "src/auth/impl.ts"},
      {"src/a.ts", "src/b.ts"},
      {"src/util.ts"},
      {},
      {"README.md"},
      {"a.ts", "b.ts", "c.ts"},
      {},
      {"a.ts", "b.ts", "c.ts"},
      {},
      {},
      {},
      {"src/old.ts"},
      {"src/a.ts"},
      {"src/features/cart/a.ts", "src/features/user/b.ts"},
      {"src/features/auth/lib/x.ts"},
  };
  auto all = one_of_each();
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(violation_paths(all[i]), want[i]) << kViolationTags[i];
}

TEST(ViolationJson, ShapeAndRoundTrip) {
  // Severity comes before kind, and the tag comes first inside kind. The whole string is compared,
  // so a changed order or an added space fails here even where the reader would cope.
  EXPECT_EQ(violation_json_text(warn(LowCoverage{0.5, 0.9})),
            R"({"severity":"Warning","kind":{"type":"low-coverage","ratio":0.5,"min":0.9}})");
  EXPECT_EQ(violation_json_text(block(ModuleBoundary{"a", "b", "m", {"p", "q"}})),
            R"({"severity":"Blocking","kind":{"type":"module-boundary","from":"a","to":"b","module":"m","public":["p","q"]}})");
  // In a raw string the backslash is an ordinary character, so the expected text really holds the
  // two characters JSON uses for an escaped quote.
  EXPECT_EQ(violation_json_text(warn(FanInExceeded{"t\"x", 4, 3, ""})),
            R"({"severity":"Warning","kind":{"type":"fan-in-exceeded","target":"t\"x","actual":4,"limit":3,"reason":""}})");
  // JSON has no NaN, so the ratio is written as null, while the whole number 1 becomes 1.0. The
  // reader refuses a null ratio, as a later test shows, so this finding can be written but not
  // read back.
  EXPECT_EQ(violation_json_text(warn(LowCoverage{NAN, 1})),
            R"({"severity":"Warning","kind":{"type":"low-coverage","ratio":null,"min":1.0}})");
  for (const Violation& v : one_of_each()) {
    auto back = read_violation_json(violation_json_text(v));
    ASSERT_TRUE(back) << back.error().detail;
    EXPECT_EQ(*back, v) << violation_tag(v);
  }
  // warn and block never make an Info finding, so that severity gets its own round trip.
  Violation info{Severity::Info, Unreachable{"x"}};
  EXPECT_EQ(*read_violation_json(violation_json_text(info)), info);
}

// The head a cut-short stack left is written only when there is one, so every
// other spec change keeps the form stored findings have always had.
TEST(ViolationJson, TheUnapprovedRevisionIsWrittenOnlyWhenThereIsOne) {
  const Violation plain = block(SpecChanged{"2026-01-02T03:04:05Z"});
  // The second value is the optional revision. plain leaves it unset, and its JSON must then lack
  // the member instead of showing it as null.
  const Violation cut_short = block(SpecChanged{"2026-01-02T03:04:05Z", 4});
  EXPECT_EQ(violation_json_text(plain),
            R"({"severity":"Blocking","kind":{"type":"spec-changed","approved_at":"2026-01-02T03:04:05Z"}})");
  EXPECT_EQ(violation_json_text(cut_short),
            R"({"severity":"Blocking","kind":{"type":"spec-changed","approved_at":"2026-01-02T03:04:05Z",)"
            R"("unapproved_revision":4}})");
  struct Case {
    std::string_view text;
    std::optional<Violation> want;  // none: refused
  };
  // A null revision and a missing one both read as unset, and the array form may stop after the
  // timestamp for the same result. The timestamp has no such leeway: without approved_at the
  // record is refused. A revision that is given must be a non-negative number, so the string "4"
  // and -1 both fail.
  const Case cases[] = {
      {R"({"severity":"Blocking","kind":{"type":"spec-changed","approved_at":"2026-01-02T03:04:05Z","unapproved_revision":4}})",
       cut_short},
      {R"({"severity":"Blocking","kind":{"type":"spec-changed","approved_at":"2026-01-02T03:04:05Z","unapproved_revision":null}})",
       plain},
      {R"(["Blocking",["spec-changed","2026-01-02T03:04:05Z"]])", plain},
      {R"(["Blocking",["spec-changed","2026-01-02T03:04:05Z",4]])", cut_short},
      {R"({"severity":"Blocking","kind":{"type":"spec-changed","unapproved_revision":4}})", std::nullopt},
      {R"({"severity":"Blocking","kind":{"type":"spec-changed","approved_at":"t","unapproved_revision":"4"}})",
       std::nullopt},
      {R"({"severity":"Blocking","kind":{"type":"spec-changed","approved_at":"t","unapproved_revision":-1}})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = read_violation_json(c.text);
    // Acceptance is compared first and the values only when both sides have one, so a wrongly
    // refused text is reported without reading an empty result.
    EXPECT_EQ(v.has_value(), c.want.has_value()) << c.text;
    if (v && c.want) EXPECT_EQ(*v, *c.want) << c.text;
  }
}

TEST(ViolationJson, OtherShapesAreRefused) {
  const std::string_view bad[] = {
      "[]",
      "{",
      R"({"kind":{"type":"low-coverage","ratio":1,"min":1}})",
      R"({"severity":"Fatal","kind":{"type":"low-coverage","ratio":1,"min":1}})",
      R"({"severity":"Warning","kind":{"type":"no-such","x":1}})",
      R"({"severity":"Warning","kind":{"type":"low-coverage","ratio":1}})",
      R"({"severity":"Warning","kind":{"type":"unreachable","path":3}})",
      R"({"severity":"Warning","kind":{"type":"fan-in-exceeded","target":"t","actual":-1,"limit":3,"reason":""}})",
      R"({"severity":"Warning","kind":{"type":"unspecified","files":["a",2]}})",
  };
  for (std::string_view text : bad) {
    auto v = read_violation_json(text);
    // The error can be read only after a failed parse, so a text that is accepted ends the test
    // here.
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().kind, core::ErrorKind::Parse);
  }
}

TEST(ViolationJson, StrictReaderAcceptsOtherFormsOfTheSameRecord) {
  struct Case {
    std::string_view text;
    Violation want;
  };
  // The last case uses 4294967295, the largest 32-bit unsigned value; the refusal test below goes
  // one higher.
  const Case cases[] = {
      // Members in any order, the tag last.
      {R"({"kind":{"from":"a","to":"b","reason":"r","type":"forbidden"},"severity":"Warning"})",
       warn(Forbidden{"a", "b", "r"})},
      // Unknown members are skipped whatever their value, repeated or not.
      {R"({"severity":"Info","kind":{"type":"cycle","scope":"s","x":7,"members":["a","b"],"x":{"y":[1,{}]}}})",
       Violation{Severity::Info, Cycle{"s", {"a", "b"}}}},
      // Array forms, the severity as a one-member object.
      {R"(["Blocking",["unreachable","p"]])", block(Unreachable{"p"})},
      {R"({"severity":{"Warning":null},"kind":["missing-required","R.md","why"]})",
       warn(MissingRequired{"R.md", "why"})},
      // Integers for floats; whitespace around the value.
      {" \t{\"severity\":\"Warning\",\"kind\":{\"type\":\"low-coverage\",\"ratio\":1,\"min\":0.5}}\r\n",
       warn(LowCoverage{1.0, 0.5})},
      {R"({"severity":"Warning","kind":{"type":"fan-in-exceeded","target":"t","actual":3,"limit":4294967295,"reason":""}})",
       warn(FanInExceeded{"t", 3, 4294967295u, ""})},
  };
  for (const Case& c : cases) {
    auto v = read_violation_json(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().detail;
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

TEST(ViolationJson, StrictReaderRefusesEveryBrokenRule) {
  // Several entries sit right beside an accepted form. A count must be written as an integer, so
  // 3.0 and 3e0 fail although their value is 3. Unreachable has one field, so its array form fails
  // with no value and with two. A severity object must map to null, known members may not repeat
  // as unknown ones may, and text after the closing brace spoils a complete record.
  const std::string_view bad[] = {
      R"({"severity":"Info","kind":{"type":"cycle","scope":"s"}})",                          // a field missing
      R"({"severity":"Info","kind":{"type":"cycle","type":"cycle","scope":"s","members":[]}})",  // tag twice
      R"({"severity":"Info","kind":{"type":"Cycle","scope":"s","members":[]}})",              // tag in another case
      R"({"severity":"Info","kind":{"scope":"s","members":[]}})",                             // no tag
      R"({"severity":"Info","kind":{"type":"cycle","scope":"s","scope":"t","members":[]}})",  // a field twice
      R"({"severity":"Info","severity":"Info","kind":{"type":"unreachable","path":"p"}})",
      R"({"severity":"Info","kind":{"type":"cycle","scope":"s","members":["a",1]}})",
      R"({"severity":"Info","kind":{"type":"cycle","scope":null,"members":[]}})",
      R"(["Blocking",["unreachable","p","q"]])",  // more values than fields
      R"(["Blocking",["unreachable"]])",
      R"(["Blocking"])",
      R"(["Blocking",{"type":"unreachable","path":"p"},3])",
      R"({"severity":"Warning","kind":{"type":"fan-in-exceeded","target":"t","actual":3.0,"limit":4,"reason":""}})",
      R"({"severity":"Warning","kind":{"type":"fan-in-exceeded","target":"t","actual":3,"limit":4294967296,"reason":""}})",
      R"({"severity":"Warning","kind":{"type":"fan-in-exceeded","target":"t","actual":3e0,"limit":4,"reason":""}})",
      R"({"severity":"Warning","kind":{"type":"low-coverage","ratio":null,"min":1}})",
      R"({"severity":"blocking","kind":{"type":"unreachable","path":"p"}})",
      R"({"severity":{"Warning":1},"kind":{"type":"unreachable","path":"p"}})",
      R"({"severity":"Info","kind":"unreachable"})",
      R"({"severity":"Info","kind":{"type":"unreachable","path":"p"}} x)",
      R"({"severity":"Info","kind":{"type":"unreachable","path":"p"}}{})",
  };
  for (std::string_view text : bad) EXPECT_FALSE(read_violation_json(text)) << text;
}

}  // namespace
}  // namespace gw::spec
