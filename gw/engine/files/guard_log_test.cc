// Tests of the guard log: note layout, append and cut-back under concurrency, reading and tally.
#include "gw/engine/files/guard_log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/core/json_node.h"
#include "gw/core/lines.h"
#include "gw/engine/testing/test_project.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

// Writes notes to a guard log in a temporary project and checks both the bytes on disk and what
// reading gives back. This first test fixes the layout with literal JSON; later tests build their
// expected lines with write_note_json and so rest on it. Appending does not create the data
// folder, so tests that expect a log make .gantrywell first or put a file in it. The last test
// forks writers that share one log and checks the result after all have ended.
TEST(NoteJson, FixedKeyOrderAndEmptyFieldsLeftOut) {
  // The initializers follow Note's order: at, when, answer, tool, path, why, lines, session. The
  // second case has a reason without a path, so an empty field in the middle must leave no trace.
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
    // The text already in `out` must survive, since the function appends and does not clear.
    std::string out = "prefix:";
    write_note_json(c.note, out);
    EXPECT_EQ(out, "prefix:" + c.json);
  }
}

class GuardLog : public TestProject {
 protected:
  // The fixed time makes two notes with the same `why` identical, so a test can rebuild the
  // expected line.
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
  // A plain file under the folder's name passes stat but is not a directory, so the append must
  // return without touching it.
  put(".gantrywell", "a file, not a folder");
  append_guard_note(root_, note("a"));
  EXPECT_EQ(get(".gantrywell"), "a file, not a folder");
}

TEST_F(GuardLog, ALinkInPlaceOfTheLogIsNotWrittenThrough) {
  fs::create_directories(root_ / ".gantrywell");
  put("elsewhere", "untouched\n");
  // The target lies inside the project and is writable, so it stays untouched because the link is
  // refused, not because the path is out of reach.
  fs::create_symlink(root_ / "elsewhere", root_ / ".gantrywell/guard.jsonl");
  append_guard_note(root_, note("a"));
  EXPECT_EQ(get("elsewhere"), "untouched\n");
}

TEST_F(GuardLog, CutBackToTheNewestLinesPastTheLimit) {
  std::string text;
  // 3999 lines, one short of the limit. The CRs tell an append from a cut: an append leaves
  // earlier bytes alone, a cut writes its lines again with LF.
  for (size_t i = 0; i < kGuardLogMaxLines - 1; ++i) text += "old " + std::to_string(i) + "\r\n";
  put(".gantrywell/guard.jsonl", text);
  append_guard_note(root_, note("at the limit"));
  std::string full = log();
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), static_cast<long>(kGuardLogMaxLines));
  EXPECT_TRUE(full.starts_with(text));  // 4,000 lines stay untouched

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


TEST_F(GuardLog, ReadsEveryReadableNoteAndSkipsTheRest) {
  // Twelve lines, of which the first and the last two are readable. Unreadable lines stand between
  // them, so a reader that stopped at the first bad line would miss t2 and t3.
  put(".gantrywell/guard.jsonl",
      "{\"at\":\"t1\",\"when\":\"before\",\"answer\":\"allow\"}\r\n"  // CRLF reads as LF
      "\n"                                                                  // blank line
      "not json\n"
      "[]\n"                                                                // an array, not an object
      "{\"at\":\"t\",\"when\":\"later\",\"answer\":\"deny\"}\n"        // outside the enumeration
      "{\"at\":\"t\",\"when\":\"after\"}\n"                            // no answer
      "{\"at\":\"t\",\"when\":\"after\",\"answer\":\"deny\",\"at\":\"u\"}\n"  // a key twice
      "{\"at\":\"t\",\"when\":\"after\",\"answer\":\"deny\"} x\n"      // text after the object
      "{\"at\":\"t\",\"when\":\"after\",\"answer\":\"deny\",\"tool\":3}\n"  // a value of the wrong type
      "{\"at\":\"t\",\"when\":\"after\",\"answer\":\"deny\",\"lines\":[1]}\n"
      "{\"session\":\"s\",\"lines\":[\"a\",\"b\"],\"extra\":{},\"why\":\"w\",\"path\":\"p\",\"tool\":\"Bash\","
      "\"answer\":\"deny\",\"when\":\"after\",\"at\":\"t2\"}  \n"  // any key order, unknown keys, trailing blanks
      "{\"at\":\"t3\",\"when\":\"aside\",\"answer\":\"deny\",\"tool\":\"accept\"}");  // no final line end
  std::vector<Note> notes = read_guard_notes(root_);
  // The first note has no tool, which shows that at, when and answer are enough for a line to be
  // read.
  std::vector<Note> want = {
      {"t1", When::Before, GuardAnswer::Allow, "", "", "", {}, ""},
      {"t2", When::After, GuardAnswer::Deny, "Bash", "p", "w", {"a", "b"}, "s"},
      {"t3", When::Aside, GuardAnswer::Deny, "accept", "", "", {}, ""},
  };
  ASSERT_EQ(notes.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Note has no equality operator, so the notes are compared through their JSON.
    std::string got, expected;
    write_note_json(notes[i], got);
    write_note_json(want[i], expected);
    EXPECT_EQ(got, expected) << i;
  }
}

TEST_F(GuardLog, WhatIsWrittenReadsBack) {
  fs::create_directories(root_ / ".gantrywell");
  record_gate_pass(root_, "Write", "");
  // Without a refused text the note keeps no lines. The quotes and the line end in the reason must
  // be escaped, or the note would spread over two lines of the log.
  record_gate_refusal(root_, When::After, "Bash", "src/a.ts", "why \"quoted\"\n", std::nullopt, "s1");
  std::string text = log();
  // A pass without a session holds the four keys only.
  EXPECT_TRUE(text.find(R"("when":"before","answer":"allow","tool":"Write"})") != std::string::npos) << text;
  std::vector<Note> notes = read_guard_notes(root_);
  ASSERT_EQ(notes.size(), 2u);
  // The time is the moment of the call, so its length of 20 characters is checked and not its
  // value.
  EXPECT_EQ(notes[0].at.size(), std::string("2026-01-02T03:04:05Z").size());
  EXPECT_EQ(notes[1].why, "why \"quoted\"\n");
  EXPECT_EQ(notes[1].session, "s1");
  EXPECT_EQ(notes[1].answer, GuardAnswer::Deny);
}

TEST_F(GuardLog, Tally) {
  // A missing log tallies as zero calls with empty times, not as an error.
  EXPECT_EQ(gate_tally(root_), GateTally{});
  fs::create_directories(root_ / ".gantrywell");
  append_guard_note(root_, note("one aside"));
  // A deny counts as a stop whatever its moment, so a note with When::Aside gives one call and one
  // stop.
  EXPECT_EQ(gate_tally(root_), (GateTally{1, 1, "2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"}));
  append_guard_note(root_, {"2026-01-03T00:00:00Z", When::Before, GuardAnswer::Allow, "Write", "", "", {}, ""});
  // An allow raises the calls to 2 and leaves the stops at 1. `last` is the time of the last line
  // in the file; the times are not compared.
  EXPECT_EQ(gate_tally(root_), (GateTally{2, 1, "2026-01-02T03:04:05Z", "2026-01-03T00:00:00Z"}));
}

TEST(RefusalLines, BlankLinesSkippedTrailingSpaceCutIndentationKept) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"  first  \n\n \t \n\tlast\t", {"  first", "\tlast"}},
      {"a\r\n\u3000\r\nb\u3000\n", {"a", "b"}},  // CRLF, and an ideographic blank as white space
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_lines(c.text), c.lines) << c.text;
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += fmt::format("line {}\n", i);
  std::vector<std::string> kept = refusal_lines(twenty);
  ASSERT_EQ(kept.size(), kRefusalLines);
  EXPECT_EQ(kept.back(), "line 12");
}

// Several hook processes append at once while the log is being cut: no line
// may be torn, and no note may be lost except the oldest ones a cut drops.
TEST_F(GuardLog, ConcurrentAppendsAndCutsLoseNoLine) {
  // 8 * 5000 = 40000 notes force many cuts. The first comes at note 4001 and later ones 1001 notes
  // apart, 36 in all, which should leave 3964 lines.
  constexpr int kProcesses = 8;
  constexpr int kNotes = 5000;
  fs::create_directories(root_ / ".gantrywell");
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kNotes; ++i) {
        // The tool names the process and the reason holds its running number, so the log can be
        // split by writer again below.
        append_guard_note(root_, {"t", When::Before, GuardAnswer::Allow, fmt::format("p{}", p), "",
                                  std::to_string(i), {}, ""});
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // All writers must have ended before the log is read, or the last numbers checked below might
  // not be written yet.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text = log();
  ASSERT_TRUE(text.ends_with("\n"));
  std::map<std::string, std::vector<int>> seen;
  size_t count = 0;
  core::for_each_line(text, [&](std::string_view line) {
    ++count;
    auto node = core::parse_json_node(line);
    EXPECT_TRUE(node && node->type == core::JsonNode::Type::Object) << line;
  });
  std::vector<Note> notes = read_guard_notes(root_);
  // A torn or merged line would be counted above but not read as a note, so the two counts would
  // differ.
  EXPECT_EQ(notes.size(), count);  // every line is one valid note
  EXPECT_LE(count, kGuardLogMaxLines);
  EXPECT_GE(count, kGuardLogKeptLines);
  for (const Note& n : notes) seen[n.tool].push_back(std::stoi(n.why));
  // A process that finished early may have lost all its notes to cuts and is then missing from the
  // map. If any of its notes survive, its last one does too, because cuts drop the oldest lines
  // first.
  for (const auto& [process, numbers] : seen) {
    // What survives of each process is its newest notes, in order, without gaps.
    EXPECT_EQ(numbers.back(), kNotes - 1) << process;
    // Asserting stops at the first gap instead of reporting thousands.
    for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << process;
  }
}

}  // namespace
}  // namespace gw::engine
