// Tests of the write gate: what it refuses, what it leaves alone, findings named once a session.
#include "gw/engine/gate/gate_hook.h"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/chain/spec_revisions.h"
#include "gw/engine/files/guard_log.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/engine/testing/layered_spec_testing.h"
#include "gw/engine/testing/test_project.h"
#include "gw/engine/wiring/hook_install.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

using testing::kLayeredSpec;

std::string decision_doc(const std::string& status) {
  return fmt::format("---\nid = \"0001\"\nstatus = \"{}\"\ncovers = [\"docs/**\"]\n---\n\n# Docs live in docs\n", status);
}

class Gate : public TestProject {
 protected:
  Gate() {
    put(".gantrywell/spec.toml", kLayeredSpec);
    put("src/ui/button.ts", "export const b = 1;\n");
    put("src/domain/order.ts", "import { d } from '../infra/db';\nexport const o = d;\n");
    put("src/infra/db.ts", "export const d = 1;\n");
  }

  std::string write_event(const std::string& tool, const std::string& file, nlohmann::json input,
                          const std::string& session = "s1") {
    input["file_path"] = file;
    nlohmann::json event = {{"tool_name", tool}, {"tool_input", input}, {"cwd", root_.string()}};
    if (!session.empty()) event["session_id"] = session;
    return event.dump();
  }
  std::string write(const std::string& rel, const std::string& content, const std::string& session = "s1") {
    return gate_hook(write_event("Write", rel, {{"content", content}}, session), "/nowhere");
  }
  std::string after(const std::string& session) {
    nlohmann::json event = {{"tool_name", "Bash"}, {"hook_event_name", "PostToolUse"}, {"cwd", root_.string()}};
    if (!session.empty()) event["session_id"] = session;
    return gate_hook(event.dump(), "/nowhere");
  }
  std::vector<Note> notes() const { return read_guard_notes(root_); }
};

bool denies(const std::string& answer) { return answer.find(R"("permissionDecision":"deny")") != std::string::npos; }

TEST_F(Gate, BeforeAWrite) {
  // A clean write passes with an allow note.
  EXPECT_EQ(write("src/ui/panel.ts", "import { o } from '../domain/order';\n"), "{}");
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].answer, GuardAnswer::Allow);
  EXPECT_EQ(notes()[0].session, "s1");

  // An import climbing into ui is refused; the note keeps the first 12 lines.
  std::string content = "import { b } from '../ui/button';\n";
  for (int i = 0; i < 20; ++i) content += fmt::format("export const v{} = b;\n", i);
  std::string answer = write("src/domain/late.ts", content);
  EXPECT_TRUE(denies(answer)) << answer;
  EXPECT_NE(answer.find("Layers only flow downward"), std::string::npos);
  ASSERT_EQ(notes().size(), 2u);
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
  const std::string unreadable = hook_answer(std::string(i18n::lookup_message("gate.unreadable-event")));
  struct Case {
    std::string event;
    std::string answer;
  } cases[] = {
      {"", "{}"},
      {" \n", "{}"},
      // Inside a project, an event that cannot be read is refused: its target is unknown.
      {"not json", unreadable},
      {R"({"tool_name":"Write"} trailing)", unreadable},
      {R"({"tool_name":"write","tool_input":{"file_path":"docs/x.md"}})", "{}"},  // not the tool Write
      {R"({"tool_name":"Bash","tool_input":{"command":"ls"}})", "{}"},
      {R"({"tool_name":"Write","tool_input":{"content":"x"}})", "{}"},  // no file_path
      {R"({"tool_name":"Write","tool_input":{"file_path":"/elsewhere/x.md"},"cwd":"/no/project"})", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(gate_hook(c.event, root_), c.answer) << c.event;
  // Outside every project, nothing is guarded.
  EXPECT_EQ(gate_hook("not json", "/no/project"), "{}");
  // Writes into the records the tool keeps are refused and leave no note.
  EXPECT_TRUE(denies(write(".gantrywell/guard.jsonl", "{}")));
  EXPECT_TRUE(denies(write("src/../.gantrywell/spec.lock", "x")));
  EXPECT_EQ(write(".gantrywell/spec.toml", kLayeredSpec), "{}");
  EXPECT_TRUE(notes().empty());
}

TEST_F(Gate, ASpecThatCannotBeReadOpensNothing) {
  const std::string breach = "import { b } from '../ui/button';\n";
  const std::string accepted = decision_doc("accepted");
  const std::string unreadable = "The spec of record cannot be read, so nothing can be confirmed as allowed: ";
  struct Case {
    const char* state;
    bool approved;  // approved before the spec was broken or deleted
    bool deleted;   // else: rewritten so that it does not parse
    std::string path, text, want;  // want: a fragment of the refusal, "" to let it through
  } cases[] = {
      {"broken, approved", true, false, ".gantrywell/spec.lock", "x", "the record of approval"},
      {"broken, approved", true, false, ".gantrywell/baseline.toml", "x", "Gantrywell's own bookkeeping"},
      {"broken, approved", true, false, ".gantrywell/decisions/0002-x.md", accepted, "Only a person accepts"},
      {"broken, approved", true, false, "src/domain/late.ts", breach, "Layers only flow downward"},
      {"broken, approved", true, false, "src/domain/fine.ts", "export const f = 1;\n", ""},
      {"deleted, approved", true, true, ".gantrywell/spec/0001-x.toml", "x", "the record of approval"},
      {"deleted, approved", true, true, "src/domain/late.ts", breach, "Layers only flow downward"},
      {"deleted, approved", true, true, ".gantrywell/spec.toml", kLayeredSpec, ""},
      // Never approved: the records are still guarded, and nothing else can be judged.
      {"broken", false, false, ".gantrywell/spec.lock", "x", "the record of approval"},
      {"broken", false, false, ".gantrywell/spec.toml", kLayeredSpec, ""},
      {"broken", false, false, "src/domain/fine.ts", "export const f = 1;\n", unreadable},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root_ / ".gantrywell");
    put(".gantrywell/spec.toml", kLayeredSpec);
    if (c.approved) {
      ASSERT_TRUE(approve_spec(root_).has_value());
    }
    if (c.deleted) std::filesystem::remove(root_ / ".gantrywell/spec.toml");
    else put(".gantrywell/spec.toml", "[project\n");
    std::string answer = write(c.path, c.text);
    if (c.want.empty()) {
      EXPECT_EQ(answer, "{}") << c.state << " " << c.path;
    } else {
      EXPECT_TRUE(denies(answer)) << c.state << " " << c.path << ": " << answer;
      EXPECT_NE(answer.find(c.want), std::string::npos) << c.state << " " << c.path << ": " << answer;
    }
  }
}

TEST_F(Gate, AfterAShellCommandABrokenSpecIsNoPass) {
  put("src/domain/late.ts", "import { b } from '../ui/button';\nexport const l = b;\n");
  ASSERT_TRUE(approve_spec(root_).has_value());
  put(".gantrywell/spec.toml", "[[layer]\n");
  // Judged by the approved spec; the rewritten spec is a finding of its own.
  std::string named = after("s1");
  EXPECT_NE(named.find("After it ran, 2 things are off the design."), std::string::npos) << named;
  EXPECT_NE(named.find("✗ src/domain/late.ts uses src/ui/button.ts."), std::string::npos) << named;
  EXPECT_NE(named.find("✗ The spec of record has changed since it was approved"), std::string::npos) << named;
  // Nothing approved to fall back on: the agent hears that nothing was checked.
  std::filesystem::remove_all(root_ / ".gantrywell/spec");
  std::filesystem::remove(root_ / ".gantrywell/spec.lock");
  std::string answer = after("s1");
  EXPECT_NE(answer.find(R"("hookEventName":"PostToolUse")"), std::string::npos) << answer;
  EXPECT_NE(answer.find("The spec of record cannot be read"), std::string::npos) << answer;
  EXPECT_EQ(notes().size(), 2u);  // the findings named once; nothing for the unchecked run
}

// A write is judged by the project it lands in: an agent working outside
// every project cannot reach into one through a link.
TEST_F(Gate, ALinkFromOutsideIsJudgedByTheProjectItLeadsInto) {
  extract::testing::TestTree outside;
  fs::create_symlink(root_ / ".gantrywell/baseline.toml", outside / "notes.md");
  fs::create_directory_symlink(root_ / "src/domain", outside / "domain");
  auto write_there = [&](const std::string& file, const std::string& content) {
    nlohmann::json event = {{"tool_name", "Write"},
                            {"cwd", outside.root().string()},
                            {"tool_input", {{"file_path", file}, {"content", content}}}};
    return gate_hook(event.dump(), "/nowhere");
  };
  std::string own = write_there("notes.md", "x");
  EXPECT_NE(own.find(".gantrywell/baseline.toml is Gantrywell's own bookkeeping"), std::string::npos) << own;
  std::string breach = write_there("domain/late.ts", "import { b } from '../ui/button';\n");
  EXPECT_NE(breach.find("Layers only flow downward"), std::string::npos) << breach;
  EXPECT_EQ(notes().size(), 1u);  // the breach, noted in the project it reached
}

TEST_F(Gate, MultiEditAndNotebookEditAreJudged) {
  ASSERT_TRUE(approve_spec(root_).has_value());  // the lock is there to be edited
  put("src/domain/order2.ts", "export const a = 1;\nexport const b = 2;\n");
  auto call = [&](const std::string& tool, const std::string& file, nlohmann::json input) {
    return gate_hook(write_event(tool, file, std::move(input)), "/nowhere");
  };
  nlohmann::json two = {{"edits",
                         {{{"old_string", "export const a = 1;"}, {"new_string", "export const a = 3;"}},
                          {{"old_string", "export const b = 2;"},
                           {"new_string", "import { b as u } from '../ui/button';\nexport const b = u;"}}}}};
  EXPECT_NE(call("MultiEdit", ".gantrywell/spec.lock", two).find("the record of approval"), std::string::npos);
  std::string upward = call("MultiEdit", "src/domain/order2.ts", two);
  EXPECT_NE(upward.find("`../ui/button` belongs to ui (src/ui/button)"), std::string::npos) << upward;
  EXPECT_EQ(notes().back().lines,
            (std::vector<std::string>{"export const a = 3;", "import { b as u } from '../ui/button';",
                                      "export const b = u;"}));
  nlohmann::json notebook = {{"notebook_path", (root_ / ".gantrywell/spec/0002-x.toml").string()},
                             {"new_source", "x"}};
  nlohmann::json event = {{"tool_name", "NotebookEdit"}, {"tool_input", notebook}, {"cwd", root_.string()}};
  EXPECT_NE(gate_hook(event.dump(), "/nowhere").find("the record of approval"), std::string::npos);
}

TEST_F(Gate, UnreadableDecisionsRefuse) {
  put(".gantrywell/decisions/0001-bad.md", "no front matter\n");
  std::string answer = write("src/ui/x.ts", "");
  EXPECT_TRUE(denies(answer));
  EXPECT_NE(answer.find("A decision file could not be read, so nothing can be confirmed as allowed: "),
            std::string::npos);
  EXPECT_TRUE(notes().empty());
}

TEST_F(Gate, ADecidedRecordIsMemoryNotPermission) {
  put(".gantrywell/decided/ui.toml",
      "[[decision]]\nid = 3\nwhat = \"keep notes\"\nwhy = \"w\"\nabout = [\"notes.md\"]\nat = \"t\"\nby = \"a\"\n");
  std::string answer = write("docs/notes.md", "x");
  EXPECT_TRUE(denies(answer));
  EXPECT_NE(answer.find(R"(\n\nWhat you decided (ui #3 \"keep notes\") is in the ledger.)"), std::string::npos)
      << answer;
  EXPECT_NE(notes().back().why.find("What you decided (ui #3"), std::string::npos);
}

TEST_F(Gate, OnlyAPersonAcceptsADecision) {
  const std::string doc = ".gantrywell/decisions/0001-docs.md";
  EXPECT_EQ(write(doc, decision_doc("draft")), "{}");
  EXPECT_TRUE(denies(write(doc, decision_doc("accepted"))));
  put(doc, decision_doc("draft"));
  auto edit = [&](nlohmann::json input) { return gate_hook(write_event("Edit", doc, std::move(input)), root_); };
  EXPECT_TRUE(denies(edit({{"old_string", "\"draft\""}, {"new_string", "\"accepted\""}})));
  EXPECT_EQ(edit({{"old_string", "# Docs"}, {"new_string", "# All docs"}}), "{}");
  // Not formed (old_string missing from the file): refused, whatever the
  // new strings say, since the tool may match more loosely than the editor.
  std::string lost = edit({{"old_string", "status = “draft”"}, {"new_string", "status = \"accepted\""}});
  EXPECT_NE(lost.find("This edit does not apply to " + doc), std::string::npos) << lost;
  EXPECT_TRUE(denies(edit({{"old_string", "gone"}, {"new_string", "status = \"draft\""}})));
  // A document a person accepted stays editable.
  put(doc, decision_doc("accepted"));
  EXPECT_EQ(edit({{"old_string", "# Docs"}, {"new_string", "# All docs"}}), "{}");
  ASSERT_EQ(notes().size(), 4u);  // a note for each of the four refusals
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
  EXPECT_EQ(named, 4u);
  EXPECT_EQ(all.back().path, "src/domain/late.ts");
}

// Only the project's own data folder holds its records: a `.gantrywell`
// anywhere else would pick the rules later writes are judged by.
TEST_F(Gate, APlantedDataFolderPicksNoRules) {
  ASSERT_TRUE(approve_spec(root_).has_value());
  const std::string own = "is Gantrywell's own bookkeeping";
  extract::testing::TestTree outside;
  for (const std::string& path : std::vector<std::string>{".gantrywell/decisions/.gantrywell/spec.toml", ".gantrywell/decided/.gantrywell/spec.lock",
                           ".gantrywell/handoff/.gantrywell/spec/0000-origin.toml", "src/domain/.gantrywell/spec.toml",
                           "src/.gantrywell/decided/r/0001.toml", "src/domain/.gantrywell",
                           (outside / ".gantrywell/spec.toml").string()}) {
    std::string answer = write(path, "[project]\n");
    EXPECT_TRUE(denies(answer)) << path << ": " << answer;
    EXPECT_NE(answer.find(own), std::string::npos) << path << ": " << answer;
  }
  EXPECT_TRUE(notes().empty());  // refused as bookkeeping, unjudged

  // Planted all the same (by a shell command), one below the data folder
  // makes no project: the decision is judged by this one.
  put(".gantrywell/decisions/.gantrywell/spec.toml", "[project]\n");
  std::string accepted = write(".gantrywell/decisions/0001-a.md", decision_doc("accepted"));
  EXPECT_NE(accepted.find("Only a person accepts a decision"), std::string::npos) << accepted;
  // One inside the project is a nested project that already exists: it keeps
  // its own rules, whoever made it.
  put("src/domain/.gantrywell/spec.toml", "[project]\nname = \"nested\"\n");
  EXPECT_EQ(write("src/domain/late.ts", "import { b } from '../ui/button';\n"), "{}");
  EXPECT_EQ(write("src/domain/.gantrywell/spec.toml", "[project]\nname = \"nested\"\n"), "{}");
}

TEST_F(Gate, JudgedByTheApprovedSpec) {
  const std::string breach = "import { b } from '../ui/button';\nexport const l = b;\n";
  // Never approved: the working spec, whatever it holds.
  put(".gantrywell/spec.toml", "[project]\n");
  EXPECT_EQ(write("src/domain/late.ts", breach), "{}");
  put(".gantrywell/spec.toml", kLayeredSpec);
  EXPECT_TRUE(denies(write("src/domain/late.ts", breach)));

  // Approved, then rewritten without approval: the approved spec holds, by
  // the agent's own write or a person's edit, until it is approved again.
  ASSERT_TRUE(approve_spec(root_).has_value());
  EXPECT_EQ(write(".gantrywell/spec.toml", "[project]\n"), "{}");
  put(".gantrywell/spec.toml", "[project]\n");
  std::string held = write("src/domain/late.ts", breach);
  EXPECT_NE(held.find("Layers only flow downward"), std::string::npos) << held;
  ASSERT_TRUE(approve_spec(root_).has_value());
  EXPECT_EQ(write("src/domain/late.ts", breach), "{}");

  // A stacked revision keeps the approval on record when the lock is deleted.
  put(".gantrywell/spec.toml", kLayeredSpec);
  ASSERT_TRUE(approve_spec(root_).has_value());
  put(".gantrywell/spec.toml", std::string(kLayeredSpec) + "\n[[layer]]\nname = \"docs\"\npaths = [\"docs/**\"]\n");
  ASSERT_TRUE(accept_hand_edit(root_, "docs are a layer").has_value());
  std::filesystem::remove(root_ / ".gantrywell/spec.lock");
  put(".gantrywell/spec.toml", "[project]\n");
  EXPECT_TRUE(denies(write("src/domain/late.ts", breach)));

  // The approved text gone with its chain: nothing can be judged.
  ASSERT_TRUE(approve_spec(root_).has_value());
  put(".gantrywell/spec.toml", kLayeredSpec);
  std::filesystem::remove_all(root_ / ".gantrywell/spec");
  std::string gone = write("src/domain/fine.ts", "export const f = 1;\n");
  EXPECT_NE(gone.find("The spec of record cannot be read"), std::string::npos) << gone;
  EXPECT_NE(gone.find(".gantrywell/spec"), std::string::npos) << gone;
}

// A repository that keeps its decisions elsewhere and links the folder: the
// reader follows the link, and so does the gate.
TEST_F(Gate, ALinkedDecisionsFolderIsJudgedWhereTheWriteLands) {
  put("docs/adr/0001-docs.md", decision_doc("draft"));
  put("notes/0002-more.md", decision_doc("draft"));
  fs::create_directory_symlink("../docs/adr", root_ / ".gantrywell/decisions");
  fs::create_symlink("../../notes/0002-more.md", root_ / "docs/adr/0002-more.md");
  nlohmann::json accept = {{"old_string", "\"draft\""}, {"new_string", "\"accepted\""}};
  for (const std::string& path : std::vector<std::string>{".gantrywell/decisions/0001-docs.md", "docs/adr/0001-docs.md",
                           (root_ / "docs/adr/0001-docs.md").string(), "notes/0002-more.md",
                           ".gantrywell/decisions/0002-more.md"}) {
    std::string answer = gate_hook(write_event("Edit", path, accept), "/nowhere");
    EXPECT_NE(answer.find("Only a person accepts a decision"), std::string::npos) << path << ": " << answer;
  }
  EXPECT_EQ(notes().size(), 5u);
  EXPECT_EQ(notes().back().path, "notes/0002-more.md");  // noted where it lands
  std::string fresh = write("docs/adr/0003-new.md", decision_doc("accepted"));
  EXPECT_NE(fresh.find("Only a person accepts a decision"), std::string::npos) << fresh;
  EXPECT_EQ(gate_hook(write_event("Edit", "docs/adr/0001-docs.md",
                                  {{"old_string", "# Docs"}, {"new_string", "# All the docs"}}),
                      "/nowhere"),
            "{}");
}

// A repository that keeps its governance files together and links them
// from `.gantrywell`: the readers follow those links, so a write where one
// leads is a write to that record, whatever path the agent names.
TEST_F(Gate, LinkedRecordsAreJudgedAsThoseRecords) {
  ASSERT_TRUE(approve_spec(root_).has_value());
  put(".gantrywell/baseline.toml", "accepted = []\n");
  put("governance/README.md", "# Governance\n");
  put("notes/r1.toml", "[project]\n");
  fs::create_directories(root_ / "governance");
  for (const char* record : {"spec.lock", "spec", "baseline.toml"}) {
    fs::rename(root_ / ".gantrywell" / record, root_ / "governance" / record);
    fs::create_symlink(fs::path("../governance") / record, root_ / ".gantrywell" / record);
  }
  fs::create_symlink("../../notes/r1.toml", root_ / "governance/spec/0001-linked.toml");
  const std::string approval = "is **the record of approval**", own = "is Gantrywell's own bookkeeping";
  struct Case {
    std::string path, want;
  } cases[] = {
      {".gantrywell/spec.lock", ".gantrywell/spec.lock " + approval},
      {"governance/spec.lock", ".gantrywell/spec.lock " + approval},
      {"governance/../governance/spec.lock", ".gantrywell/spec.lock " + approval},
      {"governance/spec/0000-origin.toml", ".gantrywell/spec/0000-origin.toml " + approval},
      {"governance/spec/0002-new.toml", ".gantrywell/spec/0002-new.toml " + approval},
      {"notes/r1.toml", ".gantrywell/spec/0001-linked.toml " + approval},
      {"governance/baseline.toml", ".gantrywell/baseline.toml " + own},
  };
  for (const Case& c : cases) {
    std::string answer = write(c.path, "x");
    EXPECT_NE(answer.find(c.want), std::string::npos) << c.path << ": " << answer;
  }
  EXPECT_TRUE(notes().empty());  // bookkeeping refusals, as at the records' own paths
  // The folder's other files are the project's.
  EXPECT_EQ(gate_hook(write_event("Edit", "governance/README.md", {{"old_string", "# G"}, {"new_string", "# The g"}}),
                      "/nowhere"),
            "{}");
  EXPECT_EQ(notes().size(), 1u);
}

// A decisions folder kept elsewhere: a document the reader reads is judged as
// one only; any other file there is a file of the project as well.
TEST_F(Gate, ADocumentThroughALinkedDecisionsFolderIsADecisionOnly) {
  const std::string breach = "import { b } from '../ui/button';\n";
  fs::create_directory_symlink("../src/domain", root_ / ".gantrywell/decisions");
  EXPECT_EQ(write("src/domain/0001-docs.md", decision_doc("draft")), "{}");
  EXPECT_EQ(write(".gantrywell/decisions/0002-docs.md", decision_doc("draft")), "{}");
  EXPECT_TRUE(notes().empty());
  EXPECT_TRUE(denies(write("src/domain/0003-docs.md", decision_doc("accepted"))));
  EXPECT_NE(write("src/domain/late.ts", breach).find("Layers only flow downward"), std::string::npos);
  EXPECT_NE(write(".gantrywell/decisions/late.ts", breach).find("Layers only flow downward"), std::string::npos);
  // A document in a folder below is not one the reader reads.
  fs::remove(root_ / ".gantrywell/decisions");
  put("docs/adr/0001-docs.md", decision_doc("draft"));
  fs::create_directory_symlink("../docs/adr", root_ / ".gantrywell/decisions");
  EXPECT_EQ(write("docs/adr/0004-new.md", decision_doc("draft")), "{}");
  std::string deeper = write("docs/adr/old/0005-new.md", decision_doc("draft"));
  EXPECT_NE(deeper.find("belongs to no part of the design"), std::string::npos) << deeper;
}

// Outside every project only a channel file is stopped, whatever state the
// spec is in.
TEST_F(Gate, OutsideEveryProjectTheSpecHasNoSay) {
  put(".gantrywell/spec.toml", "[project\n");  // never approved, and broken
  extract::testing::TestTree outside;
  EXPECT_EQ(write((outside / "agent-scratch.txt").string(), "notes"), "{}");
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].answer, GuardAnswer::Allow);
  std::string skill = write((outside / "skills/x/SKILL.md").string(), "# Skill");
  EXPECT_NE(skill.find("a new way out of the machine (Agent Skill)"), std::string::npos) << skill;
  EXPECT_EQ(notes().back().answer, GuardAnswer::Deny);
  put(".gantrywell/decisions/0001-skills.md",
      "---\nid = \"0001\"\nstatus = \"accepted\"\ncovers = [\"" + (outside / "skills/**").string() +
          "\"]\n---\n\n# Skills\n");
  EXPECT_EQ(write((outside / "skills/x/SKILL.md").string(), "# Skill"), "{}");
  // Inside, the broken spec still holds everything up.
  EXPECT_NE(write("src/domain/fine.ts", "export const f = 1;\n").find("The spec of record cannot be read"),
            std::string::npos);
}

TEST_F(Gate, GitsFilesAndTheHookRowsAreNoAgentsToWrite) {
  ASSERT_TRUE(install_agent_hooks(root_, "/opt/gw/gantrywell", false).has_value());
  std::string settings = get(".claude/settings.json");
  put(".git/config", "[core]\n");
  put(".claude/settings.local.json", "{}\n");  // a new one would belong to no module here
  struct Case {
    std::string tool, path;
    nlohmann::json input;
    std::string want;  // a fragment of the refusal; empty: let through
  } cases[] = {
      {"Write", ".claude/settings.json", {{"content", "{\"hooks\":{}}"}}, "`gantrywell install-hooks`"},
      {"Edit", ".claude/settings.json", {{"old_string", "gate --hook"}, {"new_string", "true --hook"}}, "install-hooks"},
      {"Write", ".claude/settings.local.json", {{"content", "{\"disableAllHooks\": true}"}}, "install-hooks"},
      {"Write", ".claude/settings.local.json", {{"content", "{\"env\": {}}"}}, ""},
      {"Edit", ".git/config", {{"old_string", "[core]"}, {"new_string", "[core]\nhooksPath = /dev/null"}},
       "Git's own files change only through git"},
      {"Write", ".git/hooks/pre-commit", {{"content", "exit 0\n"}}, "Git's own files"},
  };
  for (const Case& c : cases) {
    size_t before = notes().size();
    std::string answer = gate_hook(write_event(c.tool, c.path, c.input), "/nowhere");
    EXPECT_EQ(notes().size(), before + 1) << c.path;  // judged: one note either way
    if (c.want.empty()) {
      EXPECT_EQ(answer, "{}") << c.path;
    } else {
      EXPECT_NE(answer.find(c.want), std::string::npos) << c.path << ": " << answer;
    }
  }
  EXPECT_EQ(get(".claude/settings.json"), settings);
}

TEST_F(Gate, AfterAShellCommandThatBrokeTheLockTheCheckCouldNotRun) {
  ASSERT_TRUE(approve_spec(root_).has_value());
  put(".gantrywell/spec.lock", "not a lock\n");
  std::string answer = after("s1");
  EXPECT_NE(answer.find(R"("hookEventName":"PostToolUse")"), std::string::npos) << answer;
  EXPECT_NE(answer.find("After it ran, the tree could not be checked"), std::string::npos) << answer;
  EXPECT_NE(answer.find(".gantrywell/spec.lock"), std::string::npos) << answer;
  EXPECT_TRUE(notes().empty());  // no pass
}

TEST(BlockingFindingLines, FirstNBlockingInOrder) {
  std::vector<spec::Violation> findings;
  for (int i = 0; i < 4; ++i) {
    spec::Violation v;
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

}  // namespace
}  // namespace gw::engine
