// Tests of the check, contract and accept operations and of the past failures section.
// They run through the dispatcher, on a copy of the shop fixture (a check writes
// its database into the project).
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "gw/engine/answer/answer.h"
#include "gw/engine/check/past_failures.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/baseline.h"
#include "gw/store/db.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Without GW_SOURCE_DIR the path is relative, so the tests then have to be started from the top of
// the source tree.
fs::path shop_fixture() {
  const char* top = std::getenv("GW_SOURCE_DIR");
  return fs::path(top ? top : ".") / "tests/fixtures/check-shop";
}

// nlohmann's default object keeps its keys sorted, so the lists compared with this result must be
// in alphabetical order, not in the order the answer sets them.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The language is fixed for the thread while a test runs, because the answers are compared with
// English texts word for word.
class Operations : public TestProject {
 protected:
  // Copying a folder onto an existing one puts its contents directly into `root_`, with no
  // `check-shop` level between. Without an overwrite option, a file already there makes the copy
  // throw.
  void copy_shop() { fs::copy(shop_fixture(), root_, fs::copy_options::recursive); }
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

// Runs check and contract on the same project and rebuilds parts of the contract's text from the
// check's JSON, so the two operations cannot drift apart in findings, order or counts.
TEST_F(Operations, CheckAndContractAnswerInTheirShapes) {
  copy_shop();
  core::Envelope check = answer_op(root_, ops::Check{});
  ASSERT_TRUE(check.ok) << check.error.value_or("");
  const json& data = *check.data;
  // Compares the whole key set, so a field added to, renamed in or dropped from the answer has to
  // be changed here too.
  EXPECT_EQ(keys(data), (std::vector<std::string>{"accepted", "blocking", "cause", "changes", "coverage",
                                                  "coverage_trustworthy", "edges", "elapsed_ms", "extract_ms",
                                                  "files", "graph_bytes", "graph_ms", "metrics", "next", "now",
                                                  "signal", "spec_coverage", "spec_present", "structural_edges",
                                                  "violations", "warnings"}));
  EXPECT_EQ(data["accepted"], 1);  // the fixture's baseline sets one file aside
  ASSERT_FALSE(data["violations"].empty());
  size_t blocking = 0, others = 0;
  std::vector<std::string> blocking_instructions, warning_instructions;
  for (const json& v : data["violations"]) {
    EXPECT_EQ(keys(v), (std::vector<std::string>{"detail", "human", "instruction", "severity"}));
    EXPECT_TRUE(v["detail"].contains("type"));
    if (v["severity"] == "Blocking") {
      ++blocking;
      blocking_instructions.push_back(v["instruction"]);
    } else {
      // Counts every finding that is not Blocking, whereas instructions are kept for Warning
      // alone. The contract's `warnings` figure must match the wider count, its list the narrower
      // one.
      ++others;
      if (v["severity"] == "Warning") warning_instructions.push_back(v["instruction"]);
    }
  }
  EXPECT_EQ(check.blocking, blocking);

  core::Envelope contract = answer_op(root_, ops::Contract{"add a health check"});
  ASSERT_TRUE(contract.ok) << contract.error.value_or("");
  EXPECT_EQ(contract.op, "contract");
  ASSERT_EQ(keys(*contract.data), (std::vector<std::string>{"contract"}));
  EXPECT_EQ(contract.blocking, blocking);
  EXPECT_EQ(contract.warnings, others);
  // The same findings in the same order: numbered to fix, listed not to make worse.
  std::string text = (*contract.data)["contract"];
  EXPECT_TRUE(text.starts_with("# Gantrywell work contract\n\n")) << text;
  EXPECT_NE(text.find("## Task\n\nadd a health check\n\n"), std::string::npos);
  std::string fix = "## To fix (no commit passes while these remain)\n\n";
  // Numbers start at 1 and follow the order of the check's violations. Searching for the section
  // as one string, up to the next heading, also proves that nothing stands between or after the
  // items.
  for (size_t i = 0; i < blocking_instructions.size(); ++i) {
    fix += std::to_string(i + 1) + ". " + blocking_instructions[i] + "\n";
  }
  EXPECT_NE(text.find(fix + "\n## Not to make worse\n\n"), std::string::npos) << text;
  std::string keep;
  for (const std::string& w : warning_instructions) keep += "- " + w + "\n";
  EXPECT_NE(text.find(keep + "\n"), std::string::npos);
  EXPECT_NE(text.find("1. **ui** — src/ui/**, src/main.ts\n"), std::string::npos);
  EXPECT_NE(text.find("- **orders** — (not written down) (entry from outside: src/app/orders/index.ts)\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("3. Nothing under \"Not to make worse\" has gone up.\n"));
}

// Accepting replaces the fixture's baseline with one formed from the current findings, and a check
// made afterwards may report only findings of type `decisions-disagree`.
TEST_F(Operations, AcceptSetsAsideAllButWhatIsNeverAccepted) {
  copy_shop();
  core::Envelope accept = answer_op(root_, ops::Accept{});
  ASSERT_TRUE(accept.ok) << accept.error.value_or("");
  ASSERT_EQ(keys(*accept.data), (std::vector<std::string>{"accepted", "baseline"}));
  EXPECT_EQ((*accept.data)["baseline"], (root_ / ".gantrywell/baseline.toml").string());
  // The accept answer reports no findings of its own, although the project had some when it ran.
  EXPECT_EQ(accept.blocking + accept.warnings, 0u);
  auto baseline = spec::read_baseline(root_ / ".gantrywell/baseline.toml");
  ASSERT_TRUE(baseline);
  EXPECT_EQ((*accept.data)["accepted"], baseline->accepted.size());
  // The file the earlier baseline held is still accepted: every current finding counts.
  EXPECT_NE(std::find(baseline->accepted.begin(), baseline->accepted.end(), "unspecified tools/legacy.ts"),
            baseline->accepted.end());

  core::Envelope check = answer_op(root_, ops::Check{});
  ASSERT_TRUE(check.ok);
  for (const json& v : (*check.data)["violations"]) EXPECT_EQ(v["detail"]["type"], "decisions-disagree") << v;
  // Before the accept, the fixture's own baseline set one finding aside; more than one now shows
  // that the new baseline is the one read.
  EXPECT_GT((*check.data)["accepted"], 1);
}

TEST_F(Operations, RefusedWithoutASpec) {
  put("src/a.ts", "export const a = 1;\n");
  // Both operations refuse, each with its own message. The contract's is spelled out here and the
  // accept's is looked up in the catalog, in the language the fixture sets.
  struct Case {
    Op op;
    std::string error;
  } cases[] = {
      {ops::Contract{}, "There is no spec yet. Run `gantrywell init` or `gantrywell adopt` first."},
      {ops::Accept{}, std::string(i18n::lookup_message("rev.no-spec"))},
  };
  for (const Case& c : cases) {
    core::Envelope e = answer_op(root_, c.op);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, c.error);
    EXPECT_FALSE(e.data.has_value());
    EXPECT_EQ(e.blocking + e.warnings, 0u);
  }
  // A refused accept must leave nothing behind in the project.
  EXPECT_FALSE(has(".gantrywell/baseline.toml"));
}

// A spec that exists but does not parse must not be taken for a missing one: the operations fail
// with the reader's error, not with the "no spec" texts above.
TEST_F(Operations, AnUnreadableSpecIsAnEngineError) {
  put(".gantrywell/spec.toml", "[project\n");
  for (const Op& op : {Op(ops::Contract{}), Op(ops::Accept{})}) {
    core::Envelope e = answer_op(root_, op);
    EXPECT_FALSE(e.ok);
    EXPECT_FALSE(e.data.has_value());
    EXPECT_NE(e.error->find(": "), std::string::npos) << *e.error;  // the kind's text, then the reader's detail
  }
}

class PastFailures : public TestProject {
 protected:
  // Writes one run and its moments straight into the ledger. A null agent or verdict is stored as
  // SQL NULL, and the moments are given newest first.
  void add_run(int64_t id, const char* agent, const char* verdict, std::vector<std::pair<std::string, std::string>> moments) {
    auto db = store::open_ledger(root_);
    ASSERT_TRUE(db);
    auto st = db->prepare("INSERT INTO run(id, trace_id, started_ns, ended_ns, agent, verdict) VALUES(?1, ?2, 0, 0, ?3, ?4)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, id));
    ASSERT_TRUE(st->bind(2, std::string_view("t" + std::to_string(id))));
    // A string_view cannot be made from a null pointer, so the null case needs its own bind.
    ASSERT_TRUE(agent ? st->bind(3, std::string_view(agent)) : st->bind_null(3));
    ASSERT_TRUE(verdict ? st->bind(4, std::string_view(verdict)) : st->bind_null(4));
    ASSERT_TRUE(st->run());
    int64_t ts = 100;
    for (auto& [kind, payload] : moments) {
      auto m = db->prepare(
          "INSERT INTO moment(run_id, span_id, ts_ns, kind, payload, bytes) VALUES(?1, ?2, ?3, ?4, ?5, 0)");
      ASSERT_TRUE(m);
      ASSERT_TRUE(m->bind(1, id));
      // Uses `ts` before the decrement on the next line, so the first moment gets span "100" at
      // time 99 and the second span "99" at time 98. Spans within a run stay distinct.
      ASSERT_TRUE(m->bind(2, std::string_view(std::to_string(ts))));
      ASSERT_TRUE(m->bind(3, --ts));  // stored newest first: read back oldest first
      ASSERT_TRUE(m->bind(4, std::string_view(kind)));
      ASSERT_TRUE(m->bind(5, std::string_view(payload)));
      ASSERT_TRUE(m->run());
    }
  }
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

// Two ways of having nothing to add: no ledger yet, and a run whose verdict is NULL. In both the
// text stays as it was, without even a heading.
TEST_F(PastFailures, NoBlockedRunLeavesTheContract) {
  std::string contract = "text";
  append_past_failures(root_, contract);  // no database at all
  add_run(1, "claude", nullptr, {{"chat", "hello"}});
  append_past_failures(root_, contract);
  EXPECT_EQ(contract, "text");
}

// Runs 5, 4 and 2 are shown. Run 3 passed, so it takes up no place among the three, and run 1 is
// the fourth blocked one and falls out. All runs have the same times, so those cannot rank them.
TEST_F(PastFailures, NewestThreeBlockedRunsVerbatim) {
  add_run(1, "oldest", "blocked", {{"chat", "never shown"}});
  // Stored at times 99, 98 and 97, the moments read back as `b1`, the skipped one, then `b2`. The
  // missing agent leaves an empty name after the dash.
  add_run(2, nullptr, "blocked", {{"tool", "b2"}, {"agent", "skipped"}, {"permission", "b1"}});
  add_run(3, "cursor", "passed", {{"chat", "not blocked"}});
  add_run(4, "claude", "blocked", {{"chat", "{\"a\":1}"}, {"other", "skipped"}});
  // A blocked run without moments still gets its line.
  add_run(5, "codex", "blocked", {});
  std::string contract = "text";
  append_past_failures(root_, contract);
  EXPECT_EQ(contract,
            "text\n\n## What was recorded when a check failed here before (verbatim)\n"
            "- codex\n"
            "- claude\n  {\"a\":1}\n"
            "- \n  b1\n  b2\n");
}

TEST_F(PastFailures, CutAfterFourKilobytes) {
  add_run(1, "a", "blocked", {{"chat", "x"}});
  // Read back oldest first: 3000 bytes of p, then 2000 of q, then `r`. After p the section is
  // below 4096, so q goes in whole; at over 5000 nothing more does. The limit is tested before a
  // payload and never splits one.
  add_run(2, "b", "blocked", {{"chat", "r"}, {"chat", std::string(2000, 'q')}, {"chat", std::string(3000, 'p')}});
  std::string contract;
  append_past_failures(root_, contract);
  // The second payload is written (the section holds less than 4096 bytes
  // before it), the third is not, and the next run gives way to the more text.
  EXPECT_NE(contract.find(std::string(2000, 'q') + "\n"), std::string::npos);
  // Payloads are indented by two spaces, so this pattern finds the payload and not a letter
  // elsewhere in the text.
  EXPECT_EQ(contract.find("\n  r\n"), std::string::npos);
  EXPECT_TRUE(contract.ends_with(std::string(2000, 'q') + "\n… (rest with --json)\n")) << contract.substr(contract.size() - 60);
}

}  // namespace
}  // namespace gw::engine
