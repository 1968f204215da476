// Tests of the decision-document gate: acceptance and widening by people only, edits that do not apply refused.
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

class DecisionWrites : public TestProject {
 protected:
  static constexpr const char* kDoc = ".gantrywell/decisions/0001-docs.md";

  // The refusal key the call gets on a document that holds `current` (none:
  // no document yet), or "" when it is let through.
  std::string judge(const std::optional<std::string>& current, const std::string& tool, nlohmann::json input) {
    std::filesystem::remove(root_ / kDoc);
    if (current) put(kDoc, *current);
    WriteText text(root_ / kDoc, tool, input);
    auto refusal = decision_write_refusal(kDoc, text);
    if (!refusal) return "";
    for (const char* key : {"gate.person-accepts", "gate.person-widens", "gate.too-large", "gate.edit-not-applied"}) {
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
      // An edit that does not apply to the document as it stands is never
      // judged by its new strings: a tool that matches more loosely than the
      // editor (curly quotes against straight ones) would accept it.
      {"not formed, accepted", draft, "Edit", edit("“draft”", "\"accepted\""), "gate.edit-not-applied"},
      {"not formed, draft", draft, "Edit", edit("gone", "status = \"draft\""), "gate.edit-not-applied"},
      {"found twice", draft + "\n# Docs\n", "Edit", edit("# Docs", "# All docs"), "gate.edit-not-applied"},
      {"found twice, all of them", draft + "\n# Docs\n", "Edit",
       {{"old_string", "# Docs"}, {"new_string", "# All docs"}, {"replace_all", true}}, ""},
      // Without its two strings the edit writes nothing.
      {"no old_string", draft, "Edit", {{"new_string", "status = \"accepted\""}}, ""},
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
      {"accepted, not formed", accepted, "Edit", edit("gone", "covers = [\"docs/**\"]"), "gate.edit-not-applied"},
      {"accepted, withdrawn and widened", accepted, "Write", {{"content", doc("withdrawn", R"("src/**")")}}, ""},
      // A MultiEdit: every edit applied in order, then judged.
      {"MultiEdit accepting", draft, "MultiEdit",
       {{"edits", {edit("# Docs", "# All docs"), edit("\"draft\"", "\"accepted\"")}}}, "gate.person-accepts"},
      {"MultiEdit not formed", draft, "MultiEdit",
       {{"edits", {edit("gone", "# x"), edit("status = \"draft\"", "status = \"accepted\"")}}},
       "gate.edit-not-applied"},
      {"MultiEdit of a title", draft, "MultiEdit", {{"edits", {edit("# Docs", "# A"), edit("# A", "# B")}}}, ""},
      // Too large to judge.
      {"a huge write", std::nullopt, "Write", {{"content", accepted + std::string(2 << 20, 'x')}}, "gate.too-large"},
      {"a huge document", draft + std::string(2 << 20, 'x'), "Edit", edit("\"draft\"", "\"accepted\""),
       "gate.too-large"},
  };
  for (const Case& c : cases) EXPECT_EQ(judge(c.current, c.tool, c.input), c.want) << c.name;
}

TEST_F(DecisionWrites, OnlyTheDocumentsOfTheDecisionsFolder) {
  auto refused = [&](const std::string& rel, const std::string& tool, nlohmann::json input) {
    WriteText text(root_ / "x", tool, input);
    return decision_write_refusal(rel, text).has_value();
  };
  nlohmann::json input = {{"content", doc("accepted")}};
  EXPECT_FALSE(refused(".gantrywell/decided/ui.toml", "Write", input));
  EXPECT_FALSE(refused("docs/0001.md", "Write", input));
  EXPECT_TRUE(refused(kDoc, "Write", input));
  // An edit that does not apply refuses only a document the reader reads.
  nlohmann::json lost = edit("not there", "x");
  EXPECT_TRUE(refused(kDoc, "Edit", lost));
  EXPECT_FALSE(refused(".gantrywell/decisions/notes.txt", "Edit", lost));
}

}  // namespace
}  // namespace gw::engine
