// Tests of the hook protocol: events read leniently, answers, written files, project lookup.
#include "gw/engine/gate/hook_protocol.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/test_text.h"
#include "gw/engine/gate/backflow.h"
#include "gw/engine/testing/test_project.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using core::testing::repeat;

TEST(HookInput, MembersReadOnlyInTheirForm) {
  EXPECT_FALSE(parse_hook_input(""));
  EXPECT_FALSE(parse_hook_input("{not json"));
  auto array = parse_hook_input("[1, 2]");  // JSON, but not an object: no members
  ASSERT_TRUE(array);
  EXPECT_EQ(array->tool_name, "");
  EXPECT_FALSE(array->tool_input);

  auto full = parse_hook_input(R"({"tool_name":"Write","session_id":"s","hook_event_name":"PostToolUse",
    "tool_input":{"file_path":"a.ts","content":"x"},"cwd":"/w","other":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->tool_name, "Write");
  EXPECT_EQ(full->session_id, "s");
  EXPECT_TRUE(full->post_tool_use);
  ASSERT_TRUE(full->tool_input);
  EXPECT_EQ(written_text("Write", *full->tool_input), "x");
  EXPECT_EQ(full->cwd, "/w");

  auto odd = parse_hook_input(R"({"tool_name":1,"hook_event_name":"posttooluse","tool_input":"x","cwd":[]})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->tool_name, "");
  EXPECT_FALSE(odd->post_tool_use);
  EXPECT_FALSE(odd->tool_input);
  EXPECT_FALSE(odd->cwd);
}

TEST(HookInput, ReadLeniently) {
  struct Case {
    std::string text;
    std::optional<std::string> content;  // none: not read
  } cases[] = {
      {R"({"tool_input":{"content":"x\ud800"}})", "x\uFFFD"},             // a lone high surrogate
      {R"({"tool_input":{"content":"\udc00y"}})", "\uFFFDy"},             // a lone low one
      {R"({"tool_input":{"content":"\ud800\ud800"}})", "\uFFFD\uFFFD"},  // two high ones
      {R"({"tool_input":{"content":"\ud83d\ude00"}})", "\U0001F600"},    // a whole pair stays
      {R"({"tool_input":{"content":"\\ud800"}})", "\\ud800"},           // an escaped backslash, no escape
      {"{\"tool_input\":{\"content\":\"a\xff\xfe b\"}}", "a\uFFFD\uFFFD b"},   // not UTF-8
      {"{\"tool_input\":{\"content\":\"a\"}}\n \t", "a"},                    // white space after
      {R"({"tool_input":{"content":"a"}} x)", std::nullopt},                   // text after the value
      {R"({"tool_input":{"content":"\ud80"}})", std::nullopt},                // a broken escape
  };
  for (const Case& c : cases) {
    auto input = parse_hook_input(c.text);
    if (!c.content) {
      EXPECT_FALSE(input) << c.text;
      continue;
    }
    ASSERT_TRUE(input && input->tool_input) << c.text;
    EXPECT_EQ(written_text("Write", *input->tool_input), c.content) << c.text;
  }
}

// A text larger than the gate judges is read only as far as it must be to
// know that: the shortest prefix that still holds more than the limit, cut
// where no character or escape is split, while a broken rest still breaks
// the event.
TEST(HookInput, LongStringsReadAsFarAsTheLimit) {
  const size_t limit = kMaxJudgedTextBytes;
  const std::string bulk(limit, 'a');
  struct Case {
    const char* what;
    std::string json;                 // the content as written in JSON
    std::optional<std::string> read;  // the text read; none: the event is not read
  } cases[] = {
      {"at the limit", bulk, bulk},
      {"plain text past it", bulk + "bcdef", bulk + "b"},
      {"escapes counted as one each", repeat("\\n", limit) + "xyz", std::string(limit, '\n') + "x"},
      {"a pair not split", bulk + "\\ud83d\\ude00tail", bulk + "\U0001F600"},
      {"a UTF-8 character not split", bulk + "\u00e9\u00e9", bulk + "\u00e9"},
      {"a broken escape past the cut", bulk + "bc\\qd", std::nullopt},
      {"a control character past the cut", bulk + "bc\td", std::nullopt},
  };
  for (const Case& c : cases) {
    auto input = parse_hook_input(R"({"tool_name":"Write","tool_input":{"file_path":"a.ts","content":")" + c.json +
                                  R"("},"cwd":"/w"})");
    if (!c.read) {
      EXPECT_FALSE(input) << c.what;
      continue;
    }
    ASSERT_TRUE(input && input->tool_input) << c.what;
    EXPECT_EQ(input->cwd, "/w") << c.what;  // what follows a cut string is read too
    EXPECT_EQ(written_text("Write", *input->tool_input), c.read) << c.what;
  }
}

TEST(HookAnswer, CompactWithSortedKeysAndEscapes) {
  EXPECT_EQ(hook_answer(std::nullopt), "{}");
  EXPECT_EQ(hook_answer("say \"no\"\nnow ✗"),
            R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
            R"("permissionDecisionReason":"say \"no\"\nnow ✗"}})");
  EXPECT_EQ(hook_context_answer("a\tb", "PostToolUse"),
            R"({"hookSpecificOutput":{"additionalContext":"a\tb","hookEventName":"PostToolUse"}})");
}

TEST(WrittenText, ByTool) {
  nlohmann::json input = {{"content", "whole"}, {"new_string", "part"}, {"file_path", "a"}};
  EXPECT_EQ(written_text("Write", input), "whole");
  EXPECT_EQ(written_text("Edit", input), "part");
  EXPECT_EQ(written_text("NotebookEdit", input), std::nullopt);
  EXPECT_EQ(written_text("write", input), std::nullopt);
  EXPECT_EQ(written_text("Write", nlohmann::json{{"content", 3}}), std::nullopt);
  EXPECT_EQ(written_text("Write", nlohmann::json::array()), std::nullopt);
  nlohmann::json multi = {{"edits", {{{"old_string", "a"}, {"new_string", "one"}},
                                     {{"old_string", "b"}},
                                     {{"old_string", "c"}, {"new_string", "two"}}}}};
  EXPECT_EQ(written_text("MultiEdit", multi), "one\ntwo");
  EXPECT_EQ(written_text("MultiEdit", input), std::nullopt);  // no edits
}

TEST(WrittenFile, ByTool) {
  nlohmann::json both = {{"file_path", "a.md"}, {"notebook_path", "b.ipynb"}};
  EXPECT_EQ(written_file("Write", both), "a.md");
  EXPECT_EQ(written_file("MultiEdit", both), "a.md");
  EXPECT_EQ(written_file("NotebookEdit", both), "b.ipynb");
  EXPECT_EQ(written_file("NotebookEdit", nlohmann::json{{"file_path", "a.ipynb"}}), "a.ipynb");
  EXPECT_EQ(written_file("NotebookEdit", nlohmann::json{{"notebook_path", 1}}), std::nullopt);
  for (const char* tool : {"Write", "Edit", "MultiEdit", "NotebookEdit"}) EXPECT_TRUE(is_write_tool(tool));
  for (const char* tool : {"write", "Bash", "Read", ""}) EXPECT_FALSE(is_write_tool(tool));
}

TEST(ClaudeVendor, NamesOfClaudeCode) {
  for (const char* yes : {"claude", "Claude", " claude-code ", "Claude-Code", "\u3000CLAUDE\t"}) {
    EXPECT_TRUE(is_claude_vendor(yes)) << yes;
  }
  for (const char* no : {"cursor", "claude code", "Claude Desktop", "", "claude-", "claudecode"}) {
    EXPECT_FALSE(is_claude_vendor(no)) << no;
  }
}

class SpecLookup : public TestProject {};

TEST_F(SpecLookup, NearestEnclosingProject) {
  put("outer/.gantrywell/spec.toml", "");
  put("outer/inner/.gantrywell/spec.toml", "");
  put("folder-spec/.gantrywell/spec.toml/x", "");  // a folder named spec.toml marks nothing
  fs::create_directories(root_ / "dangling/.gantrywell");
  fs::create_symlink(root_ / "missing", root_ / "dangling/.gantrywell/spec.toml");
  // The gate also knows an approved project whose spec.toml is gone.
  put("locked/.gantrywell/spec.lock", "");
  put("chained/.gantrywell/spec/0000-origin.toml", "");
  put("plain/.gantrywell/baseline.toml", "");
  fs::create_directories(root_ / "dangling-lock/.gantrywell");
  fs::create_symlink(root_ / "missing", root_ / "dangling-lock/.gantrywell/spec.lock");
  struct Case {
    std::string start;
    std::optional<std::string> spec, gate;  // the roots found by each lookup
  } cases[] = {
      {"outer/inner/src/a.ts", "outer/inner", "outer/inner"},
      {"outer/src/a.ts", "outer", "outer"},
      {"outer", "outer", "outer"},
      {"folder-spec/a.ts", std::nullopt, std::nullopt},
      {"dangling/a.ts", std::nullopt, std::nullopt},
      {"locked/src/a.ts", std::nullopt, "locked"},
      {"chained/src/a.ts", std::nullopt, "chained"},
      {"dangling-lock/a.ts", std::nullopt, "dangling-lock"},
      {"plain/a.ts", std::nullopt, std::nullopt},
  };
  auto under_root = [&](const std::optional<std::string>& rel) -> std::optional<fs::path> {
    if (!rel) return std::nullopt;
    return root_ / *rel;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_spec_from_cwd(root_ / c.start), under_root(c.spec)) << c.start;
    EXPECT_EQ(find_gate_root(root_ / c.start), under_root(c.gate)) << c.start;
  }
  // For the gate, a data folder planted inside a data folder makes no project.
  put("outer/.gantrywell/decisions/.gantrywell/spec.toml", "");
  put("outer/.gantrywell/decisions/sub/.gantrywell/spec.lock", "");
  EXPECT_EQ(find_gate_root(root_ / "outer/.gantrywell/decisions/0001-a.md"), root_ / "outer");
  EXPECT_EQ(find_gate_root(root_ / "outer/.gantrywell/decisions/sub/x.md"), root_ / "outer");
}

TEST_F(SpecLookup, ARelativeStartClimbsOnlyToTheWorkingFolder) {
  put(".gantrywell/spec.toml", "");
  fs::create_directories(root_ / "sub");
  struct Restore {
    fs::path back;
    ~Restore() { fs::current_path(back); }
  } restore{fs::current_path()};
  fs::current_path(root_ / "sub");
  EXPECT_EQ(find_spec_from_cwd("."), std::nullopt);  // the parent holds a spec, but is not looked at
  EXPECT_EQ(find_spec_from_cwd("../sub/x.ts"), "..");
  fs::current_path(root_);
  EXPECT_EQ(find_spec_from_cwd("."), ".");
  EXPECT_EQ(find_spec_from_cwd("sub/a/b.ts"), "");  // the working folder itself, as the empty path
}

}  // namespace
}  // namespace gw::engine
