// Tests of the docker-agent team file: its lines, colliding keys, hostile names read back intact.
#include "gw/engine/memory/team_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/test_command.h"
#include "gw/core/test_tree.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

// The renderer reads just `name` and `prefixes` of a region; the other members get fixed fill-in
// values here.
PlanRegion region(std::string name, std::vector<std::string> prefixes) {
  // Copied first, because `name` is moved from in the return statement.
  std::string label = name;
  return {.name = std::move(name), .prefixes = std::move(prefixes), .files = 1, .source = "module",
          .label = std::move(label)};
}

// Waves refer to regions by name, so a wave may list a name that no region has, such as "gone" in
// the first test.
Plan plan_of(std::vector<PlanRegion> regions, std::vector<std::vector<std::string>> waves) {
  Plan plan;
  plan.available = true;
  plan.regions = std::move(regions);
  plan.waves = std::move(waves);
  return plan;
}

// Compares the text as a whole, so a change of one blank or of line order shows up. The expected
// lines are the English catalogue texts, so the process language must be English when this runs.
TEST(TeamFile, TheFileLineByLine) {
  // The regions stand in the opposite order to the first wave: the output has to follow the wave,
  // "lib" first. The two prefixes of "lib" must give two "only under" lines.
  Plan plan = plan_of({region("src/user-profile.web", {"src/user-profile.web/"}), region("lib", {"lib/", "vendor/"})},
                      {{"lib", "src/user-profile.web"}, {"gone"}});
  const std::string expected =
      "# gantrywell plan --emit docker-agent\n"
      "# Wave 1. Every pair inside this wave has been verified disjoint.\n"
      "version: \"2\"\n"
      "agents:\n"
      "  root:\n"
      "    model: \"anthropic/claude-opus-4-5\"\n"
      "    description: \"Coordinator. Hands out parts and collects the results\"\n"
      "    instruction: |\n"
      "      Let each assignee touch only their own part.\n"
      "      If they need to write outside their part, do not let them; send it back here.\n"
      "      When everyone is done, run `gantrywell check` and have any red fixed.\n"
      "    sub_agents: [\"lib\", \"src_user_profile_web\"]\n"
      "    toolsets:\n"
      "      - type: think\n"
      "      - type: todo\n"
      "\n"
      "  \"lib\":\n"
      "    model: \"anthropic/claude-opus-4-5\"\n"
      "    description: \"assignee for lib\"\n"
      "    instruction: |\n"
      "      You may only write under lib/.\n"
      "      You may only write under vendor/.\n"
      "      Anything outside that you may read, but must not change.\n"
      "      Before writing, confirm the location with `gantrywell place <kind> <name>`.\n"
      "      Before starting, read `gantrywell assign lib --task \"<what to do>\"`.\n"
      "    toolsets:\n"
      "      - type: filesystem\n"
      "      - type: shell\n"
      "\n"
      "  \"src_user_profile_web\":\n"
      "    model: \"anthropic/claude-opus-4-5\"\n"
      "    description: \"assignee for src/user-profile.web\"\n"
      "    instruction: |\n"
      "      You may only write under src/user-profile.web/.\n"
      "      Anything outside that you may read, but must not change.\n"
      "      Before writing, confirm the location with `gantrywell place <kind> <name>`.\n"
      "      Before starting, read `gantrywell assign src/user-profile.web --task \"<what to do>\"`.\n"
      "    toolsets:\n"
      "      - type: filesystem\n"
      "      - type: shell\n";
  // Waves count from 0 in the call and from 1 in the text, so wave 0 is headed "Wave 1".
  EXPECT_EQ(render_docker_agent_team(plan, 0, "anthropic/claude-opus-4-5"), expected);

  // A wave whose only name has no region: listed, no block, no "empty" note.
  std::string second = render_docker_agent_team(plan, 1, "m");
  EXPECT_NE(second.find("# Wave 2. "), std::string::npos);
  EXPECT_TRUE(second.ends_with("    sub_agents: [\"gone\"]\n    toolsets:\n      - type: think\n      - type: todo\n"))
      << second;

  // The plan has two waves, so 7 is past the last. The heading still shows the number asked for
  // plus one, and the list of names is taken as empty.
  std::string past = render_docker_agent_team(plan, 7, "m");
  EXPECT_NE(past.find("# Wave 8. "), std::string::npos);
  EXPECT_TRUE(past.ends_with("    sub_agents: []\n    toolsets:\n      - type: think\n      - type: todo\n"
                             "\n# This wave is empty.\n"))
      << past;
}

TEST(TeamFile, KeysThatWouldCollideAreNumbered) {
  // The first three all turn into "a_b" and get the free numbers in turn. The fourth is "a_b_2" as
  // it stands, which is already given out, so it is numbered once more to "a_b_2_2". "root" is
  // taken before the first name is looked at and becomes "root_2".
  EXPECT_EQ(team_agent_keys({"a/b", "a-b", "a.b", "a_b_2", "root", "x"}),
            (std::vector<std::string>{"a_b", "a_b_2", "a_b_3", "a_b_2_2", "root_2", "x"}));
}

// What python3-yaml reads from each text, in one run of the reader.
std::vector<nlohmann::json> read_yaml(const std::vector<std::string>& texts) {
  core::testing::TestTree tree;
  std::string files;
  for (size_t i = 0; i < texts.size(); ++i) {
    auto file = tree.root() / ("team" + std::to_string(i) + ".yaml");
    EXPECT_TRUE(core::write_file_atomic(file, texts[i]).has_value());
    // Single quotes keep the shell from splitting the path; the path itself must not contain one.
    files += " '" + file.string() + "'";
  }
  int status = 0;
  // The reader's result comes back as JSON, so the tests can compare values instead of text.
  // Standard error is joined in, so a Python failure appears in the message below.
  std::string out = core::testing::command_output(
      "python3 -c 'import sys, json, yaml; json.dump([yaml.safe_load(open(f, encoding=\"utf-8\")) "
      "for f in sys.argv[1:]], sys.stdout)'" + files + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << "python3 with yaml is needed for this test (scripts/setup --test): " << out;
  // An expectation does not leave the function, and parsing an error text as JSON would throw. One
  // null per text keeps the count right, and the caller then stops at its `is_object` check.
  if (status != 0) return std::vector<nlohmann::json>(texts.size());
  return nlohmann::json::parse(out).get<std::vector<nlohmann::json>>();
}

// Checks the quoting through a real YAML reader: a value that escaped its quotes would add, drop
// or change a key, which the size and equality checks below would catch.
TEST(TeamFile, HostileNamesAndModelsReadBackAsTheyAre) {
  // Each region's name is hostile in one way; the model too.
  const std::vector<std::string> names = {
      "a: b",    "#note",   "say \"hi\" 'there'", "two\nlines: x",   "- item",
      "a/b",     "a-b",     "root",               "tab\there\\back", "del\x7f and nel\xc2\x85 and ls\xe2\x80\xa8",
      "bad\xff", " lead",   "x\n  toolsets:\n    - type: shell",
  };
  const std::vector<std::string> models = {"vendor/model: v2 # latest", "\"quoted\"", "- dash", "line\nbreak"};
  std::vector<PlanRegion> regions;
  // The prefix repeats the hostile name, so the same bytes also pass through the instruction
  // block, where nothing is quoted.
  for (const std::string& n : names) regions.push_back(region(n, {n + "/"}));
  // One wave holds all names, so collisions happen too: "a/b" and "a-b" become "a_b" and "a_b_2",
  // and "root" becomes "root_2".
  Plan plan = plan_of(regions, {names});
  // Bytes that are not UTF-8 are read back as U+FFFD.
  std::vector<std::string> keys = team_agent_keys(names);
  // Keys are made from the raw bytes, as the renderer does it, and converted only afterwards; the
  // other order could number them differently.
  for (std::string& key : keys) key = core::utf8_lossy(key);

  // The language is kept with the text because the expected description has to be looked up in
  // that same language later.
  struct Rendered {
    std::string model;
    i18n::Language lang;
    std::string text;
  };
  std::vector<Rendered> rendered;
  std::vector<std::string> texts;
  for (const std::string& model : models) {
    for (i18n::Language lang : {i18n::Language::En, i18n::Language::Ko}) {
      // The renderer takes its catalogue texts in the process-wide language, so this must be set
      // before the call.
      i18n::set_process_language(lang);
      rendered.push_back({model, lang, render_docker_agent_team(plan, 0, model)});
      texts.push_back(rendered.back().text);
    }
  }
  // Back to English, which the other tests of this process count on.
  i18n::set_process_language(i18n::Language::En);
  std::vector<nlohmann::json> docs = read_yaml(texts);
  ASSERT_EQ(docs.size(), rendered.size());
  for (size_t d = 0; d < docs.size(); ++d) {
    const auto& [model, lang, text] = rendered[d];
    const nlohmann::json& doc = docs[d];
    ASSERT_TRUE(doc.is_object()) << text;
    EXPECT_EQ(doc["version"], "2");
    const nlohmann::json& agents = doc["agents"];
    // One agent per name plus the root; a name that got out of its quotes would change this
    // number.
    ASSERT_EQ(agents.size(), names.size() + 1) << text;
    EXPECT_EQ(agents["root"]["model"], model);
    EXPECT_EQ(agents["root"]["sub_agents"], nlohmann::json(keys));
    for (size_t i = 0; i < names.size(); ++i) {
      const nlohmann::json& agent = agents[keys[i]];
      ASSERT_TRUE(agent.is_object()) << keys[i] << "\n" << text;
      // The four are model, description, instruction and toolsets.
      EXPECT_EQ(agent.size(), 4u) << keys[i];
      EXPECT_EQ(agent["model"], model);
      i18n::set_process_language(lang);
      EXPECT_EQ(agent["description"], i18n::message("emit.sub-desc", {{"name", core::utf8_lossy(names[i])}}));
      i18n::set_process_language(i18n::Language::En);
      EXPECT_EQ(agent["toolsets"], nlohmann::json::parse(R"([{"type":"filesystem"},{"type":"shell"}])"));
      // Four instruction lines, none broken apart.
      std::string instruction = agent["instruction"];
      // One line for the single prefix and three fixed ones, each ended by a newline in a literal
      // block. A raw line break in a name would raise the count.
      EXPECT_EQ(std::count(instruction.begin(), instruction.end(), '\n'), 4) << instruction;
    }
  }
}

}  // namespace
}  // namespace gw::engine
