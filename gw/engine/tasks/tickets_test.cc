// Tests of work tickets on small git projects.
// Opening keeps what is already broken; closing holds against a ticket only what
// it added and the outward promises of its region changed without a decision
// recorded under it.
#include "gw/engine/tasks/tickets.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/engine/answer/answer.h"
#include "gw/engine/memory/handoff.h"
#include "gw/engine/memory/record_decision.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/store/db.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The layers and modules cover only `src/app` and `src/core`, so a file under `src/misc` belongs
// to none and is reported as unspecified. The text is a format string: a literal brace added to it
// would have to be doubled.
std::string spec_text(std::string_view template_id) {
  return fmt::format(R"([project]
name = "tickets"
intent = "Keep the core inside"
template = "{}"

[[layer]]
name = "app"
paths = ["src/app/**"]

[[layer]]
name = "core"
paths = ["src/core/**"]

[[module]]
name = "app"
paths = ["src/app/**"]

[[module]]
name = "core"
paths = ["src/core/**"]
)",
                     template_id);
}

// The starting text of the core file. Tests change its signature, its body or the item itself and
// compare against this committed form.
constexpr std::string_view kCore = "export function c(x: number): number { return x; }\n";
// An inner file reaching out: a layer breach.
constexpr std::string_view kBreach = "import { a } from '../app/a';\nexport const d = a;\n";

// `items()` walks the keys in sorted order, so the lists the tests expect are alphabetical and pin
// exactly which keys are present.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

class Tickets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { history::testing::isolate_git_config(); }

  /// The app importing the core, committed; the spec with `template_id`.
  void project(std::string_view template_id = "") {
    // The spec written next falls under this ignore rule as well.
    repo_.write(".gitignore", ".gantrywell/\n");
    repo_.write(".gantrywell/spec.toml", spec_text(template_id));
    // The app importing the core is the allowed direction, so this project starts with no
    // findings.
    repo_.write("src/app/a.ts", "import { c } from '../core/c';\nexport const a = c(1);\n");
    repo_.write("src/core/c.ts", kCore);
  }
  void commit() { repo_.commit("work"); }

  // Opens the ledger anew and reads what was really stored, not what the answer claims. A database
  // error or a missing row makes `value()` throw, which fails the test.
  store::TaskRow row(int64_t id) {
    auto db = store::open_ledger(root_);
    return store::task_by_id(*db, id).value().value();
  }
  // Uses EXPECT because ASSERT needs a function returning void. After a failure it gives 0, so the
  // test goes on with an id that was not handed out.
  int64_t start(const std::optional<std::string>& region = std::nullopt) {
    auto started = start_ticket(root_, "add export", region);
    EXPECT_TRUE(started) << (started ? "" : i18n::describe_core_error(started.error()));
    return started ? started->id : 0;
  }
  // On an error the default result comes back, whose `ok` is false.
  FinishResult finish(int64_t id) {
    auto finished = finish_ticket(root_, id);
    EXPECT_TRUE(finished) << (finished ? "" : i18n::describe_core_error(finished.error()));
    return finished ? std::move(*finished) : FinishResult{};
  }

  // Several tests compare whole English sentences, so the language is fixed for the life of each
  // test.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  history::testing::TestRepo repo_;
  // Refers into `repo_`, which therefore has to be declared, and so built, first.
  const fs::path& root_ = repo_.dir();
};

TEST_F(Tickets, OpeningStoresTheTicketOpen) {
  project();
  commit();
  auto started = start_ticket(root_, "add export", std::nullopt);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->known, 0u);
  EXPECT_FALSE(started->handoff);
  EXPECT_TRUE(started->contract.starts_with("# Gantrywell work contract\n\n")) << started->contract;
  EXPECT_NE(started->contract.find("add export"), std::string::npos);
  store::TaskRow stored = row(started->id);
  EXPECT_EQ(stored.task.text, "add export");
  EXPECT_EQ(stored.task.state, "open");
  EXPECT_EQ(stored.task.attempts, 0);
  EXPECT_EQ(stored.task.base_sha, repo_.rev("HEAD"));
  EXPECT_FALSE(stored.task.region);
  EXPECT_FALSE(stored.task.closed_ns);
  EXPECT_FALSE(stored.task.last_why);
  EXPECT_GT(stored.task.opened_ns, 0);
  // No fingerprints are stored as the empty text; closing must cope with splitting it.
  EXPECT_EQ(stored.known, "");
  EXPECT_EQ(stored.contract, started->contract);
  EXPECT_EQ(keys(encode_start_result(*started)), (std::vector<std::string>{"contract", "id", "known"}));
}

TEST_F(Tickets, KnownListHoldsEveryFingerprint) {
  // Two findings are set up, one over three files and one breach, to tell counting fingerprints
  // from counting findings.
  project();
  for (const char* f : {"src/misc/x.ts", "src/misc/y.ts", "src/misc/z.ts"}) repo_.write(f, "export const m = 1;\n");
  repo_.write("src/core/d.ts", kBreach);
  commit();
  auto started = start_ticket(root_, "", std::nullopt);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->known, 4u);  // three files of one finding, and the breach
  // The fingerprints are joined by line feeds with none at the end, the form `finish_ticket`
  // splits.
  EXPECT_EQ(row(started->id).known,
            "layer src/core/d.ts -> src/app/a.ts\nunspecified src/misc/x.ts\nunspecified src/misc/y.ts\nunspecified src/misc/z.ts");
}

TEST_F(Tickets, NoSpecOpensNothing) {
  repo_.write("src/a.ts", "export const a = 1;\n");
  commit();
  auto started = start_ticket(root_, "add export", std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, core::ErrorKind::Spec);
  EXPECT_EQ(started.error().detail, i18n::lookup_message("plan.no-spec"));
  // The error comes from the check, before anything is inserted, so the list has to be empty.
  EXPECT_TRUE(list_open_tasks(root_).value().empty());
}

TEST(TicketsWithoutGit, BaseIsNull) {
  i18n::ScopedThreadLanguage english{i18n::Language::En};
  history::testing::TempDir dir;
  fs::create_directories(dir.dir() / ".gantrywell");
  // The temporary stream closes at the end of this statement, so the spec is fully on disk before
  // the ticket is opened.
  std::ofstream(dir.dir() / ".gantrywell/spec.toml") << spec_text("");
  auto started = start_ticket(dir.dir(), "t", std::nullopt);
  ASSERT_TRUE(started) << i18n::describe_core_error(started.error());
  auto db = store::open_ledger(dir.dir());
  // Having no commit to name does not stop the ticket from being stored.
  EXPECT_FALSE(store::task_by_id(*db, started->id).value()->task.base_sha);
}

TEST_F(Tickets, RegionHandoffShowsOnlyToTheOpener) {
  project();
  commit();
  ASSERT_TRUE(write_handoff(root_, "core", {"split the parser"}, "wire the cache", std::nullopt));
  // Read before opening, as the value the answer's handoff is compared with.
  Handoff note = read_handoff(root_, "core").value();
  auto with = start_ticket(root_, "t", std::string("core"));
  ASSERT_TRUE(with);
  ASSERT_TRUE(with->handoff);
  EXPECT_EQ(*with->handoff, note);
  store::TaskRow stored = row(with->id);
  EXPECT_EQ(stored.task.region, "core");
  // The note and the two line feeds before it are in the answer only; the stored contract ends
  // where the note would begin.
  EXPECT_EQ(with->contract, stored.contract + "\n\n" + handoff_text(note));
  // Opening reads the note and leaves it in place; only a closing that passes removes it.
  EXPECT_TRUE(fs::exists(handoff_path(root_, "core")));
  EXPECT_EQ(keys(encode_start_result(*with)), (std::vector<std::string>{"contract", "handoff", "id", "known"}));

  // The note was written for "core", so a ticket of another region gets none.
  auto without = start_ticket(root_, "t", std::string("app"));
  ASSERT_TRUE(without);
  EXPECT_FALSE(encode_start_result(*without).contains("handoff"));
}

TEST_F(Tickets, ClosingHoldsOnlyWhatTheTicketAdded) {
  project();
  repo_.write("src/misc/x.ts", "export const m = 1;\n");  // an unspecified file: a warning
  repo_.write("src/core/d.ts", kBreach);
  commit();
  // The ticket is opened with both problems present, so each of their fingerprints is known.
  int64_t id = start();

  // The breach fixed, the warning left: inherited.
  repo_.remove("src/core/d.ts");
  // Nothing is committed after the removal, so the check has to see the files as they lie in the
  // working tree.
  FinishResult passed = finish(id);
  EXPECT_TRUE(passed.ok);
  EXPECT_TRUE(passed.introduced.empty());
  EXPECT_EQ(passed.inherited, 1u);
  EXPECT_EQ(passed.attempts, 1);
  store::TaskRow done = row(id);
  EXPECT_EQ(done.task.state, "done");
  EXPECT_TRUE(done.task.closed_ns);
  EXPECT_EQ(keys(encode_finish_result(passed)),
            (std::vector<std::string>{"attempts", "id", "inherited", "introduced", "ok"}));

  // Closing a done ticket changes nothing.
  repo_.write("src/core/d.ts", kBreach);
  // The breach is back, yet the answer is ok, which shows that a done ticket is not checked again.
  FinishResult again = finish(id);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.attempts, 1);
  EXPECT_TRUE(again.introduced.empty());
  // The warning is still there, but the early answer counts no findings.
  EXPECT_EQ(again.inherited, 0u);
  EXPECT_EQ(row(id).task.closed_ns, done.task.closed_ns);
}

TEST_F(Tickets, NewBlockingFindingFailsUntilFixed) {
  project();
  commit();
  int64_t id = start();
  repo_.write("src/core/d.ts", kBreach);
  FinishResult failed = finish(id);
  EXPECT_FALSE(failed.ok);
  ASSERT_EQ(failed.introduced.size(), 1u);
  EXPECT_TRUE(failed.introduced[0].blocking);
  EXPECT_NE(failed.introduced[0].human.find("src/core/d.ts"), std::string::npos);
  EXPECT_EQ(failed.attempts, 1);
  store::TaskRow stored = row(id);
  EXPECT_EQ(stored.task.state, "failed");
  // With one blocking item the stored reason is that item's text alone; several would be joined by
  // line feeds.
  EXPECT_EQ(stored.task.last_why, failed.introduced[0].human);

  repo_.remove("src/core/d.ts");
  FinishResult passed = finish(id);
  EXPECT_TRUE(passed.ok);
  // A failed ticket stays closable and its count goes on: 1 for the failure, 2 for this pass.
  EXPECT_EQ(passed.attempts, 2);
  EXPECT_EQ(row(id).task.state, "done");
}

// A finding that grew by one file is added work: without a template the
// unspecified file is listed but does not block; with one it blocks.
TEST_F(Tickets, GrownFindingIsIntroduced) {
  // Both rounds share one repository; the second writes the spec again with the other template and
  // opens its own ticket.
  for (std::string_view template_id : {"", "clean"}) {
    SCOPED_TRACE(template_id);
    project(template_id);
    repo_.write("src/misc/x.ts", "export const m = 1;\n");
    commit();
    int64_t id = start();
    repo_.write("src/misc/y.ts", "export const n = 1;\n");
    FinishResult r = finish(id);
    ASSERT_EQ(r.introduced.size(), 1u);
    // `x.ts` was known and `y.ts` is new, but they belong to one finding, so it moves to
    // `introduced` whole and nothing is left to inherit.
    EXPECT_EQ(r.inherited, 0u);
    EXPECT_EQ(r.introduced[0].blocking, !template_id.empty());
    EXPECT_EQ(r.ok, template_id.empty());
    // Without this the second round would open with `y.ts` already known and find nothing added.
    repo_.remove("src/misc/y.ts");
  }
}

TEST_F(Tickets, NoSuchTicket) {
  project();
  commit();
  // No ticket has been opened here, so any number would be unknown.
  auto r = finish_ticket(root_, 42);
  ASSERT_FALSE(r);
  EXPECT_EQ(i18n::describe_core_error(r.error()),
            "The spec of record is written wrongly: There is no work ticket number 42");
}

TEST_F(Tickets, ChangedPromisesOfTheRegionNeedADecision) {
  project();
  commit();
  ASSERT_TRUE(write_handoff(root_, "core", {"split the parser"}, "", std::nullopt));
  int64_t id = start(std::string("core"));
  // The second parameter changes the signature of an exported item inside the ticket's region,
  // which is what makes it a promise change.
  repo_.write("src/core/c.ts", "export function c(x: number, y: number): number { return x + y; }\n");
  repo_.write("src/app/a.ts", "import { c } from '../core/c';\nexport const a = c(1, 2);\n");

  FinishResult failed = finish(id);
  EXPECT_FALSE(failed.ok);
  ASSERT_FALSE(failed.introduced.empty());
  // The promise item comes first, so index 0 finds it even when findings follow. Only `c` counts:
  // `a` lies outside the region.
  EXPECT_EQ(failed.introduced[0],
            (IntroducedItem{.blocking = true,
                            .human = "You changed 1 outward promise(s) but did not record why (src/core/c.ts::c).",
                            .instruction = std::string(i18n::lookup_message("task.promise-record"))}));
  EXPECT_FALSE(failed.handoff_gone);
  EXPECT_TRUE(fs::exists(handoff_path(root_, "core")));

  // A decision recorded under another ticket does not count; under this one
  // it does, even once superseded.
  auto decide = [&](std::optional<int64_t> task, std::vector<uint32_t> supersedes) {
    // The outcome can hold something other than a decision, so both the call and the kind of its
    // answer are tested.
    auto outcome = record_decision(root_, "core", "c takes two numbers", "sums", {"c"}, supersedes, task, "");
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<Decision>(*outcome));
  };
  // This becomes record 1, under a ticket number that is not ours, and the next closing must still
  // fail.
  decide(id + 1, {});
  EXPECT_FALSE(finish(id).ok);
  // Record 2 is ours and replaces record 1; the next call replaces record 2 by one under no
  // ticket. Our only record is then superseded, and the closing must pass all the same.
  decide(id, {1});
  decide(std::nullopt, {2});
  FinishResult passed = finish(id);
  EXPECT_TRUE(passed.ok);
  ASSERT_TRUE(passed.handoff_gone);
  // The answer carries the note's content, since its file is gone afterwards.
  EXPECT_EQ(passed.handoff_gone->done, std::vector<std::string>{"split the parser"});
  EXPECT_FALSE(fs::exists(handoff_path(root_, "core")));
  EXPECT_EQ(keys(encode_finish_result(passed)),
            (std::vector<std::string>{"attempts", "handoff_gone", "id", "inherited", "introduced", "ok"}));
}

TEST_F(Tickets, WhatCountsAsAPromiseChange) {
  struct Case {
    const char* name;
    std::optional<std::string> region;
    std::string core;  // the core file's new text
    bool promise;
  };
  // In "removed item" the loss of `c` counts while the new `z` does not. The last two change the
  // signature of `c` too, but one ticket is for a region that does not hold the file and the other
  // has no region.
  const Case cases[] = {
      {"body only", "core", "export function c(x: number): number { return x * 2; }\n", false},
      {"added item", "core", std::string(kCore) + "export function e(): number { return 2; }\n", false},
      {"removed item", "core", "export const z = 1;\n", true},
      {"another region", "app", "export function c(x: string): string { return x; }\n", false},
      {"no region", std::nullopt, "export function c(x: string): string { return x; }\n", false},
  };
  project();
  commit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t id = start(c.region);
    repo_.write("src/core/c.ts", c.core);
    FinishResult r = finish(id);
    // Looks only at how the first item begins: the promise item leads when there is one, and other
    // findings must not decide the case.
    bool has_promise = !r.introduced.empty() && r.introduced[0].human.starts_with("You changed");
    EXPECT_EQ(has_promise, c.promise);
    // Puts the committed text back, so each case is a change from the same starting point.
    repo_.write("src/core/c.ts", kCore);
  }
}

TEST_F(Tickets, SevenChangesNameFive) {
  project();
  std::string before, after;
  // Seven is more than `kPromiseNamesShown`, which is 5, so the cut shows.
  for (int i = 1; i <= 7; ++i) {
    // Doubled braces come out single; `{}` takes the number.
    before += fmt::format("export function f{}(x: number): number {{ return x; }}\n", i);
    after += fmt::format("export function f{}(x: string): string {{ return x; }}\n", i);
  }
  repo_.write("src/core/many.ts", before);
  commit();
  int64_t id = start(std::string("core"));
  repo_.write("src/core/many.ts", after);
  FinishResult r = finish(id);
  ASSERT_FALSE(r.introduced.empty());
  // The count is the full 7 while the names stop at `f5`.
  EXPECT_EQ(r.introduced[0].human,
            "You changed 7 outward promise(s) but did not record why (src/core/many.ts::f1, src/core/many.ts::f2, "
            "src/core/many.ts::f3, src/core/many.ts::f4, src/core/many.ts::f5).");
}

TEST_F(Tickets, OperationsAnswerInTheirShapes) {
  project();
  commit();
  core::Envelope started = answer_op(root_, ops::Start{.task = "add export"});
  ASSERT_TRUE(started.ok) << started.error.value_or("");
  EXPECT_EQ(keys(*started.data), (std::vector<std::string>{"contract", "id", "known"}));
  int64_t id = (*started.data)["id"];

  // One breach, which blocks, and one unspecified file, which only warns as no template is set:
  // one of each for the counts below.
  repo_.write("src/core/d.ts", kBreach);
  repo_.write("src/misc/x.ts", "export const m = 1;\n");
  core::Envelope finished = answer_op(root_, ops::Finish{.id = id});
  // The envelope is ok because the operation ran, although the ticket failed; the verdict is told
  // by the blocking count and the data.
  ASSERT_TRUE(finished.ok);
  EXPECT_EQ(finished.blocking, 1u);
  EXPECT_EQ(finished.warnings, 1u);
  for (const json& item : (*finished.data)["introduced"]) {
    EXPECT_EQ(keys(item), (std::vector<std::string>{"blocking", "human", "instruction"}));
  }

  ASSERT_TRUE(start_ticket(root_, "second", std::nullopt));
  core::Envelope tasks = answer_op(root_, ops::Tasks{});
  ASSERT_TRUE(tasks.ok);
  // Here the count is of tickets, not findings: one of the two is failed, the other open.
  EXPECT_EQ(tasks.blocking, 1u);
  EXPECT_EQ(tasks.warnings, 0u);
  ASSERT_EQ(keys(*tasks.data), std::vector<std::string>{"tasks"});
  const json& rows = (*tasks.data)["tasks"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(keys(rows[0]), (std::vector<std::string>{"attempts", "base_sha", "closed_ns", "id", "last_why",
                                                     "opened_ns", "region", "state", "text"}));
  EXPECT_EQ(rows[0]["state"], "failed");  // failed first
  // A failed closing does not close the ticket, so it has no closing time.
  EXPECT_EQ(rows[0]["closed_ns"], nullptr);
  EXPECT_EQ(rows[1]["state"], "open");
  EXPECT_EQ(rows[1]["last_why"], nullptr);
  EXPECT_EQ(rows[1]["region"], nullptr);

  // Unlike a failed ticket, an unknown one fails the operation itself.
  core::Envelope missing = answer_op(root_, ops::Finish{.id = 42});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "The spec of record is written wrongly: There is no work ticket number 42");
}

TEST(EncodeTaskRows, ValuesAndNulls) {
  // Built by hand, without a database: the first fills each optional value, the second leaves them
  // out to give nulls.
  std::vector<store::Task> tasks = {
      {.id = 3, .text = "t", .opened_ns = 5, .base_sha = "abc", .state = "failed", .attempts = 2, .closed_ns = 9,
       .last_why = "why", .region = "core"},
      {.id = 4, .text = "u", .opened_ns = 6, .state = "open"},
  };
  json rows = encode_task_rows(tasks);
  // Compares the whole object, so a key added to or dropped from the row fails here.
  EXPECT_EQ(rows[0], (json{{"attempts", 2}, {"base_sha", "abc"}, {"closed_ns", 9}, {"id", 3}, {"last_why", "why"},
                           {"opened_ns", 5}, {"region", "core"}, {"state", "failed"}, {"text", "t"}}));
  EXPECT_EQ(rows[1]["base_sha"], nullptr);
  EXPECT_EQ(count_failed(tasks), 1u);
  tasks[1].state = "Failed";  // exactly "failed" only
  EXPECT_EQ(count_failed(tasks), 1u);
}

}  // namespace
}  // namespace gw::engine
