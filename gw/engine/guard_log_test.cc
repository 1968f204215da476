/*
 * Checks the exact text of a log line and how the log file is handled. The first test compares
 * write_note_json with fixed strings; the others append through append_guard_note and read the raw
 * file back. That function reports no failure, so what lies on disk afterwards is the evidence.
 */
#include "gw/engine/guard_log.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gw/engine/test_project.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

TEST(NoteJson, FixedKeyOrderAndEmptyFieldsLeftOut) {
  struct Case {
    Note note;
    std::string json;
  } cases[] = {
      {{"2026-01-02T03:04:05Z", When::Before, GuardAnswer::Allow, "Write", "", "", {}, ""},
       R"({"at":"2026-01-02T03:04:05Z","when":"before","answer":"allow","tool":"Write"})"},
      {{"t", When::Aside, GuardAnswer::Deny, "accept", "", "3 set aside", {}, ""},
       R"({"at":"t","when":"aside","answer":"deny","tool":"accept","why":"3 set aside"})"},
      {{"t", When::After, GuardAnswer::Deny, "Bash", "src/a \"b\".ts", "why\n", {"x", "  y"}, "s1"},
       R"({"at":"t","when":"after","answer":"deny","tool":"Bash","path":"src/a \"b\".ts","why":"why\n",)"
       R"("lines":["x","  y"],"session":"s1"})"},
  };
  for (const Case& c : cases) {
    // Text already in `out` must survive, since write_note_json appends to it.
    std::string out = "prefix:";
    write_note_json(c.note, out);
    EXPECT_EQ(out, "prefix:" + c.json);
  }
}

class GuardLog : public TestProject {
 protected:
  Note note(std::string why) { return {"2026-01-02T03:04:05Z", When::Aside, GuardAnswer::Deny, "accept", "", why, {}, ""}; }
  std::string log() const { return get(".gantrywell/guard.jsonl"); }
};

TEST_F(GuardLog, AppendsOneLinePerNote) {
  fs::create_directories(root_ / ".gantrywell");
  append_guard_note(root_, note("a"));
  append_guard_note(root_, note("b"));
  std::string one;
  write_note_json(note("a"), one);
  std::string two;
  write_note_json(note("b"), two);
  EXPECT_EQ(log(), one + "\n" + two + "\n");
}

TEST_F(GuardLog, NoDataFolderNoLog) {
  append_guard_note(root_, note("a"));
  EXPECT_TRUE(fs::is_empty(root_));  // the folder is never created for the log
  // Now the name exists but is a regular file: stat succeeds, and the S_ISDIR check is what stops
  // the append.
  put(".gantrywell", "a file, not a folder");
  append_guard_note(root_, note("a"));
  EXPECT_EQ(get(".gantrywell"), "a file, not a folder");
}

TEST_F(GuardLog, ALinkInPlaceOfTheLogIsNotWrittenThrough) {
  fs::create_directories(root_ / ".gantrywell");
  put("elsewhere", "untouched\n");
  // The data folder itself is real, so the folder check passes and only the append's refusal to
  // follow links protects the target.
  fs::create_symlink(root_ / "elsewhere", root_ / ".gantrywell/guard.jsonl");
  append_guard_note(root_, note("a"));
  EXPECT_EQ(get("elsewhere"), "untouched\n");
}

TEST_F(GuardLog, CutBackToTheNewestLinesPastTheLimit) {
  std::string text;
  // Writes 3,999 lines, so the first note makes exactly 4,000, which trim_log still leaves alone.
  // The CRs would vanish in a rewrite, which lets the comparison below notice one.
  for (size_t i = 0; i < kGuardLogMaxLines - 1; ++i) text += "old " + std::to_string(i) + "\r\n";
  put(".gantrywell/guard.jsonl", text);
  append_guard_note(root_, note("at the limit"));
  std::string full = log();
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), static_cast<long>(kGuardLogMaxLines));
  EXPECT_TRUE(full.starts_with(text));  // 4,000 lines stay untouched

  // Makes 4,001 lines, so trim_log keeps from index 4001 - 3000 = 1001: 2,998 old lines and the
  // two notes.
  append_guard_note(root_, note("past it"));
  std::string cut = log();
  size_t lines = std::count(cut.begin(), cut.end(), '\n');
  EXPECT_EQ(lines, kGuardLogKeptLines);
  // The newest 3,000: the old lines from 1,001 on (CRs dropped), then both notes.
  EXPECT_TRUE(cut.starts_with("old 1001\nold 1002\n")) << cut.substr(0, 40);
  std::string last;
  write_note_json(note("past it"), last);
  EXPECT_TRUE(cut.ends_with(last + "\n"));
}

}  // namespace
}  // namespace gw::engine
