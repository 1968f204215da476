// Tests of the decision-document gate: edits formed as the editor forms them, acceptance by people.
#include "gw/engine/gate/decision_gate.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

std::string doc(const std::string& status, const std::string& covers = R"("docs/**")", const std::string& nl = "\n") {
  return fmt::format("---{0}id = \"0001\"{0}status = \"{1}\"{0}covers = [{2}]{0}---{0}{0}# Docs live in docs{0}", nl,
                     status, covers);
}

TEST(EditedText, FormedLikeTheEditorWouldFormIt) {
  using Edits = std::vector<TextEdit>;
  struct Case {
    std::optional<std::string> current;
    Edits edits;
    std::optional<std::string> want;  // none: not formed
  } cases[] = {
      {"a b a", {{"a", "c"}}, std::nullopt},  // not unique
      {"a b a", {{"a", "c", true}}, "c b c"},
      {"a b", {{"b", "d"}}, "a d"},
      {"a b", {{"x", "d"}}, std::nullopt},
      {std::nullopt, {{"", "new"}}, "new"},
      {std::nullopt, {{"a", "new"}}, std::nullopt},
      {"a", {{"", "new"}}, std::nullopt},  // an empty old_string edits no existing file
      // Line ends CR LF read as LF, in the text and the edits.
      {"x = 1\r\ny = 2\r\n", {{"x = 1\ny", "x = 3\ny"}}, "x = 3\ny = 2\n"},
      {"x = 1\r\ny = 2\r\n", {{"x = 1\r\ny", "x = 4\r\ny"}}, "x = 4\ny = 2\n"},
      // Bytes that are not UTF-8 read as U+FFFD.
      {"a\xff b", {{"b", "c"}}, "a\uFFFD c"},
      // A MultiEdit: in order, each on what the one before left.
      {"one two", {{"one", "1"}, {"1 two", "1 2"}}, "1 2"},
      {"one two", {{"one", "1"}, {"one", "x"}}, std::nullopt},
      {std::nullopt, {{"", "a b"}, {"b", "c"}}, "a c"},
  };
  for (const Case& c : cases) {
    auto got = edited_text(c.current, c.edits);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want) << c.current.value_or("(new)");
    if (!got) {
      EXPECT_EQ(got.error(), EditFailure::NotApplied);
    }
  }
}

TEST(EditedText, ATextGrownPastTheLimitIsNotFormed) {
  std::vector<TextEdit> grow = {{"a", std::string(1000, 'b'), true}};
  auto got = edited_text(std::string(2000, 'a'), grow, 1 << 20);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), EditFailure::TooLarge);
  EXPECT_TRUE(edited_text(std::string(1000, 'a'), grow, 1 << 20));  // exactly 1000000 bytes
}

TEST(ToolEdits, EditAndMultiEdit) {
  auto edit = tool_edits("Edit", {{"old_string", "a"}, {"new_string", "b"}, {"replace_all", true}});
  ASSERT_TRUE(edit);
  ASSERT_EQ(edit->size(), 1u);
  EXPECT_TRUE((*edit)[0].all);
  auto multi = tool_edits("MultiEdit", {{"edits", {{{"old_string", "a"}, {"new_string", "b"}},
                                                   {{"old_string", "c"}, {"new_string", "d"}}}}});
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->size(), 2u);
  EXPECT_EQ((*multi)[1].to, "d");
  EXPECT_FALSE(tool_edits("MultiEdit", {{"edits", {{{"old_string", "a"}}}}}));  // no new_string
  EXPECT_FALSE(tool_edits("Edit", {{"new_string", "b"}}));
  EXPECT_FALSE(tool_edits("Write", {{"old_string", "a"}, {"new_string", "b"}}));
}

TEST(TomlLineKey, UnquotedAndUnescaped) {
  struct Case {
    std::string line;
    std::optional<std::string> key;
  } cases[] = {
      {"status = \"accepted\"", "status"},
      {"  status=1", "status"},
      {"\"status\" = \"accepted\"", "status"},
      {"'status' = 'accepted'", "status"},
      {"\"st\\u0061tus\" = 1", "status"},
      {"\"st\\U00000061tus\" = 1", "status"},
      {"status.x = 1", "status.x"},
      {"\"a.b\" . c = 1", "a.b.c"},
      {"# status = \"accepted\"", std::nullopt},
      {"[status]", std::nullopt},
      {"status", std::nullopt},
      {"\"status = 1", std::nullopt},  // unclosed
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(toml_line_key(c.line), c.key) << c.line;
}

class DecisionWrites : public TestProject {
 protected:
  static constexpr const char* kDoc = ".gantrywell/decisions/0001-docs.md";

  // The refusal key the call gets on a document that holds `current` (none:
  // no document yet), or "" when it is let through.
  std::string judge(const std::optional<std::string>& current, const std::string& tool, nlohmann::json input) {
    std::filesystem::remove(root_ / kDoc);
    if (current) put(kDoc, *current);
    auto refusal = decision_write_refusal(kDoc, root_ / kDoc, tool, input);
    if (!refusal) return "";
    for (const char* key : {"gate.person-accepts", "gate.person-widens", "gate.too-large"}) {
      std::string text = i18n::message(key, {{"path", kDoc}, {"limit", "1 MiB"}});
      if (*refusal == text) return key;
    }
    return *refusal;
  }
};

nlohmann::json edit(const std::string& from, const std::string& to) {
  return {{"old_string", from}, {"new_string", to}};
}

TEST_F(DecisionWrites, OnlyAPersonAcceptsOrWidens) {
  const std::string draft = doc("draft"), accepted = doc("accepted");
  const std::string crlf_draft = doc("draft", R"("docs/**")", "\r\n");
  const std::string widened = doc("accepted", R"("docs/**", "src/**")");
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::string tool;
    nlohmann::json input;
    std::string want;
  } cases[] = {
      {"a new draft", std::nullopt, "Write", {{"content", draft}}, ""},
      {"a new accepted one", std::nullopt, "Write", {{"content", accepted}}, "gate.person-accepts"},
      {"draft to accepted", draft, "Edit", edit("\"draft\"", "\"accepted\""), "gate.person-accepts"},
      {"a title", draft, "Edit", edit("# Docs", "# All docs"), ""},
      // Not formed: the replacement alone is judged, read as TOML.
      {"not formed, accepted", draft, "Edit", edit("gone", "status = \"accepted\""), "gate.person-accepts"},
      {"not formed, draft", draft, "Edit", edit("gone", "status = \"draft\""), ""},
      {"not formed, quoted key", draft, "Edit", edit("gone", "\"status\" = \"accepted\""), "gate.person-accepts"},
      {"not formed, escaped value", draft, "Edit", edit("gone", "status = \"\\u0061ccepted\""),
       "gate.person-accepts"},
      {"not formed, no TOML but a status line", draft, "Edit", edit("gone", "---\n\"st\\u0061tus\" = \"x\"\n---"),
       "gate.person-accepts"},
      {"not formed, no TOML and no status", draft, "Edit", edit("gone", "---\n# Other\n---"), ""},
      {"not formed, a comment after", draft, "Edit", edit("gone", "id = \"1\"\n  status  =  \"accepted\" # by me\n"),
       "gate.person-accepts"},
      {"not formed, single quotes", draft, "Edit", edit("gone", "status='accepted'"), "gate.person-accepts"},
      {"not formed, a comment", draft, "Edit", edit("gone", "status = \"draft\"\n# accepted\n"), ""},
      {"not formed, another key", draft, "Edit", edit("gone", "old_status = \"accepted\""), ""},
      // A CR LF document edited with LF, and one that is not UTF-8.
      {"CR LF", crlf_draft, "Edit", edit("id = \"0001\"\nstatus = \"draft\"", "id = \"0001\"\n\"status\" = \"accepted\""),
       "gate.person-accepts"},
      {"not UTF-8", doc("draft") + "\xff\xfe\n", "Edit", edit("\"draft\"", "\"\\u0061ccepted\""),
       "gate.person-accepts"},
      // An accepted document stays editable, but its covers do not grow.
      {"accepted, a title", accepted, "Edit", edit("# Docs", "# All docs"), ""},
      {"accepted, rewritten wider", accepted, "Write", {{"content", widened}}, "gate.person-widens"},
      {"accepted, rewritten narrower", widened, "Write", {{"content", accepted}}, ""},
      {"accepted, covers edited wider", accepted, "Edit", edit("[\"docs/**\"]", "[\"docs/**\", \"src/**\"]"),
       "gate.person-widens"},
      {"accepted, not formed, wider", accepted, "Edit", edit("gone", "covers = [\"docs/**\", \"x/**\"]"),
       "gate.person-widens"},
      {"accepted, not formed, same", accepted, "Edit", edit("gone", "covers = [\"docs/**\"]"), ""},
      {"accepted, not formed, no TOML", accepted, "Edit", edit("gone", "covers = [\n\"x/**\""), "gate.person-widens"},
      {"accepted, withdrawn and widened", accepted, "Write", {{"content", doc("withdrawn", R"("src/**")")}}, ""},
      // A MultiEdit: every edit applied in order, then judged.
      {"MultiEdit accepting", draft, "MultiEdit",
       {{"edits", {edit("# Docs", "# All docs"), edit("\"draft\"", "\"accepted\"")}}}, "gate.person-accepts"},
      {"MultiEdit not formed", draft, "MultiEdit",
       {{"edits", {edit("gone", "# x"), edit("status = \"draft\"", "status = \"accepted\"")}}},
       "gate.person-accepts"},
      {"MultiEdit of a title", draft, "MultiEdit", {{"edits", {edit("# Docs", "# A"), edit("# A", "# B")}}}, ""},
      // Too large to judge.
      {"a huge write", std::nullopt, "Write", {{"content", accepted + std::string(2 << 20, 'x')}}, "gate.too-large"},
      {"a huge document", draft + std::string(2 << 20, 'x'), "Edit", edit("\"draft\"", "\"accepted\""),
       "gate.too-large"},
  };
  for (const Case& c : cases) EXPECT_EQ(judge(c.current, c.tool, c.input), c.want) << c.name;
}

TEST_F(DecisionWrites, OnlyTheDecisionsFolder) {
  nlohmann::json input = {{"content", doc("accepted")}};
  EXPECT_FALSE(decision_write_refusal(".gantrywell/decided/ui.toml", root_ / "x", "Write", input));
  EXPECT_FALSE(decision_write_refusal("docs/0001.md", root_ / "x", "Write", input));
  EXPECT_TRUE(decision_write_refusal(kDoc, root_ / kDoc, "Write", input));
}

}  // namespace
}  // namespace gw::engine
