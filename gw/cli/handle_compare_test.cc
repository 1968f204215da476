/*
 * Runs the conflict, diverged and past commands end to end through run() and compares exit status
 * and printed text, mostly as whole outputs. The conflict tests build a small git repository, fork
 * branches a and b from main, and expect a report on what merging the two would blend. The past
 * tests skip git and insert rows into the ledger database, so that times, authors and evidence are
 * fixed. In each group, text mode is checked first and --json is then checked by its envelope. A
 * last test covers the helper that turns a JSON object into key and text pairs.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "gw/cli/moment_text.h"
#include "gw/cli/run_for_test.h"
#include "gw/core/test_tree.h"
#include "gw/history/test_repo.h"
#include "gw/store/db.h"

namespace gw::cli {
namespace {

using history::testing::TestRepo;

// One parameter per line matters: edits to value and offset have the factor line between them, so
// git merges them without a conflict, while two edits of the return line collide.
const std::string kScale =
    "export function scale(\n"
    "  value: number,\n"
    "  factor: number,\n"
    "  offset: number,\n"
    "): number {\n"
    "  return value * factor + offset;\n"
    "}\n";

// Takes text by value, so the shared constant it is called with stays unchanged. It replaces the
// first occurrence of from; if from is absent, find gives npos and replace throws
// std::out_of_range, which fails the test instead of committing an unedited file.
std::string edit(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Each test gets a fresh repository whose main holds one commit with a function and one importer
// of it.
class ConflictCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write(".gitignore", ".gantrywell/\n");
    repo.write("src/scale.ts", kScale);
    // The importer is why the first test expects "2 files can reach this name": scale.ts itself
    // and this file.
    repo.write("src/use.ts", "import { scale } from './scale';\nexport const twice = scale(2, 2, 0);\n");
    repo.commit("base");
  }
  // Forks from main and goes back to it afterwards, so two calls give siblings with one commit
  // each and the same ancestor. head() depends on that. It edits src/scale.ts and nothing else;
  // tests that change another file do these steps by hand.
  void branch(const std::string& name, const std::string& from, const std::string& to) {
    repo.git({"checkout", "-q", "-b", name, "main"});
    repo.write("src/scale.ts", edit(kScale, from, to));
    repo.commit(name);
    repo.git({"checkout", "-q", "main"});
  }
  // The repository path goes last, after the revisions and flags.
  RunResult conflict(std::vector<std::string> extra) {
    std::vector<std::string> args = {"conflict"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(repo.dir().string());
    return run(args);
  }
  // Builds the three heading lines that come before the findings. The distance of 1 commit is
  // written in for both sides, so this fits branches that are exactly one commit away from the
  // ancestor.
  std::string head(const std::string& a, const std::string& b, int na, int nb, int shared) {
    // The hash differs between runs, so it is asked of git and cut to the eight characters the
    // report prints.
    std::string base = repo.git({"merge-base", a, b}).substr(0, 8);
    return a + " ⇄ " + b + " (common ancestor " + base + ")\n" + a + " side " + std::to_string(na) + " files ・ " + b +
           " side " + std::to_string(nb) + " files ・ both touched " + std::to_string(shared) + " files\n" + a +
           " is 1 commits from the ancestor ・ " + b + " is 1\n";
  }
  TestRepo repo;
};

// Branch a changes the type of value, branch b that of offset. The merged signature takes bigint
// from one and string from the other, a combination that neither branch had, so it counts as
// something to stop and the status is 1.
TEST_F(ConflictCommand, ABlendedPromiseStopsTheMerge) {
  branch("a", "value: number,", "value: bigint,");
  branch("b", "offset: number,", "offset: string,");
  RunResult r = conflict({"a", "b"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, head("a", "b", 1, 1, 1) +
                       "\n"
                       "  ✗ a and b disagreed on the outward shape of \"scale\". git merged them silently, and what "
                       "came out matches neither branch — its shape and its body come from different sides.\n"
                       "      src/scale.ts\n"
                       "      2 files can reach this name\n"
                       "\n"
                       "1 to stop / 0 to tell you about\n");

  // With --json the envelope is the answer, whatever it counts.
  RunResult j = conflict({"a", "b", "--json"});
  // The same finding gave status 1 in text form. A caller that uses --json has to read the
  // blocking count, not the status.
  EXPECT_EQ(j.status, 0);
  EXPECT_NE(j.out.find("\"op\": \"conflict\""), std::string::npos) << j.out;
  EXPECT_NE(j.out.find("\"blocking\": 1"), std::string::npos) << j.out;
}

// Both branches rewrite the same line in different ways, so git stops on it by itself. The report
// counts such a file in a line of its own and leaves both totals and the status at 0.
TEST_F(ConflictCommand, GitsOwnConflictAloneBlocksNothingHere) {
  branch("a", "value * factor", "value * factor * 1");
  branch("b", "value * factor", "value * factor * 2");
  RunResult r = conflict({"a", "b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head("a", "b", 1, 1, 1) +
                       "1 files git itself calls conflicts (git tells you about those)\n"
                       "\n"
                       "\n"
                       "0 to stop / 0 to tell you about\n");
}

// Both edits are inside the body and several lines apart, so git combines them. For the input [3],
// a returns 4, b returns 6 and the merged body returns (1 + 3) * 2 = 8, which neither wrote. The
// signature is untouched, so this is told but does not block.
TEST_F(ConflictCommand, ABlendedBodyIsANoticeOnly) {
  const std::string total =
      "export function total(items: number[]): number {\n  let sum = 0;\n  for (const i of items) {\n"
      "    sum += i;\n  }\n  return sum;\n}\n";
  // Committed on main before the branches fork, so the file is part of the ancestor. Nothing
  // imports it, hence the expected reach of 1 file.
  repo.write("src/total.ts", total);
  repo.commit("total");
  for (auto [name, from, to] : {std::tuple{"a", "let sum = 0;", "let sum = 1;"},
                                std::tuple{"b", "return sum;", "return sum * 2;"}}) {
    repo.git({"checkout", "-q", "-b", name, "main"});
    repo.write("src/total.ts", edit(total, from, to));
    repo.commit(name);
    repo.git({"checkout", "-q", "main"});
  }
  RunResult r = conflict({"a", "b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head("a", "b", 1, 1, 1) +
                       "\n"
                       "  ・ git silently blended the body of \"total\". What came out was written by neither a nor b. "
                       "It is not visible from the outside, so this is only a notice.\n"
                       "      src/total.ts\n"
                       "      1 files can reach this name\n"
                       "\n"
                       "0 to stop / 1 to tell you about\n");
}

// Branch b adds a file that a does not have, so the count of files touched by both is 0 and the
// closing totals give way to a single sentence.
TEST_F(ConflictCommand, DisjointBranchesAreSafe) {
  branch("a", "value * factor", "value * factor * 1");
  repo.git({"checkout", "-q", "-b", "b", "main"});
  repo.write("src/other.ts", "export const other = 1;\n");
  repo.commit("b");
  repo.git({"checkout", "-q", "main"});
  RunResult r = conflict({"a", "b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head("a", "b", 1, 1, 0) +
                       "\n"
                       "Seen by name, these two are disjoint. They were safe to run at the same time.\n");
}

// The unknown name carries an escape byte, which has to come out as the visible text \x1b and not
// reach the terminal raw. The refusal is expected on standard output with status 2.
TEST_F(ConflictCommand, ARevisionThatDoesNotResolve) {
  branch("a", "value * factor", "value * factor * 1");
  RunResult r = conflict({"a", "no\x1b[31mpe"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Could not compare\n  There is no revision called \"no\\x1b[31mpe\"\n");
  // Even a failed comparison ends with status 0 under --json; the failure is carried by "ok":
  // false.
  RunResult j = conflict({"a", "nope", "--json"});
  EXPECT_EQ(j.status, 0);
  EXPECT_NE(j.out.find("\"ok\": false"), std::string::npos) << j.out;
}

// Nothing is committed here, so the command has to read the file as it lies in the work tree. f
// has 15 conditional expressions and g has 16, so their shapes match while their branch counts
// differ.
TEST(DivergedCommand, PrintsEachPairAndTheNote) {
  TestRepo repo;
  std::string f = "def f(a, b, c):\n";
  for (int i = 0; i < 15; ++i) f += "    a if b else c\n";
  std::string g = "def g(a, b, c):\n";
  for (int i = 0; i < 16; ++i) g += "    a if b else c\n";
  repo.write("x.py", f + "\n" + g);
  RunResult r = run({"diverged", repo.dir().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Copies fixed on one side only: 1 (2 functions compared)\n"
            "\n"
            "  g and f have the same shape (overlap 1.00)\n"
            "      more decisions   x.py:18 “g”\n"
            "      fewer decisions  x.py:1 “f”\n"
            "      They have a different number of branches (16 vs 15)\n"
            "\n"
            "It does not say which one is right. If a copy was fixed on one side only, the unfixed one is the side "
            "with fewer decisions.\n"
            "It does not call them duplicates. Different shapes stay silent; same shape with the same decisions "
            "stays silent too.\n");

  // With f alone there is no pair left to compare, and the report shrinks to one line.
  repo.write("x.py", f);
  EXPECT_EQ(run({"diverged", repo.dir().string()}).out,
            "No functions with the same shape and differing decisions (1 functions compared)\n");
  RunResult j = run({"diverged", repo.dir().string(), "--json"});
  EXPECT_EQ(j.status, 0);
  EXPECT_NE(j.out.find("\"op\": \"diverged\""), std::string::npos) << j.out;
}

// Writes runs, moments and ledger rows with plain SQL, because the expected output needs exact
// times and each kind of evidence.
class PastCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = store::open_ledger(tree_.root());
    // A failed assertion leaves SetUp here, before the missing connection is dereferenced, and
    // gtest then skips the test body.
    ASSERT_TRUE(c) << c.error().text();
    db_ = std::move(*c);
    // Run 1 recorded an object, prose and a long value; run 2 only its tokens.
    std::string object = R"({"b":1,"a":"x","c":{"d":[true,null]}})";
    // The two bytes of "é" sit at offsets 699 and 700, so a cut after 700 bytes would split the
    // character. The expected text therefore ends after 699 bytes.
    std::string long_value = R"({"v":")" + std::string(699, 'y') + "é" + std::string(300, 'z') + "\"}";
    // Run 2 has no model and no tokens, so its entry shows the bare agent name and leaves the
    // token part off.
    exec("INSERT INTO run(id, trace_id, started_ns, ended_ns, agent, model, in_tokens, out_tokens) VALUES "
         "(1, 't1', 10, 90, 'coder', 'claude-sonnet-4', 1200, 345), (2, 't2', 10, 90, 'tester', NULL, 0, 0)");
    exec("INSERT INTO moment(run_id, span_id, ts_ns, kind, name, payload, bytes) VALUES "
         "(1, 'a', 20, 'chat', 'chat', '" + object + "', 1), "
         "(1, 'b', 30, 'tool', 'execute_tool', 'plain words, no JSON', 1), "
         "(1, 'c', 40, 'tool', 'execute_tool', '" + long_value + "', 1)");
    // Inserted oldest first and 100 seconds apart, while the report is expected newest first. The
    // four rows differ in both evidence and kind of change, so each mark and each evidence text
    // appears once.
    state(1'773'000'000'000'000'000, 1, "observed", "body-changed", 1);
    state(1'773'000'100'000'000'000, 2, "window", "signature-changed", 0);
    state(1'773'000'200'000'000'000, 0, "unknown", "added", 0);
    state(1'773'000'300'000'000'000, 0, "assigned", "removed", 1);
  }
  // ASSERT_TRUE needs a function that returns void, and it leaves just this function: SetUp goes
  // on with its next statement after a failure.
  void exec(const std::string& sql) {
    auto r = db_.exec(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  // A run of 0 is stored as NULL, meaning that no run is tied to the state.
  void state(int64_t ts, int run, const std::string& how, const std::string& change, int guarded) {
    // The first time divided by 100 seconds is 17730000, and 17730000 % 256 is 208, so the rows
    // get d0, d1, d2 and d3. Two digits are kept because an SQL blob literal needs an even number
    // of them.
    std::string body = fmt::format("{:02x}", ts / 100'000'000'000 % 256);  // one per state
    exec("INSERT INTO ledger(path, symbol, sig, body, change, exported, commit_sha, ts_ns, run_id, how, guarded, "
         "impact) VALUES ('src/a.ts', 'total', x'00', x'" + body + "', '" + change + "', 1, NULL, " +
         std::to_string(ts) + ", " + (run ? std::to_string(run) : "NULL") + ", '" + how + "', " +
         std::to_string(guarded) + ", 4)");
  }
  RunResult past(std::vector<std::string> extra) {
    std::vector<std::string> args = {"past"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(tree_.root().string());
    return run(args);
  }
  // Declared before db_ and so destroyed after it: the connection closes before the tree that
  // holds its database goes.
  core::testing::TestTree tree_;
  store::Connection db_;
};

TEST_F(PastCommand, NewestFirstWithMarksAuthorsAndWhatTheRunRecorded) {
  RunResult r = past({"total"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string cut = std::string(699, 'y');  // "é" would straddle byte 700
  // Of the two states without a run, the "assigned" one is credited to a person and the "unknown"
  // one to nobody. Under run 1 the object's keys appear sorted although they were stored b first,
  // strings lose their quotes, and prose that is not JSON gets "-" as its key.
  EXPECT_EQ(r.out,
            "total  \n"
            "\n"
            "  － 2026-03-08T20:05:00Z  written by a person (no run recorded)   from the share that was handed out\n"
            "      pinned by a test ・ reaches 4 files\n"
            "      no decision was kept\n"
            "\n"
            "  ＋ 2026-03-08T20:03:20Z  who did this is not known   no evidence, so it says nothing\n"
            "      not pinned ・ reaches 4 files\n"
            "      no decision was kept\n"
            "\n"
            "  ≠ 2026-03-08T20:01:40Z  tester   only one run was open\n"
            "      not pinned ・ reaches 4 files\n"
            "      no decision was kept\n"
            "\n"
            "  ◆ 2026-03-08T20:00:00Z  coder / claude-sonnet-4   from what the tools recorded\n"
            "      pinned by a test ・ reaches 4 files ・ 1200 → 345 tokens\n"
            "      the decision at the time (verbatim)\n"
            "        a = x\n"
            "        b = 1\n"
            "        c = {\"d\":[true,null]}\n"
            "        ─\n"
            "        - = plain words, no JSON\n"
            "        ─\n"
            "        v = " + cut + "… (rest with --json)\n"
            "        ─\n");

  RunResult filtered = past({"total", "--file", "src/a.ts", "--limit", "1"});
  EXPECT_EQ(filtered.status, 0);
  EXPECT_TRUE(filtered.out.starts_with("total  src/a.ts\n\n  － ")) << filtered.out;
  // Title, blank line and the three lines of the newest state make five; a second state would add
  // more.
  EXPECT_EQ(std::count(filtered.out.begin(), filtered.out.end(), '\n'), 5);
}

// A symbol without records is an answer and not an error, so the status stays 0.
TEST_F(PastCommand, UnknownSymbolAndJson) {
  RunResult none = past({"nothing"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "No record yet for \"nothing\"\n");

  RunResult j = past({"total", "--json", "--limit", "2"});
  EXPECT_EQ(j.status, 0) << j.err;
  auto envelope = nlohmann::json::parse(j.out);
  EXPECT_EQ(envelope["op"], "past");
  EXPECT_EQ(envelope["ok"], true);
  EXPECT_EQ(envelope["data"]["symbol"], "total");
  // Four states are stored, so 2 shows that the limit also holds in the JSON form.
  EXPECT_EQ(envelope["data"]["entries"].size(), 2u);
}

TEST(ObjectEntryTexts, StringsAsThemselvesOtherValuesAsCompactJson) {
  auto value = nlohmann::json::parse(R"({"z":"text","a":[1,2.5],"m":null,"n":{"k":false},"é":"x"})");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // nlohmann::json keeps object keys in byte order, so the pairs come out sorted whatever order
  // the text had. "é" starts with a byte above "z" and comes last.
  EXPECT_EQ(object_entry_texts(value), (Pairs{{"a", "[1,2.5]"}, {"m", "null"}, {"n", R"({"k":false})"},
                                              {"z", "text"}, {"é", "x"}}));
  // An array has no keys, so it yields an empty list.
  EXPECT_EQ(object_entry_texts(nlohmann::json::parse("[1]")), Pairs{});
}

}  // namespace
}  // namespace gw::cli
