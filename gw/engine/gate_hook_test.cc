/*
 * Drives the write gate with JSON hook events against a small layered project and checks its two
 * outputs: the JSON answer and the notes left in the guard log. The fixture lays down a spec and
 * three source files, its helpers build an event and hand it to gate_hook, and the tests read the
 * log back. Notes pile up within a test, so the counts and indexes depend on the order of the
 * calls. The helpers only send events; a test that needs a file on disk puts it there itself. The
 * last three tests call single functions without a project.
 */
#include "gw/engine/gate_hook.h"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/engine/guard_log.h"
#include "gw/engine/layered_spec_testing.h"
#include "gw/engine/test_project.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

using testing::kLayeredSpec;

// Documents made here differ only in their status. The edits in OnlyAPersonAcceptsADecision search
// for the quoted status and for `# Docs`, so both spellings must stay in this text.
std::string decision_doc(const std::string& status) {
  return fmt::format("---\nid = \"0001\"\nstatus = \"{}\"\ncovers = [\"docs/**\"]\n---\n\n# Docs live in docs\n", status);
}

class Gate : public TestProject {
 protected:
  Gate() {
    put(".gantrywell/spec.toml", kLayeredSpec);
    put("src/ui/button.ts", "export const b = 1;\n");
    // This import from domain to infra must stay one the spec allows:
    // AfterAShellCommandEachFindingOncePerSession starts by expecting a pass on the untouched
    // fixture.
    put("src/domain/order.ts", "import { d } from '../infra/db';\nexport const o = d;\n");
    put("src/infra/db.ts", "export const d = 1;\n");
  }

  // Takes `input` by value, since it adds file_path to it. An empty session leaves session_id out
  // of the event altogether instead of sending an empty string.
  std::string write_event(const std::string& tool, const std::string& file, nlohmann::json input,
                          const std::string& session = "s1") {
    input["file_path"] = file;
    nlohmann::json event = {{"tool_name", tool}, {"tool_input", input}, {"cwd", root_.string()}};
    if (!session.empty()) event["session_id"] = session;
    return event.dump();
  }
  std::string write(const std::string& rel, const std::string& content, const std::string& session = "s1") {
    // The second argument leads to no project, so the notes can land under root_ only if the gate
    // goes by the event's cwd.
    return gate_hook(write_event("Write", rel, {{"content", content}}, session), "/nowhere");
  }
  // The event carries no command and no file, so whatever the answer names must come from the
  // project on disk.
  std::string after(const std::string& session) {
    nlohmann::json event = {{"tool_name", "Bash"}, {"hook_event_name", "PostToolUse"}, {"cwd", root_.string()}};
    if (!session.empty()) event["session_id"] = session;
    return gate_hook(event.dump(), "/nowhere");
  }
  std::vector<Note> notes() const { return read_guard_notes(root_); }
};

// Searches the raw answer, which works only while the JSON is compact, with no blank after the
// colon.
bool denies(const std::string& answer) { return answer.find(R"("permissionDecision":"deny")") != std::string::npos; }

TEST_F(Gate, BeforeAWrite) {
  // A clean write passes with an allow note.
  EXPECT_EQ(write("src/ui/panel.ts", "import { o } from '../domain/order';\n"), "{}");
  // ASSERT ends the test on a wrong count, before notes()[0] could read past the end.
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].answer, GuardAnswer::Allow);
  EXPECT_EQ(notes()[0].session, "s1");

  // An import climbing into ui is refused; the note keeps the first 12 lines.
  std::string content = "import { b } from '../ui/button';\n";
  // Makes 21 lines with the import, more than kRefusalLines, so the size check below really sees a
  // cut.
  for (int i = 0; i < 20; ++i) content += fmt::format("export const v{} = b;\n", i);
  std::string answer = write("src/domain/late.ts", content);
  EXPECT_TRUE(denies(answer)) << answer;
  EXPECT_NE(answer.find("Layers only flow downward"), std::string::npos);
  ASSERT_EQ(notes().size(), 2u);
  // Notes come back oldest first: index 0 is still the allow for panel.ts.
  Note deny = notes()[1];
  EXPECT_EQ(deny.answer, GuardAnswer::Deny);
  EXPECT_EQ(deny.when, When::Before);
  EXPECT_EQ(deny.tool, "Write");
  EXPECT_EQ(deny.path, "src/domain/late.ts");
  ASSERT_EQ(deny.lines.size(), kRefusalLines);
  EXPECT_EQ(deny.lines[0], "import { b } from '../ui/button';");

  // A refused NotebookEdit stores no lines; a refused Edit those of new_string.
  gate_hook(write_event("NotebookEdit", "docs/a.ipynb", {{"new_source", "x"}}), "/nowhere");
  EXPECT_TRUE(notes().back().lines.empty());
  EXPECT_EQ(notes().back().path, "docs/a.ipynb");
  gate_hook(write_event("Edit", "docs/b.md", {{"old_string", "a"}, {"new_string", "one\ntwo"}}), "/nowhere");
  EXPECT_EQ(notes().back().lines, (std::vector<std::string>{"one", "two"}));
}

TEST_F(Gate, WhatTheGateLeavesAlone) {
  struct Case {
    std::string event;
    std::string answer;
  } cases[] = {
      {"", "{}"},
      {"not json", "{}"},
      {R"({"tool_name":"write","tool_input":{"file_path":"docs/x.md"}})", "{}"},  // not the tool Write
      {R"({"tool_name":"Bash","tool_input":{"command":"ls"}})", "{}"},
      {R"({"tool_name":"Write","tool_input":{"content":"x"}})", "{}"},  // no file_path
      {R"({"tool_name":"Write","tool_input":{"file_path":"/elsewhere/x.md"},"cwd":"/no/project"})", "{}"},
  };
  // Here the second argument is a real project, so a `{}` for an event without a cwd cannot be put
  // down to a folder that leads nowhere.
  for (const Case& c : cases) EXPECT_EQ(gate_hook(c.event, root_), c.answer) << c.event;
  // Writes into the records the tool keeps are refused and leave no note.
  EXPECT_TRUE(denies(write(".gantrywell/guard.jsonl", "{}")));
  // The detour through src shows that the refusal does not hang on how the path is spelled.
  EXPECT_TRUE(denies(write("src/../.gantrywell/spec.lock", "x")));
  EXPECT_EQ(write(".gantrywell/spec.toml", kLayeredSpec), "{}");
  // Covers three writes: the allowed one to spec.toml leaves no note either.
  EXPECT_TRUE(notes().empty());
}

TEST_F(Gate, ASpecThatDoesNotParseLetsEverythingThrough) {
  // The table header lacks its second closing bracket, so this is not valid TOML.
  put(".gantrywell/spec.toml", "[[layer]\n");
  EXPECT_EQ(write("docs/x.md", "x"), "{}");
  EXPECT_EQ(after("s1"), "{}");
  EXPECT_TRUE(notes().empty());  // a check that could not run is no pass
}

// The opposite of a broken spec: one bad decision file refuses even an empty file in ui, which
// imports nothing. As with the spec, no note is left, because no real check took place.
TEST_F(Gate, UnreadableDecisionsRefuse) {
  put(".gantrywell/decisions/0001-bad.md", "no front matter\n");
  std::string answer = write("src/ui/x.ts", "");
  EXPECT_TRUE(denies(answer));
  EXPECT_NE(answer.find("A decision file could not be read, so nothing can be confirmed as allowed: "),
            std::string::npos);
  EXPECT_TRUE(notes().empty());
}

// The record is about notes.md, yet writing docs/notes.md is still refused; the record only adds a
// sentence to the reason.
TEST_F(Gate, ADecidedRecordIsMemoryNotPermission) {
  put(".gantrywell/decided/ui.toml",
      "[[decision]]\nid = 3\nwhat = \"keep notes\"\nwhy = \"w\"\nabout = [\"notes.md\"]\nat = \"t\"\nby = \"a\"\n");
  std::string answer = write("docs/notes.md", "x");
  EXPECT_TRUE(denies(answer));
  // In this raw string `\n` and `\"` are two characters each, as JSON escapes them in the answer.
  // The note read back below holds the plain text.
  EXPECT_NE(answer.find(R"(\n\nWhat you decided (ui #3 \"keep notes\") is in the ledger.)"), std::string::npos)
      << answer;
  EXPECT_NE(notes().back().why.find("What you decided (ui #3"), std::string::npos);
}

TEST_F(Gate, OnlyAPersonAcceptsADecision) {
  const std::string doc = ".gantrywell/decisions/0001-docs.md";
  EXPECT_EQ(write(doc, decision_doc("draft")), "{}");
  EXPECT_TRUE(denies(write(doc, decision_doc("accepted"))));
  // The write above was only judged, so the draft is put on disk for the edits below to apply to.
  put(doc, decision_doc("draft"));
  auto edit = [&](nlohmann::json input) { return gate_hook(write_event("Edit", doc, std::move(input)), root_); };
  // The new_string is just the quoted word without a status key, so the refusal depends on the
  // file's text with the edit applied.
  EXPECT_TRUE(denies(edit({{"old_string", "\"draft\""}, {"new_string", "\"accepted\""}})));
  EXPECT_EQ(edit({{"old_string", "# Docs"}, {"new_string", "# All docs"}}), "{}");
  // Not formed (old_string missing from the file): judged by new_string.
  EXPECT_TRUE(denies(edit({{"old_string", "gone"}, {"new_string", "status = \"accepted\""}})));
  EXPECT_EQ(edit({{"old_string", "gone"}, {"new_string", "status = \"draft\""}}), "{}");
  // A document a person accepted stays editable.
  put(doc, decision_doc("accepted"));
  // The edited text does say accepted, so the gate must also take into account that the file on
  // disk said so before.
  EXPECT_EQ(edit({{"old_string", "# Docs"}, {"new_string", "# All docs"}}), "{}");
  // The four allowed calls left no note, unlike the allowed source write in BeforeAWrite.
  ASSERT_EQ(notes().size(), 3u);  // a note for each of the three refusals
  EXPECT_NE(notes()[0].why.find("Only a person accepts a decision"), std::string::npos);
}

TEST_F(Gate, AfterAShellCommandEachFindingOncePerSession) {
  EXPECT_EQ(after("s1"), "{}");  // clean: a pass
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].answer, GuardAnswer::Allow);

  put("src/domain/late.ts", "import { b } from '../ui/button';\nexport const l = b;\n");
  std::string first = after("s1");
  EXPECT_NE(first.find(R"("hookEventName":"PostToolUse")"), std::string::npos) << first;
  EXPECT_NE(first.find("After it ran, 1 things are off the design."), std::string::npos) << first;
  EXPECT_NE(first.find(R"(\n\n  ✗ )"), std::string::npos);
  EXPECT_NE(first.find(R"(\n    → )"), std::string::npos);
  EXPECT_EQ(after("s1"), "{}");  // already named to this session
  EXPECT_NE(after("s2"), "{}");  // another session hears it
  EXPECT_NE(after(""), "{}");    // without a session, every time
  EXPECT_NE(after(""), "{}");
  std::vector<Note> all = notes();
  size_t named = 0;
  for (const Note& n : all) named += n.when == When::After ? 1 : 0;
  // The finding was named once to s1, once to s2 and twice without a session. Neither the clean
  // pass nor the silent repeat for s1 may therefore carry When::After.
  EXPECT_EQ(named, 4u);
  EXPECT_EQ(all.back().path, "src/domain/late.ts");
}

TEST(BlockingFindingLines, FirstNBlockingInOrder) {
  std::vector<spec::Violation> findings;
  for (int i = 0; i < 4; ++i) {
    spec::Violation v;
    // Only f1 is a warning. With a limit of 2 the result is f0 and f2: f1 is skipped without using
    // up a place, and f3 falls past the limit.
    v.severity = i == 1 ? spec::Severity::Warning : spec::Severity::Blocking;
    std::string f = fmt::format("f{}.ts", i);
    v.kind = spec::LayerBreach{f, "ui/x.ts", "domain", "ui"};
    findings.push_back(v);
  }
  std::vector<FindingLine> lines = blocking_finding_lines(findings, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].path, "f0.ts");
  EXPECT_EQ(lines[1].path, "f2.ts");
  EXPECT_FALSE(lines[0].human.empty());
}

TEST(EditedText, FormedLikeTheEditWouldBe) {
  struct Case {
    // Without a current text only an empty old_string forms a result, namely new_string whole; `a`
    // has nothing to match.
    std::optional<std::string> current;
    nlohmann::json input;
    std::optional<std::string> want;
  } cases[] = {
      {"a b a", {{"old_string", "a"}, {"new_string", "c"}}, std::nullopt},  // not unique
      {"a b a", {{"old_string", "a"}, {"new_string", "c"}, {"replace_all", true}}, "c b c"},
      {"a b", {{"old_string", "b"}, {"new_string", "d"}}, "a d"},
      {"a b", {{"old_string", "x"}, {"new_string", "d"}}, std::nullopt},
      {std::nullopt, {{"old_string", ""}, {"new_string", "new"}}, "new"},
      {std::nullopt, {{"old_string", "a"}, {"new_string", "new"}}, std::nullopt},
      {"a", {{"new_string", "new"}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(edited_text(c.current, c.input), c.want) << c.input.dump();
}

TEST(SetsAcceptedStatus, OnALineOfItsOwn) {
  // Indentation, wide blanks around the equals sign and a trailing comment do not hide the status.
  EXPECT_TRUE(sets_accepted_status("id = \"1\"\n  status  =  \"accepted\" # by me\n"));
  EXPECT_TRUE(sets_accepted_status("status='accepted'"));
  EXPECT_FALSE(sets_accepted_status("status = \"draft\"\n# accepted\n"));
  // The key must match whole: old_status merely ends in status.
  EXPECT_FALSE(sets_accepted_status("old_status = \"accepted\""));
}

}  // namespace
}  // namespace gw::engine
