/*
 * Runs the decided and park commands on a test project and checks status, both output streams and
 * what was left under .gantrywell. The fixture's helpers go around the command line where a test
 * needs a second view: one opens a ticket straight in the ledger, another reads the decisions back
 * through the engine. Steps within a test share one project and build on each other, so decision
 * numbers and refusals depend on their order.
 */
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/engine/memory/decided.h"
#include "gw/engine/memory/handoff.h"
#include "gw/engine/testing/test_project.h"
#include "gw/store/db.h"
#include "gw/store/tasks.h"

namespace gw::cli {
namespace {

namespace fs = std::filesystem;

// The helpers work on root_, the project folder of the base fixture, so whatever one step writes
// is there for the next.
class RegionMemory : public engine::TestProject {
 protected:
  RunResult decided(std::vector<std::string> args) {
    // The command name goes in front and the project folder at the end, so {"w", "--why", "y"}
    // runs as decided w --why y followed by the folder. An option that takes a value must
    // therefore bring it along, or it would swallow the folder.
    args.insert(args.begin(), {"decided"});
    args.push_back(root_.string());
    return run(args);
  }
  std::vector<uint32_t> live(std::string_view region) {
    std::vector<uint32_t> ids;
    for (const engine::Decision& d : engine::live_decisions(root_, region)) ids.push_back(d.id);
    return ids;
  }
  // Returns the id of the new task, which the tests compare with the task stored in a decision or
  // a handoff.
  int64_t open_ticket(const std::optional<std::string>& region) {
    auto db = store::open_ledger(root_);
    EXPECT_TRUE(db.has_value());
    return store::insert_task(*db, "bill", 1, std::nullopt, "", {}, region).value();
  }
};

TEST_F(RegionMemory, DecidedRecordsRefusesSupersedesAndKeepsDeadEndsApart) {
  // The slash in the region name becomes a dash in the folder name, so app/billing is kept under
  // app-billing.
  const std::string dir = root_.string() + "/.gantrywell/decided/app-billing/";
  RunResult first =
      decided({"Invoices are never edited", "--why", "audit", "--about", "Invoice", "--region", "app/billing"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(std::regex_match(first.out, std::regex("Recorded decision #1: " + dir + "0001-[0-9a-f]{8}\\.toml\n")))
      << first.out;
  EXPECT_EQ(first.err, "");

  // The same subject is decided again without --supersedes. The refusal uses up no number: the
  // next decision that is accepted is #2.
  RunResult again =
      decided({"Invoices are never edited", "--why", "audit", "--about", "Invoice", "--region", "app/billing"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out,
            "This has already been decided for \"Invoice\". To decide again, name the prior one with "
            "`--supersedes <id>`:\n    #1  Invoices are never edited  （audit）\n");

  RunResult replaced = decided({"Invoices may be voided", "--why", "refunds", "--about", "Invoice", "--supersedes",
                                "1", "--region", "app/billing"});
  EXPECT_EQ(replaced.status, 0) << replaced.out;
  EXPECT_TRUE(replaced.out.starts_with("Recorded decision #2: " + dir)) << replaced.out;
  // Number 1 has been superseded by 2, so it no longer counts as live.
  EXPECT_EQ(live("app/billing"), std::vector<uint32_t>{2});

  // This is about Invoice as well and names no prior decision, yet it is accepted: a dead end does
  // not clash with the live decision #2.
  RunResult dead = decided({"Editing in place", "--why", "locks the table", "--about", "Invoice", "--deadend",
                            "--region", "app/billing"});
  EXPECT_EQ(dead.status, 0) << dead.out;
  EXPECT_TRUE(dead.out.starts_with("Recorded decision #3: ")) << dead.out;
}

TEST_F(RegionMemory, DecidedJsonGivesTheDecidedAnswer) {
  RunResult r = run({"--json", "decided", "w", root_.string(), "--why", "y", "--about", "A", "--deadend", "--region",
                     "web/ui"});
  EXPECT_EQ(r.status, 0);
  auto envelope = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(envelope["ok"], true);
  EXPECT_EQ(envelope["blocking"], 0);
  // Parsed as ordered_json, the keys keep the order of the output, so this pins their order as
  // well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : envelope["data"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"about", "at", "by", "id", "kind", "path", "region", "superseded_by",
                                            "supersedes", "task", "what", "why"}));
  const auto& data = envelope["data"];
  EXPECT_EQ(data["region"], "web/ui");
  EXPECT_EQ(data["kind"], "deadend");
  // No ticket is open in this project, so there is no task to attach.
  EXPECT_EQ(data["task"], nullptr);
  EXPECT_EQ(data["superseded_by"], nullptr);
  std::string path = data["path"];
  EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(path.starts_with(root_.string() + "/.gantrywell/decided/web-ui/0001-")) << path;

  // A refusal under --json is still an envelope, and still exit 0.
  RunResult refused = run({"--json", "decided", "w", root_.string(), "--why", " ", "--region", "web/ui"});
  EXPECT_EQ(refused.status, 0);
  auto answer = nlohmann::json::parse(refused.out);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "You did not say why. That is the part the next person reads.");
}

TEST_F(RegionMemory, AnOpenTicketGivesRegionAndTask) {
  // With neither a ticket nor --region there is nothing to take the region from. The same command
  // succeeds below once a ticket for app/billing is open.
  RunResult none = decided({"w", "--why", "y"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "Cannot tell which part this decision belongs to. Open a ticket, or name the part.\n");

  int64_t ticket = open_ticket("app/billing");
  RunResult r = decided({"w", "--why", "y"});
  EXPECT_EQ(r.status, 0) << r.out;
  auto loaded = engine::load_decisions(root_, "app/billing");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].task, ticket);

  // The first argument is the next move and --done adds what was finished. The region is again
  // left out and comes from the open ticket.
  RunResult park = run({"park", "wire the adapter", root_.string(), "--done", "moved the writer"});
  EXPECT_EQ(park.status, 0) << park.err;
  EXPECT_EQ(park.out, "Handoff left: " + root_.string() +
                          "/.gantrywell/handoff/app-billing.toml\nThe ticket stays open. Whoever arrives at this "
                          "share next receives this as is.\n");
  auto note = engine::read_handoff(root_, "app/billing");
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->task, ticket);
  EXPECT_EQ(note->done, std::vector<std::string>{"moved the writer"});
  EXPECT_EQ(note->next, "wire the adapter");
}

TEST_F(RegionMemory, ParkRefusesAnEmptyNoteOnStandardError) {
  RunResult r = run({"park", "", root_.string(), "--region", "r"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "An empty handoff cannot be left. Write what got done (done) or the next move (next).\n");
  // The refusal comes before anything is written: not even the handoff folder exists.
  EXPECT_FALSE(has(".gantrywell/handoff"));

  // A next move alone is enough, without --done.
  RunResult json = run({"--json", "park", "n", root_.string(), "--region", "r"});
  EXPECT_EQ(json.status, 0);
  auto data = nlohmann::ordered_json::parse(json.out)["data"];
  EXPECT_EQ(data.dump(), nlohmann::ordered_json({{"note", "The ticket stays open. Whoever arrives at this share next "
                                                          "receives this as is."},
                                                 {"path", root_.string() + "/.gantrywell/handoff/r.toml"},
                                                 {"region", "r"}})
                             .dump());
}

TEST_F(RegionMemory, RegionsThatCannotNameAFileEndTheCommand) {
  // None of these can serve as a folder name. They end the command with status 2 and an error on
  // standard error, unlike a refusal, which gives status 1.
  for (std::string region : {"", ".", "..", "a\nb"}) {
    RunResult r = decided({"w", "--why", "y", "--region", region});
    EXPECT_EQ(r.status, 2) << region;
    EXPECT_EQ(r.err, "Error: Input/output error: " + std::string(i18n::lookup_message("decided.bad-region")) + "\n");
  }
  RunResult park = run({"park", "n", root_.string(), "--region", "a\x1b[2Jb"});
  EXPECT_EQ(park.status, 2);
  EXPECT_EQ(park.err, "Error: Input/output error: " + std::string(i18n::lookup_message("handoff.bad-region")) + "\n");
  // Holds for the whole test: none of the five failed commands created the project's data folder.
  EXPECT_FALSE(has(".gantrywell"));
}

TEST_F(RegionMemory, WhatAgentsWroteNeverDrivesTheTerminal) {
  ASSERT_EQ(decided({"clear\x1b[2J", "--why", "y", "--about", "A", "--region", "r"}).status, 0);
  // The second decision is refused because of the first, and the refusal quotes it. That is how
  // the stored escape byte gets to the screen, where it must appear as the four characters \x1b.
  RunResult r = decided({"again", "--why", "y", "--about", "A", "--region", "r"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("    #1  clear\\x1b[2J  （y）\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace gw::cli
