// timeline, history, stopped and view at the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/cli/run_for_test.h"
#include "gw/core/test_tree.h"
#include "gw/engine/check/stopped_json.h"
#include "gw/engine/files/guard_log.h"
#include "gw/history/test_repo.h"
#include "gw/store/db.h"

namespace gw::cli {
namespace {

using nlohmann::json;

// The search goes on one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(Timeline, EmptyThenThreeChecks) {
  core::testing::TestTree tree;
  tree.write("src/a.ts", "export const a = 1;\n");
  const std::string root = tree.root().string();

  // Nothing has been checked yet. That is a normal answer with status 0, and under --json it is an
  // empty array, not a message.
  RunResult empty = run({"timeline", root});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "No observations yet. Run `gantrywell check` and they will accumulate.\n");
  RunResult empty_json = run({"--json", "timeline", root});
  EXPECT_EQ(empty_json.out, "[]\n");

  // Each check adds an observation even though the source does not change in between, so the
  // timeline has three equal rows.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(run({"check", root}).status, 0);
  RunResult r = run({"timeline", root});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("3 newest of 3 observations\n\n  when                   files   links    reach  "
                                "to fix    held\n"))
      << r.out;
  // One file alone reaches itself: propagation 1.
  EXPECT_EQ(count_of(r.out, "Z       1         0   100.0%       0       0\n"), 3u) << r.out;
  // Three observations plus five more make the eight from which the report begins to speak of
  // change.
  EXPECT_TRUE(r.out.ends_with("\n5 more observations and this project’s normal becomes visible.\n"
                              "Until then, nothing is stated about change.\n"))
      << r.out;

  // The limit cuts the rows shown, while the total in the heading still counts all three.
  RunResult limited = run({"timeline", "--limit", "1", root});
  EXPECT_TRUE(limited.out.starts_with("1 newest of 3 observations\n")) << limited.out;

  RunResult js = run({"--json", "timeline", root});
  json rows = json::parse(js.out);
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> keys;
  // Parsed a second time as ordered_json because the plain json type sorts its keys, which would
  // hide the order of the columns.
  nlohmann::ordered_json first = nlohmann::ordered_json::parse(js.out)[0];
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ts", "commit_sha", "files", "edges", "coverage", "propagation",
                                            "largest_scc", "cyclic_ratio", "blocking", "warnings", "accepted",
                                            "spec_coverage", "justified", "orphans", "expired"}));
  EXPECT_TRUE(rows[0]["spec_coverage"].is_null());  // no spec: the column is empty
  EXPECT_GT(rows[0]["id"].get<int64_t>(), rows[2]["id"].get<int64_t>());  // newest first
}

TEST(History, TheChangeTableShowsBusyPathsOnly) {
  history::testing::TestRepo repo;
  // 17 files changed together ten times, one file three times.
  for (int c = 0; c < 10; ++c) {
    for (int f = 0; f < 17; ++f) repo.write("src/f" + std::to_string(f) + ".ts", "export const v = " + std::to_string(c) + ";\n");
    // Three changes are below the ten the table asks for, so this file must be missing from the
    // table but present in the JSON.
    if (c < 3) repo.write("src/rare.ts", "export const r = " + std::to_string(c) + ";\n");
    // The commits are one day (86,400 seconds) apart. Ten of them span nine days, which is the
    // figure in the heading.
    repo.commit("change " + std::to_string(c), 1'700'000'000 + c * 86'400);
  }
  const std::string root = repo.dir().string();
  RunResult r = run({"history", root});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("10 commits touched source / 10 scanned / over 9 days  (")) << r.out;
  EXPECT_NE(r.out.find("\nWhat each fix pulled in (most first, files changed 10+ times):\n\n"
                       "   width    mean  changes  follow  revert   files\n"),
            std::string::npos)
      << r.out;
  // Each file changed with 16 others in seven commits and with 17 in the three that included
  // rare.ts: the median is 16 and the mean (7*16 + 3*17) / 10 = 16.3. Nine of the ten changes were
  // followed by another a day later, hence 90%. All 17 files qualify, but the table shows 15 rows.
  EXPECT_EQ(count_of(r.out, "    16    16.3      10     90%      0%   src/f"), 15u) << r.out;
  EXPECT_EQ(r.out.find("rare"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\nPulled in = median number of files touched together in one fix (measured)\n"
                              "Follow-up = share of fixes that were touched again within 14 days\n"))
      << r.out;

  RunResult js = run({"--json", "history", root});
  json doc = json::parse(js.out);
  EXPECT_EQ(doc["commits"], 10);
  // The 17 files that changed together and rare.ts.
  EXPECT_EQ(doc["files"].size(), 18u);  // every path, the rare one too
  EXPECT_EQ(doc["oldest"], 1'700'000'000);
}

TEST(History, OutsideGitItRefuses) {
  history::testing::TempDir dir;
  // The refusal is the same in both modes: --json brings no envelope here, so standard output
  // stays empty and the status is 2.
  for (bool as_json : {false, true}) {
    std::vector<std::string> argv = {"history", dir.dir().string()};
    if (as_json) argv.insert(argv.begin(), "--json");
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Not a git repository, so history cannot be measured.\n");
  }
}

// Fills the two sources of the stopped report directly, without running a check or a gate: record
// inserts a row into the stopped table, and deny appends a refusal to the guard log. Tests can so
// choose times and contents that a real run would not give.
class StoppedReport : public ::testing::Test {
 protected:
  // Without an outcome the record stays open and its three closing columns are null. With one it
  // closes five seconds after it opened. A null attempt leaves that column empty.
  void record(int64_t opened, std::optional<std::string> closed_outcome, const engine::Attempt* attempt) {
    auto db = store::open_store(tree_.root());
    ASSERT_TRUE(db) << db.error().text();
    auto st = db->prepare(
        "INSERT INTO stopped (fingerprint, opened_ts, kind, detected, against, attempt, reach, certainty, closed_ts, "
        "closed_how, outcome) VALUES (?1, ?2, 'unreachable', ?3, ?4, ?5, ?6, 'floor', ?7, ?8, ?9)");
    ASSERT_TRUE(st);
    spec::Violation v{spec::Severity::Blocking, spec::Unreachable{"src/dead.ts"}};
    // The reason carries a raw escape sequence on purpose: the terminal report must not pass it
    // on, while the JSON must give it back unchanged.
    engine::Against against{"reachable", "app", "Everything is reached\x1b[31m", {{3, "keep it", ""}}};
    engine::Reach reach{"src/dead.ts", 2, {"a.ts", "b.ts"}, 1.25};
    ASSERT_TRUE(st->bind(1, std::string_view("fp")));  // one finding, caught twice
    ASSERT_TRUE(st->bind(2, opened));
    ASSERT_TRUE(st->bind(3, std::string_view(engine::detected_json(v))));
    ASSERT_TRUE(st->bind(4, std::string_view(engine::against_json(against))));
    ASSERT_TRUE(st->bind(5, attempt ? std::optional<std::string>(engine::attempt_json(*attempt)) : std::nullopt));
    ASSERT_TRUE(st->bind(6, std::string_view(engine::reach_json(reach))));
    if (closed_outcome) {
      ASSERT_TRUE(st->bind(7, opened + 5));
      ASSERT_TRUE(st->bind(8, std::optional<std::string>(engine::closed_how_json("src/dead.ts", {"gone line"}))));
    } else {
      ASSERT_TRUE(st->bind_null(7));
      ASSERT_TRUE(st->bind_null(8));
    }
    ASSERT_TRUE(st->bind(9, closed_outcome));
    ASSERT_TRUE(st->run());
  }
  // The session is left unset, and the JSON check below relies on that.
  void deny(const std::string& at, engine::When when, const std::string& why) {
    engine::Note n;
    n.at = at;
    n.when = when;
    n.answer = engine::GuardAnswer::Deny;
    n.tool = "Write";
    n.path = "src/x.ts";
    n.why = why;
    n.lines = {"import db from '../infra/db';"};
    engine::append_guard_note(tree_.root(), n);
  }
  core::testing::TestTree tree_;
};

// No folder, store or log exists yet. The report still succeeds and says for both halves that
// there is nothing to show.
TEST_F(StoppedReport, AFreshProject) {
  RunResult r = run({"stopped", tree_.root().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "the gate has never been called. It may not be installed (`gantrywell install-hooks`)\n\n"
            "What was stopped\n"
            "  Nothing recorded yet. Each thing caught against the spec will be kept here, one by one.\n");
}

TEST_F(StoppedReport, GateSectionAndRecordBlocks) {
  tree_.mkdir(".gantrywell");
  // The line break in the reason is \r\n. The expected text has a plain line break straight after
  // "first line", so the \r must not reach the screen.
  deny("2026-01-01T00:00:00Z", engine::When::Before, "first line\r\nsecond line");
  // An empty reason still takes up its line in the report, as the six spaces alone in the expected
  // text show.
  deny("2026-01-02T00:00:00Z", engine::When::After, "");
  // Added lines are cut at 100 bytes. The first loses 50 of its 150 letters. The second is 101
  // bytes long because é takes two, and a cut at 100 would split it, so the whole letter goes and
  // 99 remain. The third carries an escape sequence.
  engine::Attempt attempt{"src/dead.ts", "HEAD", {std::string(150, 'a'), std::string(99, 'b') + "é", "\x1b]0;x"}, true};
  // Becomes record #1, opened five seconds before the epoch and still open. The next call makes
  // #2, opened at 100 seconds, which is 00:01:40, and closed as fixed.
  record(-5, std::nullopt, &attempt);
  record(100, "fixed", nullptr);

  RunResult r = run({"stopped", tree_.root().string()});
  EXPECT_EQ(r.status, 0);
  const std::string out = r.out;
  // The notes were appended oldest first, but the report puts the one of January 2 on top.
  EXPECT_TRUE(out.starts_with("the gate ran 2 times and stopped 2\n\nWhat the gate stopped / 2\n\n"
                              "  2026-01-02T00:00:00Z  Write  found after it ran (Bash cannot be stopped)  src/x.ts\n"
                              "      \n"
                              "      - import db from '../infra/db';\n"
                              "      this line exists nowhere\n\n"
                              "  2026-01-01T00:00:00Z  Write  stopped before it existed  src/x.ts\n"
                              "      first line\n"))
      << out;
  EXPECT_NE(out.find("\nWhat was stopped before it existed does not exist anywhere."), std::string::npos);
  EXPECT_NE(out.find("\nWhat was found after the run is already written."), std::string::npos);
  // Both records share a fingerprint, so they are one distinct violation. The outcomes are counted
  // per record: one fixed and one open make two.
  EXPECT_NE(out.find("\nWhat was stopped\n  1 distinct violations (2 records in all)\n"
                     "  1 fixed　／　0 gone　／　0 deferred　／　1 still open\n"),
            std::string::npos)
      << out;
  // Newest first; an opening time before 1970 shows as the epoch.
  EXPECT_LT(out.find("  #2  1970-01-01T00:01:40Z  Fixed\n"), out.find("  #1  1970-01-01T00:00:00Z  Not fixed yet\n"));
  EXPECT_NE(out.find("        + " + std::string(100, 'a') + "…\n"), std::string::npos) << out;
  EXPECT_NE(out.find("        + " + std::string(99, 'b') + "…\n"), std::string::npos) << out;  // é not split
  EXPECT_NE(out.find("        There were more added lines\n"), std::string::npos);
  EXPECT_NE(out.find("        reachable  app\n"), std::string::npos);
  EXPECT_NE(out.find("        Decision #3　keep it\n"), std::string::npos);
  EXPECT_NE(out.find("        2 files reach src/dead.ts\n        for example a.ts, b.ts\n"), std::string::npos);
  // The stored mean is 1.25 and is shown with one decimal, as 1.2.
  EXPECT_NE(out.find("moved 1.2 other files"), std::string::npos);
  EXPECT_NE(out.find("      Lines that disappeared when it was fixed\n        - gone line\n"), std::string::npos);
  // Nothing an agent or a file wrote reaches the terminal raw.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_TRUE(out.ends_with("\nThis record cannot be deleted. It is append-only.\n")) << out;

  // --open after the limit: of the newest one record, none is open.
  RunResult open = run({"stopped", "--limit", "1", "--open", tree_.root().string()});
  EXPECT_EQ(open.out.find("  #"), std::string::npos) << open.out;
  // The totals cover all records, whatever --limit and --open leave in the list.
  EXPECT_NE(open.out.find("2 records in all"), std::string::npos);
  // Without a limit the older record is reached, and it is the open one.
  RunResult open_all = run({"stopped", "--open", tree_.root().string()});
  EXPECT_NE(open_all.out.find("  #1  "), std::string::npos);
  EXPECT_EQ(open_all.out.find("  #2  "), std::string::npos);

  RunResult js = run({"--json", "stopped", tree_.root().string()});
  EXPECT_EQ(js.status, 0);
  json doc = json::parse(js.out);
  EXPECT_EQ(doc["tally"], json::parse(R"({"accepted":0,"distinct":1,"fixed":1,"open":1,"total":2,"vanished":0})"));
  EXPECT_EQ(doc["gate"]["calls"], 2);
  EXPECT_EQ(doc["gate_stops"].size(), 2u);
  // A note without a session leaves the key out altogether. That differs from the missing values
  // of a stopped record, which are given as null.
  EXPECT_FALSE(doc["gate_stops"][1].contains("session"));
  ASSERT_EQ(doc["stopped"].size(), 2u);
  // Index 0 is the newest record, #2, so index 1 is the one still open.
  EXPECT_TRUE(doc["stopped"][1]["closed_ts"].is_null());
  EXPECT_TRUE(doc["stopped"][0]["attempt"].is_null());
  EXPECT_EQ(doc["stopped"][0]["removed"], json::array({"gone line"}));
  EXPECT_EQ(doc["stopped"][1]["against"]["why"], "Everything is reached\x1b[31m");  // JSON unchanged
  EXPECT_EQ(js.out.find("the gate"), std::string::npos);
}

TEST_F(StoppedReport, AGateThatRanButRecordedNothing) {
  tree_.mkdir(".gantrywell");
  // A pass counts as a call of the gate but leaves no refusal behind. That sets this case apart
  // from the fresh project, where the gate was never called.
  engine::record_gate_pass(tree_.root(), "Write", "s");
  RunResult r = run({"stopped", tree_.root().string()});
  EXPECT_EQ(r.out, "the gate ran 1 times and stopped nothing. Nothing tried to leave the design\n\n");
}

TEST(View, PrintsTheEnvelopeWithAndWithoutJson) {
  core::testing::TestTree tree;
  // One import between two files gives the measurement something to count: files must be 2.
  tree.write("src/a.ts", "import { b } from './b';\nexport const a = b;\n");
  tree.write("src/b.ts", "export const b = 1;\n");
  RunResult plain = run({"view", tree.root().string()});
  RunResult js = run({"--json", "view", tree.root().string()});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(js.status, 0);
  json a = json::parse(plain.out), b = json::parse(js.out);
  EXPECT_EQ(a["op"], "view");
  EXPECT_EQ(a["ok"], true);
  // Pins the number of fields in the view's data, so adding or removing one means changing this
  // figure too.
  EXPECT_EQ(a["data"].size(), 28u);
  EXPECT_EQ(a["data"]["measurement"]["files"], 2);
  // The figures agree; only the time taken may differ between the runs.
  a["data"].erase("elapsed_ms");
  b["data"].erase("elapsed_ms");
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace gw::cli
