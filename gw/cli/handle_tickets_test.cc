// The ticket reports at the terminal, on tickets put into the database
// directly: the layout of `tasks` and of a passing `finish` with a handoff.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/engine/memory/handoff.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/store/db.h"
#include "gw/store/tasks.h"

namespace gw::cli {
namespace {

// The smallest project these tests need. The module name "core" is also the region of the handoff
// and its ticket, and the path pattern covers src/core/a.ts.
constexpr std::string_view kSpec = R"([project]
name = "t"
intent = "t"

[[module]]
name = "core"
paths = ["src/core/**"]
)";

class TicketReports : public engine::TestProject {
 protected:
  // Inserts a ticket straight into the ledger and returns its id, without going through the start
  // command. The database is opened anew for each call and must open, since the result is
  // dereferenced unchecked. `opened_ns` is in nanoseconds.
  int64_t ticket(std::string_view text, int64_t opened_ns, const std::optional<std::string>& region = std::nullopt) {
    auto db = store::open_ledger(root_);
    return store::insert_task(*db, text, opened_ns, std::nullopt, "contract", {}, region).value();
  }
};

TEST_F(TicketReports, TasksListsFailedFirstWithTheirReasons) {
  RunResult none = run({"tasks", root_.string()});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "No work ticket is open.\n");

  ticket("bill", 0);
  // Opened later than "bill" and given the higher id, yet expected first in the list because it
  // failed. The text holds a clear-screen sequence, and the time has an extra 0.9 s that must not
  // show.
  int64_t failing = ticket("fix\x1b[2Jit", 1'500'000'000'900'000'000);
  {
    // The inner scope ends this use of the database before the command under test opens it.
    auto db = store::open_ledger(root_);
    // A CRLF, a control character and a final newline in one reason: the listing must show two
    // lines, with no stray "\r" and no empty third line.
    ASSERT_TRUE(store::fail_task(*db, failing, "first reason\r\nsecond\x07 reason\n"));
  }
  RunResult listed = run({"tasks", root_.string()});
  EXPECT_EQ(listed.status, 0);  // failed tickets do not change it
  EXPECT_EQ(listed.out, "2 work tickets are not closed\n"
                        "\n"
                        "  ✗ 2 — " + core::terminal_text("fix\x1b[2Jit") + "\n"
                        "      2017-07-14T02:40:00Z\n"
                        "      first reason\n"
                        "      " + core::terminal_text("second\x07 reason") + "\n"
                        "\n"
                        "  ・ 1 — bill\n"
                        "      1970-01-01T00:00:00Z\n");
  EXPECT_EQ(listed.err, "");
}

TEST_F(TicketReports, PassingFinishTellsTheHandoffThatWent) {
  put(".gantrywell/spec.toml", std::string(kSpec));
  put("src/core/a.ts", "export const a = 1;\n");
  struct Case {
    std::string by;
    std::string shown_by;
  };
  // The second case has no author and must be shown as "?". The handoff is written again for each
  // case because a passing finish removes it.
  for (const Case& c : {Case{"ai", "ai"}, Case{"", "?"}}) {
    engine::Handoff note{.region = "core", .done = {"split the parser", "kept\x1b the cache"}, .next = "ship it", .by = c.by};
    // handoff_path is made relative to the root because put takes paths within the project, as in
    // the calls above.
    put(core::path_to_string(engine::handoff_path(root_, "core").lexically_relative(root_)),
        engine::handoff_file_text(note));
    // The region ties the ticket to the handoff just written. The id is used in the expectation
    // because it differs between the two cases.
    int64_t id = ticket("t", 1, std::string("core"));
    RunResult r = run({"finish", std::to_string(id), root_.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Work ticket " + std::to_string(id) + " passed (attempt 1).\n"
                     "\n" + std::string(i18n::lookup_message("handoff.gone")) + "\n"
                     "The handoff that just disappeared (" + c.shown_by + "):\n"
                     "  ・split the parser\n"
                     "  ・" + core::terminal_text("kept\x1b the cache") + "\n"
                     "  → Next move: ship it\n");
    // The report alone is not enough: the file itself must be gone after the finish.
    EXPECT_FALSE(has(".gantrywell/handoff/core.toml"));
  }
}

}  // namespace
}  // namespace gw::cli
