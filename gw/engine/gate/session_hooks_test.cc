// Tests of the session hooks: when the deliver text and the pulse speak, and what they say.
#include "gw/engine/gate/session_hooks.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/store/db.h"
#include "gw/store/tasks.h"

namespace gw::engine {
namespace {

// The expected texts are spelled out and not looked up in the catalogue, so a changed message
// fails here. They are the English ones and hold only while SetUp's language is in force.
const std::string kHead =
    "Gantrywell — what has already been decided here.\n"
    "\n"
    "Live decisions (`.gantrywell/decisions/`):\n";
const std::string kLimitsAndRule =
    "\n"
    "The gate watches only the Write / Edit / MultiEdit / NotebookEdit path. **It does not read Bash commands** "
    "(reading them always leaks). Instead it re-measures the tree after a Bash command finishes and names anything off the "
    "design. **That one it cannot stop.**\n"
    "When the shape widens — a new region, a new way out, writing outside the project — do not widen it yourself. "
    "Ask the author for a decision.\n";
// Begins with a blank line, as kLimitsAndRule does, so a test can join the sections in the order
// deliver_text writes them.
const std::string kUnmeasured = "\nNever measured. No numbers until `gantrywell check` has run once.\n";

// `extra` goes between the status line and the closing "---". It must bring its own line end, or
// the closing mark would be joined to its last line.
std::string decision(std::string_view id, std::string_view status, std::string_view title,
                     std::string_view extra = "") {
  return "---\nid = \"" + std::string(id) + "\"\nstatus = \"" + std::string(status) + "\"\n" + std::string(extra) +
         "---\n# " + std::string(title) + "\n";
}

// The language is a setting of the whole process, so it is set anew before each test. Only the
// spec is written, which means every test starts with no decision, no document and no measurement.
class SessionHooks : public TestProject {
 protected:
  void SetUp() override {
    i18n::set_process_language(i18n::Language::En);
    put(".gantrywell/spec.toml", "[project]\nname = \"p\"\n");
  }
  // One snapshot row; `rest` holds the values of justified, orphans and expired.
  void snapshot(int64_t ts, int64_t files, int64_t blocking, std::string_view rest) {
    // `rest` is pasted into the statement as SQL, which lets a test pass NULL as easily as a
    // number. The connection closes when the helper returns, before the code under test opens its
    // own. A failed ASSERT leaves only this helper, not the calling test.
    auto db = store::open_store(root_);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("INSERT INTO snapshot(ts, files, edges, coverage, propagation, largest_scc, cyclic_ratio, "
                         "blocking, warnings, accepted, justified, orphans, expired) VALUES (" +
                         std::to_string(ts) + ", " + std::to_string(files) + ", 0, 1, 0, 0, 0, " +
                         std::to_string(blocking) + ", 0, 0, " + std::string(rest) + ")"));
  }
  // The returned number is what fail_task and finish_task need later. EXPECT is used because
  // gtest's ASSERT macros work only in functions that return void.
  int64_t ticket(std::string_view text) {
    auto db = store::open_ledger(root_);
    EXPECT_TRUE(db);
    auto id = store::insert_task(*db, text, 1, std::nullopt, "", {}, std::nullopt);
    EXPECT_TRUE(id);
    return *id;
  }
};

TEST_F(SessionHooks, BoundariesAloneSayNothingAReadmeMakesTheFullText) {
  put(".eslintrc.json", R"({"rules": {"import/no-restricted-paths": 2}})");
  EXPECT_EQ(deliver_text(root_), "");
  // A title alone has no headline, but the file still counts as a document. It brings out the full
  // text, including the boundary section that was silent a moment ago.
  put("README.md", "# p\n");
  EXPECT_EQ(deliver_text(root_), kHead + "  None yet.\n" + kUnmeasured + kLimitsAndRule +
                                     "\n"
                                     "Documents a person wrote. **What is already decided in this project may be "
                                     "written there.**\n"
                                     "  README.md\n"
                                     "  Gantrywell does not interpret them (turning prose into rules needs a "
                                     "model). Reading them is your job. Read only what touches your part.\n"
                                     "\n"
                                     "Boundary declarations a machine can read. **Gantrywell does not read them "
                                     "yet, but the promises in them still hold.**\n"
                                     "  .eslintrc.json  (no-restricted-paths)\n");
}

TEST_F(SessionHooks, FiguresOfTheNewestSnapshot) {
  // An older row with other figures: were it picked, the text would show 99 files. In the newer
  // row the NULL orphans print as 0, so 10 − 3 − 0 leaves 7 that fit.
  snapshot(100, 99, 0, "NULL, NULL, NULL");
  snapshot(1767323045, 10, 0, "3, NULL, 0");  // newest; no expired paragraph for 0
  std::string text = deliver_text(root_);
  EXPECT_EQ(text, kHead + "  None yet.\n" +
                      "\nWhat justifies what (measured 2026-01-02T03:04:05Z, 10 files):\n"
                      "      7  fit the shape the spec of record approved\n"
                      "      3  are held up by a decision\n"
                      "      0  are held up by nothing (orphaned)\n" +
                      kLimitsAndRule);
}

TEST_F(SessionHooks, FigureEdgesAndExpiredEvidence) {
  struct Case {
    const char* name;
    int64_t files;
    const char* rest;
    const char* lines;
  } cases[] = {
      {"orphans past the files", 5, "2, 9, NULL",
       "      0  fit the shape the spec of record approved\n"
       "      2  are held up by a decision\n"
       "      9  are held up by nothing (orphaned)\n"},
      {"wider than five columns", 1234567, "0, 0, NULL",
       "  1234567  fit the shape the spec of record approved\n"
       "      0  are held up by a decision\n"
       "      0  are held up by nothing (orphaned)\n"},
      {"negative files count as none", -4, "NULL, NULL, 2",
       "      0  fit the shape the spec of record approved\n"
       "      0  are held up by a decision\n"
       "      0  are held up by nothing (orphaned)\n"
       "\n2 pieces of execution evidence have expired. The subjects did not change, but the tests watching them "
       "were rewritten — \"an existing test passed\" no longer holds. Run `gantrywell check` to see them.\n"},
  };
  for (const Case& c : cases) {
    // All cases use the same time, so the row of the case before has to go, or there would be no
    // single newest snapshot.
    std::filesystem::remove(store::database_path(root_));
    // The time −5 lies before 1970 and is expected as the epoch itself. utc_seconds_text differs
    // here, as it gives an empty text for such a time.
    snapshot(-5, c.files, 0, c.rest);
    std::string text = deliver_text(root_);
    std::string files = std::to_string(std::max<int64_t>(0, c.files));
    std::string head = "\nWhat justifies what (measured 1970-01-01T00:00:00Z, " + files + " files):\n";
    // The limits are part of the searched text, so nothing may stand between the figures and them.
    // This proves that the first two cases, with expired NULL, add no paragraph about evidence.
    EXPECT_NE(text.find(head + c.lines + kLimitsAndRule), std::string::npos) << c.name << "\n" << text;
  }
}

TEST_F(SessionHooks, LiveDecisionsAndTheirClaims) {
  put(".gantrywell/decisions/0001-store.md",
      decision("0001", "accepted", "Keep data in SQLite", "asserts = [{ p = \"store\", v = \"sqlite\" }]\n"));
  put(".gantrywell/decisions/0002-ui.md", decision("0002", "accepted", "No UI framework"));
  put(".gantrywell/decisions/0003-old.md", decision("0003", "draft", "Maybe later"));
  // Three files but "1 of 2": the draft is neither listed nor counted, and of the two accepted
  // decisions only 0001 has asserts.
  EXPECT_EQ(deliver_text(root_), kHead +
                                     "  0001  Keep data in SQLite\n"
                                     "  0002  No UI framework\n"
                                     "  (1 of 2 carry stated claims. Where nothing is stated, a disagreement cannot "
                                     "be seen.)\n" +
                                     kUnmeasured + kLimitsAndRule);
}

TEST_F(SessionHooks, DraftAloneStillGivesTheText) {
  // There is no document and no snapshot here, so the draft alone keeps deliver_text from
  // returning early. As it is not live, the list still says there is none.
  put(".gantrywell/decisions/0001.md", decision("0001", "draft", "Thinking"));
  EXPECT_EQ(deliver_text(root_), kHead + "  None yet.\n" + kUnmeasured + kLimitsAndRule);
}

TEST_F(SessionHooks, UnreadableDecisionsGiveOneSentence) {
  put("README.md", "# p\n\nA project that does things.\n");
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this file cannot be read as text. The README
  // beside it would bring a documents section if the scan were still reached.
  put(".gantrywell/decisions/0001.md", "---\nid = \"1\"\n---\n# \xff\xfe\n");
  std::string text = deliver_text(root_);
  // The reason after the colon is left open, so only the fixed beginning is compared. The absence
  // of a line break shows that no section follows.
  EXPECT_TRUE(text.starts_with("A decision file could not be read, so nothing can be confirmed as allowed: "))
      << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(SessionHooks, BriefHookFindsTheProjectFromTheEvent) {
  put("README.md", "# p\n");
  put("src/deep/x.ts", "");
  // Taken from deliver_text directly, so the checks below are about finding the project and not
  // about wording.
  const std::string expected = deliver_text(root_);
  // Two levels below the root, so the search has to climb through parent folders. The fallback "/"
  // would give an empty text, which shows that the event's cwd was used.
  const std::string cwd = (root_ / "src" / "deep").string();
  EXPECT_EQ(brief_hook(R"({"cwd":")" + cwd + R"("})", "/"), expected);
  // A numeric cwd, no cwd and input that is not JSON: the path argument.
  for (std::string event : {R"({"cwd":7})", "{}", "not json", ""}) {
    // The same event is tried with two fallbacks, one inside the project and one outside. Only the
    // fallback changes the result, so nothing was taken from the event.
    EXPECT_EQ(brief_hook(event, root_ / "src"), expected) << event;
    EXPECT_EQ(brief_hook(event, "/"), "") << event;
  }
}

TEST_F(SessionHooks, PulseLines) {
  EXPECT_EQ(pulse_text(root_), "");  // no snapshot
  // An open ticket is not enough for a pulse while no snapshot exists.
  ticket("open but never measured");
  EXPECT_EQ(pulse_text(root_), "");

  // Removes the ticket together with the database. Otherwise it would add a line to the text
  // expected next.
  std::filesystem::remove(store::database_path(root_));
  snapshot(1, 10, 2, "NULL, NULL, NULL");
  EXPECT_EQ(pulse_text(root_),
            "Gantrywell — what is currently stopped in this project (from the last measurement):\n"
            "  2 blocking violations. Run `gantrywell check` for what they are and how to fix them.\n");

  // The newer row has no blocking findings, so the line about violations must vanish although the
  // older row still holds 2.
  snapshot(2, 10, 0, "NULL, NULL, 3");
  int64_t failed = ticket("failed");
  {
    // The inner block closes this connection before pulse_text opens its own.
    auto db = store::open_ledger(root_);
    ASSERT_TRUE(db);
    ASSERT_TRUE(store::fail_task(*db, failed, "why"));
  }
  // The failed ticket is still reported as open. Only finishing it, further down, takes it off the
  // list.
  EXPECT_EQ(pulse_text(root_),
            "Gantrywell — what is currently stopped in this project (from the last measurement):\n"
            "  3 pieces of execution evidence have expired. The subjects did not change, but the tests watching "
            "them were rewritten.\n"
            "  1 work tickets are still open. Close one with `gantrywell finish <number>`.\n");

  {
    auto db = store::open_ledger(root_);
    ASSERT_TRUE(db);
    ASSERT_TRUE(store::finish_task(*db, failed, 2));
  }
  snapshot(3, 10, 0, "NULL, NULL, -4");  // negative expired counts as none
  // With the ticket finished, blocking at 0 and expired below zero, even the heading is gone.
  EXPECT_EQ(pulse_text(root_), "");
}

TEST_F(SessionHooks, PulseHookAnswer) {
  snapshot(1, 10, 2, "NULL, NULL, NULL");
  const std::string event = R"({"hook_event_name":"UserPromptSubmit","cwd":")" + root_.string() + R"("})";
  // The literal is raw, so each \n in it is a backslash and an "n", which is how JSON writes a
  // line break inside a string. The members are expected in alphabetical order.
  EXPECT_EQ(pulse_hook(event, "/"),
            R"({"hookSpecificOutput":{"additionalContext":"Gantrywell — what is currently stopped in this project )"
            R"((from the last measurement):\n  2 blocking violations. Run `gantrywell check` for what they are and )"
            R"(how to fix them.\n","hookEventName":"UserPromptSubmit"}})");
  EXPECT_EQ(pulse_hook(R"({"cwd":1})", "/"), "");
  // The event is empty, yet the answer is identical, event name included: the name in the answer
  // does not come from the input.
  EXPECT_EQ(pulse_hook("", root_), pulse_hook(event, "/"));
}

TEST_F(SessionHooks, UnreadableDatabaseMeansUnmeasuredAndSilent) {
  // Without a document deliver_text would return an empty text here, and there would be no
  // unmeasured paragraph to look for.
  put("README.md", "# p\n");
  // The file exists but is not in SQLite's format, so no snapshot can be read from it. Both texts
  // then behave as if nothing had been measured.
  put(".gantrywell/gantrywell.db", "this is not a database, only some text that fills more than a header ....");
  EXPECT_EQ(pulse_text(root_), "");
  EXPECT_NE(deliver_text(root_).find(kUnmeasured), std::string::npos);
}

TEST_F(SessionHooks, OtherLanguages) {
  put("README.md", "# p\n");
  snapshot(1, 10, 1, "NULL, NULL, NULL");
  // Switched after the data was written: messages are looked up when a text is built, so the same
  // snapshot now yields Japanese.
  i18n::set_process_language(i18n::Language::Ja);
  EXPECT_TRUE(deliver_text(root_).starts_with("Gantrywell —— ここで既に決まっていること。\n"));
  EXPECT_TRUE(pulse_text(root_).starts_with("Gantrywell —— いまこのプロジェクトで止まっているもの"));
  // The setting outlives the test, and suites that run later in this process and do not set a
  // language would otherwise get Japanese.
  i18n::set_process_language(i18n::Language::En);
}

}  // namespace
}  // namespace gw::engine
