/*
 * Checks the table of agent tools and the JSON built from it. Each test takes a tool by its exact
 * name or walks the table, builds a schema or listing entry, and compares it with literal JSON and
 * texts from the message catalogue. Both sides of a text comparison depend on the thread's
 * language, so the fixture fixes that first. The last test asks the catalogue directly, language
 * by language, whether it holds the texts.
 */
#include "gw/serve/tools.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/json.h"
#include "gw/i18n/catalog.h"

namespace gw::serve {
namespace {

using nlohmann::json;

class Tools : public ::testing::Test {
 protected:
  // An unknown name records a failure and yields null JSON instead of a null dereference, so the
  // calling test runs on and its comparisons fail too.
  static json schema_of(std::string_view name) {
    const ToolSpec* tool = find_tool(name);
    EXPECT_NE(tool, nullptr) << name;
    return tool ? tool_input_schema(tool->args) : json();
  }
  static std::string text(std::string_view key) { return std::string(i18n::lookup_message(key)); }

  // Set before each test body runs, so schema_of and text resolve their keys in the same language.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

TEST_F(Tools, TheTableHoldsNineteenUniqueToolsSevenOfWhichWrite) {
  // Sets collapse repeats: 19 entries with one name used twice would count 18.
  std::set<std::string_view> names;
  std::set<std::string_view> writing;
  for (const ToolSpec& tool : mcp_tool_table()) {
    EXPECT_EQ(tool.name, "gantrywell_" + std::string(tool.op));
    names.insert(tool.name);
    // Collected by op, so the expected set below has no "gantrywell_" prefix.
    if (tool.writes) writing.insert(tool.op);
  }
  EXPECT_EQ(names.size(), 19u);
  EXPECT_EQ(writing, (std::set<std::string_view>{"found", "emit", "decided", "park", "start", "finish", "adopt"}));
  EXPECT_EQ(mcp_tool_table().front().name, "gantrywell_check");
  EXPECT_EQ(mcp_tool_table().back().name, "gantrywell_adopt");
}

TEST_F(Tools, NamesAreLookedUpExactly) {
  EXPECT_NE(find_tool("gantrywell_check"), nullptr);
  EXPECT_EQ(find_tool("Gantrywell_check"), nullptr);
  EXPECT_EQ(find_tool("gantrywell_check "), nullptr);
  EXPECT_EQ(find_tool("check"), nullptr);
  EXPECT_EQ(find_tool(""), nullptr);
  // Only a person approves: the acts that approve a design are no tools.
  for (const char* absent : {"gantrywell_approve", "gantrywell_accept", "gantrywell_init", "gantrywell_spec"}) {
    EXPECT_EQ(find_tool(absent), nullptr) << absent;
  }
}

TEST_F(Tools, ACheckTakesOnlyThePath) {
  json path = {{"description", text("mcp.arg.path")}, {"type", "string"}};
  // Equality is exact: an extra property fails, and so does leaving out the empty required array.
  EXPECT_EQ(schema_of("gantrywell_check"),
            (json{{"properties", {{"path", path}}}, {"required", json::array()}, {"type", "object"}}));
}

TEST_F(Tools, SchemasOfTheEdgeList) {
  struct Case {
    std::string_view tool;
    // Compared as an array, so the order of the names counts as well.
    json required;
    std::string_view property;
    json expected;  // the property's schema, description left out
  };
  // Together the rows reach five schema shapes: plain string, TOML string, string array, boolean
  // and integer. Properties not named in required, such as decided's about, show that optional
  // arguments are still listed.
  const Case cases[] = {
      {"gantrywell_found", {"name", "intent", "design"}, "design", {{"type", "string"}, {"format", "toml"}}},
      {"gantrywell_decided", {"what", "why"}, "about", {{"type", "array"}, {"items", {{"type", "string"}}}}},
      {"gantrywell_decided", {"what", "why"}, "supersedes", {{"type", "array"}, {"items", {{"type", "string"}}}}},
      {"gantrywell_decided", {"what", "why"}, "deadend", {{"type", "boolean"}}},
      {"gantrywell_park", {"next"}, "done", {{"type", "array"}, {"items", {{"type", "string"}}}}},
      {"gantrywell_park", {"next"}, "region", {{"type", "string"}}},
      {"gantrywell_finish", {"id"}, "id", {{"type", "integer"}}},
      {"gantrywell_context", {"paths"}, "paths", {{"type", "array"}, {"items", {{"type", "string"}}}}},
      {"gantrywell_contract", json::array(), "task", {{"type", "string"}}},
      {"gantrywell_adopt", {"template"}, "name", {{"type", "string"}}},
  };
  for (const Case& c : cases) {
    json schema = schema_of(c.tool);
    EXPECT_EQ(schema["required"], c.required) << c.tool;
    // Indexing a missing member gives null, so an absent property fails the is_string check below.
    json property = schema["properties"][std::string(c.property)];
    EXPECT_TRUE(property["description"].is_string()) << c.tool << " " << c.property;
    property.erase("description");
    EXPECT_EQ(property, c.expected) << c.tool << " " << c.property;
    EXPECT_TRUE(schema["properties"].contains("path")) << c.tool;
  }
}

TEST_F(Tools, TheTwoNamesTakeTheirOwnDescriptions) {
  // The same argument name has different texts here, because the description follows the
  // argument's key, not its name.
  EXPECT_EQ(schema_of("gantrywell_adopt")["properties"]["name"]["description"], text("mcp.arg.project-name"));
  EXPECT_EQ(schema_of("gantrywell_place")["properties"]["name"]["description"], text("mcp.arg.name"));
  EXPECT_EQ(schema_of("gantrywell_found")["properties"]["name"]["description"], text("mcp.arg.name"));
}

TEST_F(Tools, KeysAreWrittenInByteOrder) {
  // path takes its place among the argument names; description before format and type.
  EXPECT_EQ(core::json_compact(schema_of("gantrywell_found")),
            R"({"properties":{"design":{"description":")" + text("mcp.arg.design") +
                R"(","format":"toml","type":"string"},"intent":{"description":")" + text("mcp.arg.intent") +
                R"(","type":"string"},"name":{"description":")" + text("mcp.arg.name") +
                R"(","type":"string"},"path":{"description":")" + text("mcp.arg.path") +
                R"(","type":"string"}},"required":["name","intent","design"],"type":"object"})");
}

TEST_F(Tools, TheListingSpeaksTheCallingThreadsLanguage) {
  const ToolSpec& found = *find_tool("gantrywell_found");
  // Overrides the fixture's English; the spec holds only keys, so texts are chosen when
  // tool_listing runs.
  i18n::ScopedThreadLanguage japanese(i18n::Language::Ja);
  json listing = tool_listing(found);
  EXPECT_EQ(listing["title"], i18n::MessageBook::built_in().lookup(i18n::Language::Ja, "mcp.tool.found.title"));
  EXPECT_EQ(listing["inputSchema"]["properties"]["design"]["description"],
            i18n::MessageBook::built_in().lookup(i18n::Language::Ja, "mcp.arg.design"));
  EXPECT_NE(listing["inputSchema"]["properties"]["path"]["description"],
            i18n::MessageBook::built_in().lookup(i18n::Language::En, "mcp.arg.path"));
  EXPECT_EQ(listing["annotations"], (json{{"destructiveHint", false}, {"readOnlyHint", false}}));
}

TEST_F(Tools, EveryLanguageHoldsEveryTextOfTheListing) {
  const i18n::MessageBook& book = i18n::MessageBook::built_in();
  for (size_t l = 0; l < i18n::kLanguageCount; ++l) {
    // Relies on the Language values running from 0 without gaps.
    auto lang = static_cast<i18n::Language>(l);
    for (const ToolSpec& tool : mcp_tool_table()) {
      for (const char* part : {".title", ".description"}) {
        std::string key = "mcp.tool." + std::string(tool.op) + part;
        EXPECT_TRUE(book.holds(lang, key)) << key << " in " << l;
      }
      for (const ToolArg& arg : tool.args) EXPECT_TRUE(book.holds(lang, arg.key)) << arg.key << " in " << l;
    }
    // The schema builder adds path itself, so the loop over args does not cover its key.
    EXPECT_TRUE(book.holds(lang, "mcp.arg.path")) << l;
  }
}

}  // namespace
}  // namespace gw::serve
