// Tests of the scan and check figures: answer shapes, key order, non-finite numbers, counts.
#include "gw/engine/check/scan_figures.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "gw/core/json.h"
#include "gw/engine/answer/answer.h"
#include "gw/engine/testing/test_project.h"

namespace gw::engine {
namespace {

using nlohmann::json;

// Checks the figures by building reports by hand or through scan_report, turning them into JSON
// with pulse_metrics_json and comparing texts, key lists and counts. sample() gives a filled
// report without check figures, which several tests copy and alter for their one case. The status
// tests put add_check_status or check_answer on top of those same figures. The last test goes
// through answer_op on real source files instead, so it covers the way from import lines to the
// finished envelope.
ScanReport sample() {
  ScanReport r;
  r.files = 12;
  r.edges = 9;
  r.structural_edges = 8;
  r.coverage = 0.89;
  r.coverage_trustworthy = false;
  // Filled by position: the expected text in the first test shows where each value lands, for
  // example 0.25 as propagation_cost, 3 as largest_scc, and 2 and 4 as max_k_core and
  // max_k_core_size.
  r.metrics = {12, 8, 0.25, 3, 0.5, 1.5, 2, 4};
  r.elapsed_ms = 30;
  r.extract_ms = 20;
  r.graph_ms = 5;
  r.graph_bytes = 108;
  return r;
}

TEST(ScanFigures, ScanShapeWithKeysInByteOrder) {
  // The whole text is compared, so a renamed, added or reordered key fails here. spec_coverage is
  // null because sample() leaves the optional unset, while violations stays an empty array.
  EXPECT_EQ(core::json_compact(pulse_metrics_json(sample())),
            R"({"accepted":0,"blocking":0,"coverage":0.89,"coverage_trustworthy":false,"edges":9,"elapsed_ms":30,)"
            R"("extract_ms":20,"files":12,"graph_bytes":108,"graph_ms":5,"metrics":{"cyclic_ratio":0.5,"edge_count":8,)"
            R"("file_count":12,"largest_scc":3,"max_k_core":2,"max_k_core_size":4,"molloy_reed":1.5,)"
            R"("propagation_cost":0.25},"spec_coverage":null,"spec_present":false,"structural_edges":8,)"
            R"("violations":[],"warnings":0})");
}

TEST(ScanFigures, FloatsThatAreNotNumbersAreNull) {
  ScanReport r = sample();
  r.metrics.propagation_cost = std::numeric_limits<double>::quiet_NaN();
  r.metrics.molloy_reed = std::numeric_limits<double>::infinity();
  r.spec_coverage = std::numeric_limits<double>::quiet_NaN();
  // nlohmann::json prints a stored NaN or infinity as null anyway, so the tests below ask the
  // value itself: is_null() holds only if the conversion happened before printing.
  json j = pulse_metrics_json(r);
  EXPECT_TRUE(j["metrics"]["propagation_cost"].is_null());
  EXPECT_TRUE(j["metrics"]["molloy_reed"].is_null());
  EXPECT_TRUE(j["spec_coverage"].is_null());
  EXPECT_FALSE(j["metrics"].contains("graph_bytes"));
}

TEST(ScanFigures, CheckCountsAndEntries) {
  look::RepoAnalysis analysis;
  {
    // One Info finding only: it is listed but counted in neither number.
    CheckFigures check{.spec_coverage = 0.75};
    // A brace list made up of pairs that start with a string becomes a JSON object, so the detail
    // arrives as an object with "type" and "path".
    check.violations.push_back(violation_entry({{"type", "unreachable"}, {"path", "src/old.ts"}},
                                               "human text", "instruction text", "Info"));
    json j = pulse_metrics_json(scan_report(analysis, check));
    EXPECT_EQ(j["blocking"], 0);
    EXPECT_EQ(j["warnings"], 0);
    EXPECT_EQ(j["spec_present"], true);
    EXPECT_EQ(j["spec_coverage"], 0.75);
    EXPECT_EQ(core::json_compact(j["violations"]),
              R"([{"detail":{"path":"src/old.ts","type":"unreachable"},"human":"human text",)"
              R"("instruction":"instruction text","severity":"Info"}])");
  }
  {
    // Everything known to the baseline: nothing listed, all set aside.
    json j = pulse_metrics_json(scan_report(analysis, CheckFigures{.spec_coverage = 1.0, .accepted = 3}));
    EXPECT_EQ(j["violations"], json::array());
    EXPECT_EQ(j["accepted"], 3);
    EXPECT_EQ(j["spec_coverage"], 1.0);
  }
  {
    // An empty analysis reads as fully covered.
    json j = pulse_metrics_json(scan_report(analysis, std::nullopt));
    EXPECT_EQ(j["coverage"], 1.0);
    EXPECT_EQ(j["coverage_trustworthy"], true);
  }
}

TEST(ScanFigures, CheckAnswerAddsTheStatus) {
  json j = pulse_metrics_json(sample());
  // The empty cause must come through as "" and not as null or a missing key.
  PlainStatus status{"now text", "", "next text", {}, 0, Signal::Caution};
  add_check_status(j, status, true, nullptr);
  std::vector<std::string> keys;
  // Iteration follows the sorted key order, so cause, changes, next, now and signal stand among
  // the figures, not after them.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"accepted", "blocking", "cause", "changes", "coverage",
                                            "coverage_trustworthy", "edges", "elapsed_ms", "extract_ms", "files",
                                            "graph_bytes", "graph_ms", "metrics", "next", "now", "signal",
                                            "spec_coverage", "spec_present", "structural_edges", "violations",
                                            "warnings"}));
  EXPECT_EQ(j["signal"], "caution");
  EXPECT_EQ(j["cause"], "");
  // sample() holds spec_present as false; true here shows that the argument replaces the value
  // already in the figures.
  EXPECT_EQ(j["spec_present"], true);
  EXPECT_TRUE(j["changes"].is_null());

  json not_object = nullptr;
  // Writing a string key into a null value would turn it into an object, so staying null proves
  // that nothing was written.
  add_check_status(not_object, status, true, nullptr);
  EXPECT_TRUE(not_object.is_null());
}

TEST(ScanFigures, CheckAnswerCountsBlockingAndWarnings) {
  ScanReport r = sample();
  r.spec_present = true;
  r.blocking = 2;
  r.warnings = 1;
  // The violations list is empty, so the 2 and 1 expected below can come only from the report's
  // own counters.
  core::Envelope e = check_answer(r, PlainStatus{"n", "c", "x", {}, 0, Signal::Stop}, true, json::object());
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.op, "check");
  EXPECT_EQ(e.blocking, 2u);
  EXPECT_EQ(e.warnings, 1u);
  ASSERT_TRUE(e.data.has_value());
  EXPECT_EQ((*e.data)["signal"], "stop");
  EXPECT_EQ((*e.data)["changes"], json::object());
}

class ScanAnswer : public TestProject {};

TEST_F(ScanAnswer, FiguresOfTheRepositoryWithoutCheck) {
  put("src/a.ts", "import { b } from './b';\nimport x from 'left-pad';\nexport const a = b;\n");
  put("src/b.ts", "export const b = 1;\n");
  core::Envelope e = answer_op(root_, ops::Scan{});
  ASSERT_TRUE(e.ok) << e.error.value_or("");
  EXPECT_EQ(e.op, "scan");
  EXPECT_FALSE(e.error.has_value());
  EXPECT_EQ(e.blocking + e.warnings, 0u);
  ASSERT_TRUE(e.data.has_value());
  const json& d = *e.data;
  EXPECT_EQ(d["files"], 2);
  // Of the two imports in a.ts only './b' leads to a project file, which leaves one edge for two
  // files.
  EXPECT_EQ(d["edges"], 1);
  EXPECT_EQ(d["structural_edges"], 1);
  EXPECT_EQ(d["coverage"], 1.0);  // the outside package counts in neither figure
  EXPECT_EQ(d["spec_present"], false);
  EXPECT_TRUE(d["spec_coverage"].is_null());
  EXPECT_EQ(d["violations"], json::array());
  // These keys come from add_check_status alone; a scan answer must not carry them.
  for (const char* key : {"signal", "now", "cause", "next", "changes"}) EXPECT_FALSE(d.contains(key)) << key;
}

}  // namespace
}  // namespace gw::engine
