/*
 * Pins the exact compact JSON that behavior_report gives, once for a default analysis and once for
 * a filled one, so a renamed key, a changed enum text or an extra field fails the comparison.
 */
#include "gw/look/behavior_report.h"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "gw/core/json.h"

namespace gw::look {
namespace {

TEST(BehaviorReport, UnavailableAnalysis) {
  // Even with nothing analysed the full set of keys is there: lists are empty arrays, not null,
  // and counts are 0.
  EXPECT_EQ(core::json_compact(behavior_report(BehaviorAnalysis{})),
            R"({"available":false,"base":"","changes":[],"evidence":[],"files":0,"has_tests":false,)"
            R"("torn_files":0,"working":false})");
}

TEST(BehaviorReport, ChangesAndEvidenceWithoutDigests) {
  BehaviorAnalysis b;
  b.available = true;
  b.working = true;
  b.base = "HEAD";
  b.files = 3;
  b.torn_files = 1;
  b.has_tests = true;
  ItemChange c;
  c.path = "src/a.ts";
  c.name = "f";
  c.change = ChangeKind::BodyChanged;
  c.sym = ItemKind::Function;
  c.exported = true;
  c.guarded = false;
  c.impact = 4;
  // The digests get nonzero bytes although the expected text has no place for them; a digest that
  // slipped into the report would break the match.
  c.sig.fill(1);
  c.body.fill(2);
  b.changes.push_back(c);
  // push_back stored a copy, so c is reused and fields not set again carry over: "g" keeps the
  // path, exported and the impact of 4 from "f".
  c.name = "g";
  c.change = ChangeKind::SignatureChanged;
  c.sym = ItemKind::Const;
  c.theta = 2.5;
  b.changes.push_back(c);
  c.name = "h";
  c.change = ChangeKind::Removed;
  c.sym = ItemKind::Type;
  // NaN here and infinity below are present but not finite, so both must come out as null, unlike
  // the 2.5 of "g".
  c.theta = std::numeric_limits<double>::quiet_NaN();
  b.changes.push_back(c);
  c.name = "i";
  c.change = ChangeKind::Added;
  c.theta = std::numeric_limits<double>::infinity();
  b.changes.push_back(c);
  FileEvidence e;
  e.path = "src/a.ts";
  e.grade = EvidenceGrade::Unwatched;
  e.subject.fill(3);
  b.evidence.push_back(e);
  e.path = "src/b.ts";
  e.grade = EvidenceGrade::Entangled;
  e.moved = {"tests/b.test.ts"};
  e.guards = {"tests/a.test.ts", "tests/b.test.ts"};
  b.evidence.push_back(e);
  // Only the grade changes from here on, so the last two entries repeat the path, moved and guards
  // of the entangled one.
  e.grade = EvidenceGrade::Independent;
  b.evidence.push_back(e);
  e.grade = EvidenceGrade::Opaque;
  b.evidence.push_back(e);

  EXPECT_EQ(core::json_compact(behavior_report(b)),
            R"({"available":true,"base":"HEAD","changes":[)"
            R"({"change":"body-changed","exported":true,"guarded":false,"impact":4,"name":"f","path":"src/a.ts","sym":"function","theta":null},)"
            R"({"change":"signature-changed","exported":true,"guarded":false,"impact":4,"name":"g","path":"src/a.ts","sym":"const","theta":2.5},)"
            R"({"change":"removed","exported":true,"guarded":false,"impact":4,"name":"h","path":"src/a.ts","sym":"type","theta":null},)"
            R"({"change":"added","exported":true,"guarded":false,"impact":4,"name":"i","path":"src/a.ts","sym":"type","theta":null}],)"
            R"("evidence":[{"grade":"unwatched","guards":[],"moved":[],"path":"src/a.ts"},)"
            R"({"grade":"entangled","guards":["tests/a.test.ts","tests/b.test.ts"],"moved":["tests/b.test.ts"],"path":"src/b.ts"},)"
            R"({"grade":"independent","guards":["tests/a.test.ts","tests/b.test.ts"],"moved":["tests/b.test.ts"],"path":"src/b.ts"},)"
            R"({"grade":"opaque","guards":["tests/a.test.ts","tests/b.test.ts"],"moved":["tests/b.test.ts"],"path":"src/b.ts"}],)"
            R"("files":3,"has_tests":true,"torn_files":1,"working":true})");
}

}  // namespace
}  // namespace gw::look
