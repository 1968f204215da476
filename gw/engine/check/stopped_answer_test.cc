// Tests of the stopped and past answers: tallies, newest records, symbol history, errors.
#include "gw/engine/check/stopped_answer.h"

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/engine/answer/answer.h"
#include "gw/engine/testing/layered_spec_testing.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"
#include "gw/ledger/collect.h"
#include "gw/store/db.h"

namespace gw::engine {
namespace {

using nlohmann::json;

// Runs the stopped and past operations on a committed project with a forbidden import, and checks
// key order, tallies, limits and null fields. The fixture runs the check three times, since checks
// are what fill both the findings records and the symbol history: on the committed state, after an
// edit tied to an ingested agent run, and after a later edit. Its answer() helper holds the
// envelope rules both operations share, and exec() writes rows straight into the store. Two tests
// without the fixture cover a non-finite reach and a file that is no database.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The serialised key order of an object is what an agent reads.
void expect_keys(const json& object, const std::vector<std::string>& want) {
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_TRUE(object.is_object()) << object.dump();
  EXPECT_EQ(keys(object), want) << object.dump();
}

std::string otlp_export() {
  // Without GW_SOURCE_DIR the fixture is looked up from the current directory.
  const char* top = std::getenv("GW_SOURCE_DIR");
  auto body = core::read_regular_file(std::filesystem::path(top ? top : ".") / "tests/fixtures/otlp/plain.bin");
  EXPECT_TRUE(body.has_value());
  // EXPECT lets the function run on, so value_or avoids reading a missing body. ASSERT can't be
  // used in a function that returns a value.
  return body.value_or("");
}

// A committed project whose inner layer reaches outward (a Blocking finding
// every check records), with one agent run taken in from the exporter's body.
class RecordedProject : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write(".gitignore", ".gantrywell/gantrywell.db*\n");
    repo_.write(".gantrywell/spec.toml", testing::kLayeredSpec);
    repo_.write("src/ui/view.ts", "export const view = 1;\n");
    repo_.write("src/infra/db.ts", "import { view } from '../ui/view';\nexport const db = view;\n");
    repo_.write("src/app.ts", "export function total(a: number, b: number): number {\n  return a + b;\n}\n");
    repo_.commit("first");
    // The tree still equals the commit, so this check opens the finding's record but adds no state
    // of total. That is why the history later holds two entries after three checks.
    ASSERT_TRUE(check().ok);
    // The run has to be in the ledger before the next check, which ties the edit to it.
    auto taken = ledger::ingest_traces(root_, otlp_export(), "");
    ASSERT_TRUE(taken.has_value()) << taken.error().detail_text();
    ASSERT_EQ(taken->spans, 4u);
    // The agent's change, tied to its run; then one after the run was sealed.
    repo_.write("src/app.ts", "export function total(a: number, b: number): number {\n  return b + a;\n}\n");
    ASSERT_TRUE(check().ok);
    // Going back to a + b would restore the committed body and leave no change to record; the
    // added 0 keeps it different from both earlier texts.
    repo_.write("src/app.ts", "export function total(a: number, b: number): number {\n  return a + b + 0;\n}\n");
    ASSERT_TRUE(check().ok);
  }
  core::Envelope check() { return answer_op(root_, ops::Check{}); }
  core::Envelope answer(const Op& op) {
    core::Envelope e = answer_op(root_, op);
    EXPECT_TRUE(e.ok) << e.error.value_or("");
    EXPECT_EQ(e.op, op_name(op));
    // Zero although a Blocking finding is open: these operations report what was recorded and
    // don't count it as their own finding.
    EXPECT_EQ(e.blocking, 0u);
    EXPECT_EQ(e.warnings, 0u);
    return e;
  }
  void exec(const std::string& sql) {
    auto db = store::open_store(root_);
    ASSERT_TRUE(db);
    auto r = db->exec(sql);
    ASSERT_TRUE(r) << r.error().text();
  }

  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  history::testing::TestRepo repo_;
  // Members are initialised in the order they are declared, so root_ must stay below repo_, whose
  // directory it reads.
  std::filesystem::path root_ = repo_.dir();
};

TEST_F(RecordedProject, StoppedAnswersTheTallyAndTheNewestRecords) {
  core::Envelope e = answer(ops::Stopped{});
  ASSERT_TRUE(e.data);
  const json data = *e.data;
  expect_keys(data, {"stopped", "tally"});
  expect_keys(data["tally"], {"accepted", "distinct", "fixed", "open", "total", "vanished"});
  ASSERT_FALSE(data["stopped"].empty());
  const json& open = data["stopped"][0];
  expect_keys(open, {"against", "attempt", "certainty", "closed_ts", "id", "kind", "opened_sha", "opened_ts",
                     "outcome", "reach", "removed", "what"});
  expect_keys(open["against"], {"decisions", "name", "rule", "why"});
  expect_keys(open["reach"], {"files", "from", "names", "together"});
  // The forbidden import is never removed, so its record is still open and has neither a closing
  // time nor an outcome.
  EXPECT_EQ(open["closed_ts"], nullptr);
  EXPECT_EQ(open["outcome"], nullptr);
  EXPECT_EQ(open["attempt"], nullptr);  // caught on the first check, nothing added since a base
  EXPECT_EQ(open["removed"], json::array());
  EXPECT_EQ(open["certainty"], "exact");
  EXPECT_EQ(open["opened_sha"], repo_.rev("HEAD"));
  EXPECT_FALSE(open["what"].get<std::string>().empty());
  // Nothing has been closed yet, so the open count, the total and the number of listed records are
  // the same.
  EXPECT_EQ(data["tally"]["open"], data["stopped"].size());
  EXPECT_EQ(data["tally"]["total"], data["stopped"].size());

  // More records than the default limit: the tally still counts them all.
  // A certainty the recording never writes claims nothing.
  for (int i = 0; i < 60; ++i) {
    // The opening times 1000 to 1059 lie far before those of the real records, so these rows sort
    // behind them although they are inserted later. Each has its own fingerprint and is already
    // closed, which keeps the rule of one open record per fingerprint.
    exec("INSERT INTO stopped(fingerprint, opened_ts, kind, detected, against, reach, certainty, closed_ts, outcome) "
         "VALUES ('old " + std::to_string(i) + "', " + std::to_string(1000 + i) +
         ", 'cycle', '{}', '{}', '{}', 'Exact', 2000, 'fixed')");
  }
  // Copied and not bound by reference, because the envelope is a temporary and its data goes with
  // it.
  const json many = *answer(ops::Stopped{}).data;
  uint64_t caught = data["stopped"].size();
  // The list stops at the default limit while the tally below counts the whole table.
  EXPECT_EQ(many["stopped"].size(), kStoppedLimit);
  EXPECT_EQ(many["tally"]["total"], 60 + caught);
  EXPECT_EQ(many["tally"]["fixed"], 60u);
  EXPECT_EQ(many["tally"]["distinct"], 60 + caught);
  // The caught records take the indexes from 0 to caught - 1, so this one is the row made with i =
  // 59, opened at 1059.
  const json& old = many["stopped"][caught];  // the newest synthetic row
  EXPECT_EQ(old["certainty"], "unwatched");
  EXPECT_EQ(old["closed_ts"], 2000);
  EXPECT_EQ(old["outcome"], "fixed");
  EXPECT_EQ(old["opened_ts"], 1059);
  EXPECT_EQ(old["attempt"], nullptr);
  EXPECT_EQ(answer(ops::Stopped{.limit = 3}).data->at("stopped").size(), 3u);
  // The largest unsigned value lies beyond the signed range and must read every row, not none.
  EXPECT_EQ(answer(ops::Stopped{.limit = UINT64_MAX}).data->at("stopped").size(), 60 + caught);
}

TEST_F(RecordedProject, PastAnswersTheSymbolsStatesNewestFirst) {
  core::Envelope e = answer(ops::Past{.symbol = "total"});
  ASSERT_TRUE(e.data);
  const json& data = *e.data;
  expect_keys(data, {"entries", "path", "symbol"});
  EXPECT_EQ(data["symbol"], "total");
  // With no file asked for, the path is an empty string and not null.
  EXPECT_EQ(data["path"], "");
  ASSERT_EQ(data["entries"].size(), 2u);
  const std::vector<std::string> entry_keys = {"agent", "change", "commit",     "exported", "guarded",
                                               "how",   "impact", "in_tokens",  "model",    "moments",
                                               "out_tokens", "ts_ns", "verdict"};
  // The later change had no run.
  const json& runless = data["entries"][0];
  expect_keys(runless, entry_keys);
  EXPECT_EQ(runless["how"], "unknown");
  EXPECT_EQ(runless["agent"], nullptr);
  EXPECT_EQ(runless["model"], nullptr);
  EXPECT_EQ(runless["verdict"], nullptr);
  EXPECT_EQ(runless["in_tokens"], 0);
  EXPECT_EQ(runless["out_tokens"], 0);
  EXPECT_EQ(runless["moments"], json::array());
  // The second entry is the b + a edit, the older of the two. Its agent, model, token counts and
  // moments come from the ingested export, so a different fixture file needs different values
  // here.
  const json& agent = data["entries"][1];
  expect_keys(agent, entry_keys);
  EXPECT_GT(runless["ts_ns"].get<int64_t>(), agent["ts_ns"].get<int64_t>());
  EXPECT_EQ(agent["how"], "observed");
  EXPECT_EQ(agent["agent"], "coder");
  EXPECT_EQ(agent["model"], "claude-sonnet-4");
  EXPECT_EQ(agent["in_tokens"], 1200);
  EXPECT_EQ(agent["out_tokens"], 345);
  EXPECT_EQ(agent["change"], "body-changed");
  EXPECT_EQ(agent["exported"], true);
  EXPECT_EQ(agent["moments"].size(), 3u);

  EXPECT_EQ(answer(ops::Past{.symbol = "total", .limit = 1}).data->at("entries").size(), 1u);
  json filtered = *answer(ops::Past{.symbol = "total", .path = "src/app.ts"}).data;
  EXPECT_EQ(filtered["path"], "src/app.ts");
  EXPECT_EQ(filtered["entries"].size(), 2u);
  // A file or a symbol without history gives an empty list in a successful answer, since answer()
  // also expects ok.
  EXPECT_EQ(answer(ops::Past{.symbol = "total", .path = "src/other.ts"}).data->at("entries"), json::array());
  EXPECT_EQ(answer(ops::Past{.symbol = "nothing"}).data->at("entries"), json::array());
}

TEST(StoppedAnswer, NonFiniteTogetherIsNull) {
  StoppedEntry e;
  // Only the text is set, since the encoder takes the certainty from there.
  e.certainty_text = "floor";
  e.reach.together = std::numeric_limits<double>::infinity();
  e.attempt = Attempt{.path = "a.ts", .base = "HEAD", .added = {"x"}, .clipped = true};
  json one = encode_stopped_records({e})[0];
  EXPECT_EQ(one["reach"]["together"], nullptr);
  EXPECT_EQ(one["certainty"], "floor");
  // The inner {"x"} is a list of one string and stays an array, while the pairs around it form an
  // object.
  EXPECT_EQ(one["attempt"], (json{{"added", {"x"}}, {"base", "HEAD"}, {"clipped", true}, {"path", "a.ts"}}));
  e.reach.together = 0.25;
  EXPECT_EQ(encode_stopped_records({e})[0]["reach"]["together"], 0.25);
}

TEST(StoppedAnswer, AnUnreadableDatabaseIsTheError) {
  history::testing::TempDir dir;
  std::filesystem::create_directories(dir.dir() / ".gantrywell");
  // The file is there but its content is no database, so opening or reading it has to fail. The
  // directory must exist before the write.
  ASSERT_TRUE(core::write_file_atomic(dir.dir() / ".gantrywell/gantrywell.db", "not a database at all").has_value());
  // Both operations must hand the store's failure on as an error without data, and not as an empty
  // answer.
  for (Op op : {Op(ops::Stopped{}), Op(ops::Past{.symbol = "x"})}) {
    core::Envelope e = answer_op(dir.dir(), op);
    EXPECT_FALSE(e.ok);
    EXPECT_TRUE(e.error->find("store error") != std::string::npos) << *e.error;
    EXPECT_FALSE(e.data);
  }
}

}  // namespace
}  // namespace gw::engine
