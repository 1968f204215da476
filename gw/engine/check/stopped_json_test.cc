// Tests of stopped records' stored texts and fingerprints: order, escaping, strict reading.
#include "gw/engine/check/stopped_json.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "gw/core/digest.h"
#include "gw/engine/check/stopped_fingerprint.h"
#include "gw/spec/violation_json.h"

namespace gw::engine {
namespace {

using namespace spec;
using Strings = std::vector<std::string>;

// Wraps a kind with Blocking severity, the one severity that record_findings records.
Violation block(ViolationKind kind) { return Violation{Severity::Blocking, std::move(kind)}; }

TEST(StoppedJson, WritersKeepOrderAndEscapeMinimally) {
  Against against{"layer", "ui \u2192 core", "say \"why\"\\\t\x01", {}};
  EXPECT_EQ(against_json(against), R"({"rule":"layer","name":"ui → core","why":"say \"why\"\\\t\u0001","decisions":[]})");
  // Id 7 stands before id 3 to show that decisions are written in the order given, not sorted.
  against.decisions = {{7, "use jwt", "stateless"}, {3, "w", ""}};
  EXPECT_EQ(against_json(against).substr(against_json(against).find("\"decisions\"")),
            R"("decisions":[{"id":7,"what":"use jwt","why":"stateless"},{"id":3,"what":"w","why":""}]})");

  // The delete character (0x7f) and the slash need no escape in JSON, so both must pass through
  // unchanged.
  Attempt attempt{"src/ü/a.ts", "HEAD", {"import x from '../b';", "a\u007fb/c"}, true};
  // The expected literal is split after \x7f because a hex escape takes in all hex digits that
  // follow it; unsplit, the "b" would become part of the escape.
  EXPECT_EQ(attempt_json(attempt),
            "{\"path\":\"src/ü/a.ts\",\"base\":\"HEAD\",\"added\":[\"import x from '../b';\",\"a\x7f" "b/c\"],"
            "\"clipped\":true}");

  Reach reach{"src/a.ts", 3, {"src/b.ts"}, std::nullopt};
  EXPECT_EQ(reach_json(reach), R"({"from":"src/a.ts","files":3,"names":["src/b.ts"],"together":null})");
  // NaN must give the same text as the absent value checked just above.
  reach.together = NAN;
  EXPECT_EQ(reach_json(reach), R"({"from":"src/a.ts","files":3,"names":["src/b.ts"],"together":null})");
  reach.together = 2.5;
  // An emptied list must still be written, as [], because the reader requires "names".
  reach.names.clear();
  EXPECT_EQ(reach_json(reach), R"({"from":"src/a.ts","files":3,"names":[],"together":2.5})");

  EXPECT_EQ(closed_how_json("a.ts", {"x", "y"}), R"({"path":"a.ts","removed":["x","y"]})");
  // The "type" here is the full tag "fan-in-exceeded", not the short "fan-in" that kind_word gives
  // for the same kind.
  EXPECT_EQ(detected_json(block(FanInExceeded{"t", 4, 3, "r"})),
            R"({"severity":"Blocking","kind":{"type":"fan-in-exceeded","target":"t","actual":4,"limit":3,"reason":"r"}})");
}

// value() throws when a text was refused, so a failed read fails the test as surely as a wrong
// field. The defaulted operator== then compares all the fields.
TEST(StoppedJson, WrittenTextsReadBack) {
  Against against{"module", "auth", "keeps tokens", {{2, "what", "why"}}};
  EXPECT_EQ(read_against_json(against_json(against)).value(), against);
  Attempt attempt{"a.ts", "abc1234", {"x", "\"q\""}, false};
  EXPECT_EQ(read_attempt_json(attempt_json(attempt)).value(), attempt);
  // 4294967295 is the largest uint32_t, and 0.25 is exact in binary, so comparing for equality is
  // sound.
  Reach reach{"a.ts", 4294967295u, {"b.ts"}, 0.25};
  EXPECT_EQ(read_reach_json(reach_json(reach)).value(), reach);
}

// Each row pairs a text with the attempt it must give, or with none when the reader must refuse
// it.
TEST(StoppedJson, AttemptReader) {
  struct Case {
    std::string_view text;
    std::optional<Attempt> want;  // none: refused
  };
  // The first four rows are accepted: an unknown key is ignored, an array may stand for the
  // object, keys may come in any order, and clipped may be left out. The others must fail: a
  // missing required field, a fifth array element, a repeated key, a wrong type, null for a
  // required field, text after the value, and text that is not JSON.
  const Case cases[] = {
      {R"({"path":"a","base":"HEAD","added":["x"],"clipped":true,"extra":{"k":[1]}})", Attempt{"a", "HEAD", {"x"}, true}},
      {R"(["a","HEAD",[],false])", Attempt{"a", "HEAD", {}, false}},
      {R"({"added":["x"],"base":"b","path":"a"})", Attempt{"a", "b", {"x"}, false}},
      {R"(["a","b",["x"]])", Attempt{"a", "b", {"x"}, false}},
      {R"({"path":"a","base":"b"})", std::nullopt},
      {R"(["a","b"])", std::nullopt},
      {R"(["a","b",[],false,1])", std::nullopt},
      {R"({"path":"a","path":"a","base":"b","added":[]})", std::nullopt},
      {R"({"path":"a","base":"b","added":[1]})", std::nullopt},
      {R"({"path":"a","base":"b","added":[],"clipped":1})", std::nullopt},
      {R"({"path":null,"base":"b","added":[]})", std::nullopt},
      {R"({"path":"a","base":"b","added":[]} x)", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = read_attempt_json(c.text);
    if (c.want) {
      // ASSERT leaves the test here on a refusal, since the next line dereferences the result and
      // would have no value to read.
      ASSERT_TRUE(got) << c.text << ": " << got.error().detail;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

TEST(StoppedJson, AgainstAndReachReaders) {
  // The extra parentheses round the expected value keep the commas inside its braces from
  // splitting the macro's arguments.
  EXPECT_EQ(read_against_json(R"({"rule":"layer"})").value(), (Against{"layer", "", "", {}}));
  EXPECT_EQ(read_against_json(R"(["r","n"])").value(), (Against{"r", "n", "", {}}));
  // A nested decision may be a positional array as well, even inside an object whose keys are out
  // of order.
  EXPECT_EQ(read_against_json(R"({"decisions":[[4,"w","y"]],"rule":"r"})").value(), (Against{"r", "", "", {{4, "w", "y"}}}));
  EXPECT_FALSE(read_against_json(R"({"name":"n"})"));
  EXPECT_FALSE(read_against_json(R"({})"));
  // The rule itself is fine here; the decision without its "why" is enough to refuse the whole
  // text.
  EXPECT_FALSE(read_against_json(R"({"rule":"r","decisions":[{"id":1,"what":"w"}]})"));
  EXPECT_FALSE(read_against_json(R"({"rule":"r","decisions":[{"id":-1,"what":"w","why":""}]})"));
  EXPECT_FALSE(read_against_json(R"({"rule":"r","decisions":{}})"));

  EXPECT_EQ(read_reach_json(R"({"from":"a","files":3,"names":[]})").value(), (Reach{"a", 3, {}, std::nullopt}));
  EXPECT_EQ(read_reach_json(R"({"from":"a","files":3,"names":[],"together":null})").value().together, std::nullopt);
  // An integer is good enough for this floating-point field, whereas the file count below refuses
  // 1.0.
  EXPECT_EQ(read_reach_json(R"({"from":"a","files":3,"names":[],"together":2})").value().together, 2.0);
  // White space after the value, here a newline, is allowed, unlike the stray "x" in the attempt
  // cases.
  EXPECT_EQ(read_reach_json("[\"a\",0,[\"b\"]]\n").value(), (Reach{"a", 0, {"b"}, std::nullopt}));
  EXPECT_FALSE(read_reach_json(R"({"from":"a","files":-1,"names":[]})"));
  EXPECT_FALSE(read_reach_json(R"({"from":"a","files":1.0,"names":[]})"));
  EXPECT_FALSE(read_reach_json(R"({"from":"a","files":1,"names":[],"together":"2"})"));
  EXPECT_FALSE(read_reach_json(R"({"from":"a","files":1})"));
}

TEST(StoppedFingerprint, KeyTextsAndKindWords) {
  struct Case {
    ViolationKind kind;
    std::string_view key;
    std::string_view word;
  };
  // Each kind that finding_key handles has a row, and Cycle has a second one for an empty member
  // list. The word is not always the key's first part: a missing file has the key
  // "missing|README.md" but the word "missing-required". A new kind needs its own row, as nothing
  // here notices one that is absent.
  const Case cases[] = {
      {LayerBreach{"a", "b", "ui", "core"}, "layer-breach|a|b", "layer-breach"},
      {Forbidden{"a", "b", "why"}, "forbidden|a|b", "forbidden"},
      {ModuleBoundary{"a", "b", "m", {"p"}}, "module-boundary|a|b|m", "module-boundary"},
      {Cycle{"src/**", {"b", "a", "c"}}, "cycle|src/**|a,b,c", "cycle"},
      {Cycle{"s", {}}, "cycle|s|", "cycle"},
      {FanInExceeded{"t", 9, 3, "r"}, "fan-in|t", "fan-in"},
      {FileCountExceeded{"src/**", 9, 3, "r"}, "file-count|src/**", "file-count"},
      {MissingRequired{"README.md", "r"}, "missing|README.md", "missing-required"},
      {Unspecified{{"b", "a", "a"}}, "unspecified|a,a,b", "unspecified"},
      {DecisionsDisagree{"p", {"2 = x", "1 = y"}}, "decisions-disagree|p|2 = x,1 = y", "decisions-disagree"},
      {SupportWithdrawn{{"b", "a"}, {"7"}}, "unspecified|a,b", "support-withdrawn"},
      {LowCoverage{0.5, 0.9}, "low-coverage", "low-coverage"},
      {SpecChanged{"2026-01-01T00:00:00Z"}, "spec-changed|2026-01-01T00:00:00Z", "spec-changed"},
      {NewDependency{"left-pad", "package.json", "dependencies"}, "new-dependency|package.json|dependencies|left-pad",
       "new-dependency"},
      {Unreachable{"x.ts"}, "unreachable|x.ts", "unreachable"},
      {SilentChange{"x.ts", {"g", "f"}, "HEAD", 4}, "silent|x.ts|f,g", "silent-change"},
      {CrossSlice{"a", "b", "s/a", "s/b"}, "cross-slice|a|b", "cross-slice"},
      {Misplaced{"p", "s/a", {"ui"}}, "misplaced|p|s/a", "misplaced"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finding_key(c.kind), c.key);
    EXPECT_EQ(kind_word(c.kind), c.word) << c.key;
    std::string fp = finding_fingerprint(c.kind);
    // The hash is taken from the expected literal and not from finding_key, so this ties the
    // fingerprint to the written key text.
    EXPECT_EQ(fp, core::to_hex(core::blake3(c.key)));
    EXPECT_EQ(fp.size(), 64u);
    // Fingerprints are looked up as text, so upper-case digits would not match a stored one.
    EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

// Equal fingerprints mean that record_findings finds the open record and writes nothing new;
// different ones mean separate records.
TEST(StoppedFingerprint, WhatChangesItAndWhatDoesNot) {
  // Order of cycle members and files never matters; order of claims does.
  EXPECT_EQ(finding_fingerprint(Cycle{"s", {"a", "b"}}), finding_fingerprint(Cycle{"s", {"b", "a"}}));
  // The same two claims the other way round give "p|b,a" in place of "p|a,b", and so another hash.
  EXPECT_NE(finding_fingerprint(DecisionsDisagree{"p", {"a", "b"}}),
            finding_fingerprint(DecisionsDisagree{"p", {"b", "a"}}));
  // Counts, reasons and ratios are outside the key.
  EXPECT_EQ(finding_fingerprint(LowCoverage{0.1, 0.9}), finding_fingerprint(LowCoverage{0.5, 0.8}));
  // A target whose fan-in grows from 9 to 12 thus stays on its open record, even when the limit
  // and the reason change as well.
  EXPECT_EQ(finding_fingerprint(FanInExceeded{"t", 9, 3, "a"}), finding_fingerprint(FanInExceeded{"t", 12, 4, "b"}));
  // One open record stands for both kinds over the same files.
  EXPECT_EQ(finding_fingerprint(Unspecified{{"a"}}), finding_fingerprint(SupportWithdrawn{{"a"}, {"1"}}));
  // Every kind gets a distinct fingerprint for distinct places.
  EXPECT_NE(finding_fingerprint(Forbidden{"a", "b", ""}), finding_fingerprint(LayerBreach{"a", "b", "", ""}));
}

}  // namespace
}  // namespace gw::engine
