/*
 * Checks the parsing of events, the exact text of answers and the vendor names with plain values,
 * then the spec lookup with real folders. The lookup tests build their own trees below root_, and
 * the last one also changes the working folder of the process.
 */
#include "gw/engine/hook_protocol.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gw/engine/test_project.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

TEST(HookInput, MembersReadOnlyInTheirForm) {
  // Text that is not JSON gives no input at all, whereas JSON of the wrong shape, as in the array
  // below, gives an input with empty members.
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

  // Each member is present but unusable: three have the wrong type, and the event name differs in
  // letter case.
  auto odd = parse_hook_input(R"({"tool_name":1,"hook_event_name":"posttooluse","tool_input":"x","cwd":[]})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->tool_name, "");
  EXPECT_FALSE(odd->post_tool_use);
  EXPECT_FALSE(odd->tool_input);
  EXPECT_FALSE(odd->cwd);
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
  // Holds both text members at once, so the results show that the tool name picks between them.
  nlohmann::json input = {{"content", "whole"}, {"new_string", "part"}, {"file_path", "a"}};
  EXPECT_EQ(written_text("Write", input), "whole");
  EXPECT_EQ(written_text("Edit", input), "part");
  EXPECT_EQ(written_text("NotebookEdit", input), std::nullopt);
  EXPECT_EQ(written_text("write", input), std::nullopt);
  EXPECT_EQ(written_text("Write", nlohmann::json{{"content", 3}}), std::nullopt);
  EXPECT_EQ(written_text("Write", nlohmann::json::array()), std::nullopt);
}

TEST(ClaudeVendor, NamesOfClaudeCode) {
  // The last name starts with an ideographic space, so trimming must know white space beyond
  // ASCII.
  for (const char* yes : {"claude", "Claude", " claude-code ", "Claude-Code", "\u3000CLAUDE\t"}) {
    EXPECT_TRUE(is_claude_vendor(yes)) << yes;
  }
  // Only the ends are trimmed: a blank in place of the hyphen, or no hyphen, makes another name.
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
  // The src folders and a.ts files are never created; the lookup only shortens the path, so the
  // start need not exist.
  EXPECT_EQ(find_spec_from_cwd(root_ / "outer/inner/src/a.ts"), root_ / "outer/inner");
  EXPECT_EQ(find_spec_from_cwd(root_ / "outer/src/a.ts"), root_ / "outer");
  EXPECT_EQ(find_spec_from_cwd(root_ / "outer"), root_ / "outer");
  // The climb goes on above root_ up to the root folder, so this holds only if no folder on that
  // way has a spec.
  EXPECT_EQ(find_spec_from_cwd(root_ / "folder-spec/a.ts"), std::nullopt);
  EXPECT_EQ(find_spec_from_cwd(root_ / "dangling/a.ts"), std::nullopt);
}

TEST_F(SpecLookup, ARelativeStartClimbsOnlyToTheWorkingFolder) {
  put(".gantrywell/spec.toml", "");
  fs::create_directories(root_ / "sub");
  // The working folder belongs to the whole process, so the destructor puts it back even when the
  // test leaves early.
  struct Restore {
    fs::path back;
    ~Restore() { fs::current_path(back); }
  } restore{fs::current_path()};
  fs::current_path(root_ / "sub");
  EXPECT_EQ(find_spec_from_cwd("."), std::nullopt);  // the parent holds a spec, but is not looked at
  // Climbs from `../sub/x.ts` to `../sub` and then to `..`, where the spec lies.
  EXPECT_EQ(find_spec_from_cwd("../sub/x.ts"), "..");
  fs::current_path(root_);
  EXPECT_EQ(find_spec_from_cwd("."), ".");
  EXPECT_EQ(find_spec_from_cwd("sub/a/b.ts"), "");  // the working folder itself, as the empty path
}

}  // namespace
}  // namespace gw::engine
