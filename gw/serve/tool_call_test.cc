/*
 * Runs tool_call_to_op over tables of tool names and arguments, one for calls that become
 * operations and one for calls that are refused. Further tests cover the reading of a design, the
 * agreement between the tool table and the translation, and the two public JSON readers. The cases
 * sit mostly at the edges: wrong JSON types, signs, number limits, and empty against absent
 * values.
 */
#include "gw/serve/tool_call.h"

#include <string>

#include <gtest/gtest.h>

#include "gw/i18n/catalog.h"
#include "gw/serve/tools.h"

namespace gw::serve {
namespace {

using nlohmann::json;
namespace ops = engine::ops;

// Refusals are compared as text, so the fixture holds the thread's language at English for the
// whole of each test. `required` builds the expected text from the same message key as the code,
// which leaves the argument's name as the thing under test.
class ToolCall : public ::testing::Test {
 protected:
  static std::string required(std::string_view name) {
    return i18n::message("mcp.arg-required", {{"name", std::string(name)}});
  }

  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

TEST_F(ToolCall, ArgumentsBecomeTheOperation) {
  struct Case {
    // nlohmann::json takes a braced list as an object when every element is itself a pair starting
    // with a string, and as an array otherwise. Where a case needs an array whatever its content,
    // json::array says so.
    std::string_view tool;
    json args;
    engine::Op expected;
  };
  // Fields not named in `expected` keep their defaults, so equality also shows that ignored
  // arguments left no trace. In the long supersedes row only 3 and 5 remain: "x" is no number, 4
  // is no string, "-6" has a sign an unsigned type does not take, and "4294967296" is one past the
  // uint32_t range.
  const Case cases[] = {
      {"gantrywell_check", json::object(), ops::Check{}},
      {"gantrywell_brief", {{"intent", ""}}, ops::Brief{.intent = ""}},
      // One string stands for a list of one.
      {"gantrywell_context", {{"paths", "src/a.ts"}}, ops::Context{.paths = {"src/a.ts"}}},
      {"gantrywell_context", {{"paths", {"a", 1, "b"}}}, ops::Context{.paths = {"a", "b"}}},
      {"gantrywell_finish", {{"id", "12"}}, ops::Finish{.id = 12}},
      {"gantrywell_finish", {{"id", "+12"}}, ops::Finish{.id = 12}},
      {"gantrywell_finish", {{"id", -3}}, ops::Finish{.id = -3}},
      {"gantrywell_finish", {{"id", "-3"}}, ops::Finish{.id = -3}},
      {"gantrywell_finish", {{"id", "9223372036854775807"}}, ops::Finish{.id = 9223372036854775807}},
      // Numbers in the list are skipped: only strings are read.
      {"gantrywell_decided",
       {{"what", "w"}, {"why", "y"}, {"supersedes", {"3", "x", 4, "+5", "-6", "4294967296"}}},
       ops::Decided{.what = "w", .why = "y", .supersedes = {3, 5}}},
      {"gantrywell_decided",
       {{"what", ""}, {"why", ""}, {"about", "f"}, {"deadend", "true"}, {"region", ""}},
       ops::Decided{.about = {"f"}, .region = "", .deadend = false}},
      {"gantrywell_decided", {{"what", "w"}, {"why", "y"}, {"deadend", true}},
       ops::Decided{.what = "w", .why = "y", .deadend = true}},
      // next is listed as required, yet the park operation judges it.
      {"gantrywell_park", json::object(), ops::Park{}},
      {"gantrywell_park", {{"done", {"a", "b"}}, {"region", "r"}}, ops::Park{.region = "r", .done = {"a", "b"}}},
      {"gantrywell_contract", {{"task", 3}}, ops::Contract{.task = ""}},
      {"gantrywell_place", {{"kind", "feature"}, {"name", "cart"}}, ops::Place{.kind = "feature", .name = "cart"}},
      {"gantrywell_emit", {{"check", true}}, ops::Emit{.check = false}},
      {"gantrywell_stopped", {{"limit", 3}}, ops::Stopped{}},
      {"gantrywell_adopt", {{"template", "clean"}}, ops::Adopt{.template_ = "clean"}},
      {"gantrywell_adopt", {{"template", "clean"}, {"name", "n"}}, ops::Adopt{.template_ = "clean", .name = "n"}},
      // Members no tool names, path included, never reach the operation.
      {"gantrywell_start", {{"task", "t"}, {"path", "/elsewhere"}, {"extra", 1}}, ops::Start{.task = "t"}},
      // Arguments that are no object leave every argument absent.
      {"gantrywell_check", nullptr, ops::Check{}},
      {"gantrywell_tasks", json::array({1}), ops::Tasks{}},
  };
  for (const Case& c : cases) {
    auto got = tool_call_to_op(c.tool, c.args);
    // The assertion must come before *got, since dereferencing an expected that holds an error is
    // undefined. The message, and with it got.error(), is evaluated only on failure.
    ASSERT_TRUE(got.has_value()) << c.tool << " " << c.args.dump() << ": " << got.error();
    EXPECT_TRUE(*got == c.expected) << c.tool << " " << c.args.dump();
  }
}

TEST_F(ToolCall, TheFirstAbsentRequiredArgumentIsNamed) {
  struct Case {
    std::string_view tool;
    json args;
    std::string_view missing;
  };
  // The value one past the int64_t range appears twice, because text and JSON numbers are checked
  // on different paths: the string fails in from_chars, the unsigned number in the range
  // comparison. An empty design is present and readable, so the last two rows get past it to the
  // name and the intent.
  const Case cases[] = {
      {"gantrywell_brief", nullptr, "intent"},
      {"gantrywell_brief", json::array({"intent"}), "intent"},
      {"gantrywell_brief", {{"intent", 3}}, "intent"},
      {"gantrywell_context", {{"paths", json::array()}}, "paths"},
      {"gantrywell_context", {{"paths", {1, 2}}}, "paths"},
      {"gantrywell_finish", {{"id", " 12"}}, "id"},
      {"gantrywell_finish", {{"id", 12.5}}, "id"},
      {"gantrywell_finish", {{"id", "+"}}, "id"},
      {"gantrywell_finish", {{"id", "+-1"}}, "id"},
      {"gantrywell_finish", {{"id", "12a"}}, "id"},
      {"gantrywell_finish", {{"id", "9223372036854775808"}}, "id"},
      {"gantrywell_finish", {{"id", 9223372036854775808u}}, "id"},
      {"gantrywell_decided", {{"why", "y"}}, "what"},
      {"gantrywell_decided", {{"what", "w"}, {"why", nullptr}}, "why"},
      {"gantrywell_place", {{"name", "n"}}, "kind"},
      {"gantrywell_place", {{"kind", "k"}}, "name"},
      {"gantrywell_start", {{"task", json::array({"t"})}}, "task"},
      {"gantrywell_adopt", {{"name", "n"}}, "template"},
      {"gantrywell_found", json::object(), "design"},
      {"gantrywell_found", {{"design", ""}, {"intent", "i"}}, "name"},
      {"gantrywell_found", {{"design", ""}, {"name", "n"}}, "intent"},
  };
  for (const Case& c : cases) {
    auto got = tool_call_to_op(c.tool, c.args);
    ASSERT_FALSE(got.has_value()) << c.tool << " " << c.args.dump();
    EXPECT_EQ(got.error(), required(c.missing)) << c.tool << " " << c.args.dump();
  }
}

TEST_F(ToolCall, TheDesignIsReadFirst) {
  auto got = tool_call_to_op("gantrywell_found",
                             {{"name", "n"}, {"intent", "i"}, {"design", "template = \"clean\"\nwhy = \"w\"\n\n"
                                                                          "[[part]]\nname = \"cart\"\ndoes = \"d\"\n"}});
  ASSERT_TRUE(got.has_value()) << got.error();
  // std::get throws when the variant holds another operation, so this line checks the kind as
  // well.
  const auto& found = std::get<ops::Found>(*got);
  EXPECT_EQ(found.name, "n");
  EXPECT_EQ(found.intent, "i");
  EXPECT_EQ(found.design.template_, "clean");
  EXPECT_EQ(found.design.why, "w");
  ASSERT_EQ(found.design.part.size(), 1u);
  EXPECT_EQ(found.design.part[0].name, "cart");

  // Defaults of a design holding only its template.
  got = tool_call_to_op("gantrywell_found", {{"name", "n"}, {"intent", "i"}, {"design", "template = \"clean\""}});
  ASSERT_TRUE(got.has_value()) << got.error();
  const auto& bare = std::get<ops::Found>(*got).design;
  EXPECT_EQ(bare.src, "src");
  EXPECT_EQ(bare.ext, "ts");
  EXPECT_TRUE(bare.part.empty());

  const std::string prefix = "Cannot read the design: ";
  // Each text fails in another way: no TOML at all, a part without its name, a number where text
  // belongs, a key given twice, and a string where a part's table belongs.
  for (const char* design : {"this is not toml", "[[part]]\ndoes = \"d\"\n", "why = 3\n", "why = \"a\"\nwhy = \"b\"\n",
                             "part = [\"plain\"]\n"}) {
    // A design that does not read is reported even when name is missing too.
    got = tool_call_to_op("gantrywell_found", {{"design", design}});
    ASSERT_FALSE(got.has_value()) << design;
    EXPECT_TRUE(got.error().starts_with(prefix)) << design << ": " << got.error();
    // Something has to follow the prefix, so that the agent learns what is wrong and not just that
    // something is.
    EXPECT_GT(got.error().size(), prefix.size()) << design;
  }
  // The error must mention the member the part lacks, here its name.
  got = tool_call_to_op("gantrywell_found", {{"design", "[[part]]\ndoes = \"d\"\n"}});
  EXPECT_NE(got.error().find("name"), std::string::npos) << got.error();
}

TEST_F(ToolCall, EveryToolOfTheTableTranslatesAndNoOtherName) {
  // One set of arguments serves every tool, since members a tool does not know are ignored. A new
  // tool with a required argument not set here fails until that argument is added. Comparing
  // op_name with the row's op catches a branch that returns the wrong operation.
  for (const ToolSpec& tool : mcp_tool_table()) {
    json args = json::object();
    args["intent"] = args["name"] = args["what"] = args["why"] = args["kind"] = args["task"] = "x";
    args["template"] = "clean";
    args["design"] = "";
    args["paths"] = "a.ts";
    args["id"] = 1;
    auto got = tool_call_to_op(tool.name, args);
    ASSERT_TRUE(got.has_value()) << tool.name << ": " << got.error();
    EXPECT_EQ(engine::op_name(*got), tool.op);
  }
  // The name has the usual prefix but no row in the table, so the prefix alone is not enough to be
  // accepted.
  auto got = tool_call_to_op("gantrywell_approve", json::object());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "No such tool");
}

TEST_F(ToolCall, MemberReaders) {
  json args = {{"s", "x"}, {"n", 1}, {"e", ""}};
  EXPECT_EQ(json_member(args, "s"), "x");
  // Empty text is a value and must stay distinct from none, because take_required accepts the one
  // and refuses the other.
  EXPECT_EQ(json_member(args, "e"), "");
  EXPECT_EQ(json_member(args, "n"), std::nullopt);
  EXPECT_EQ(json_member(args, "gone"), std::nullopt);
  EXPECT_EQ(json_member(json::array({"s"}), "s"), std::nullopt);
  // The nested array is skipped as a whole; its "c" is not lifted into the list.
  EXPECT_EQ(json_string_list(json::array({"a", nullptr, "b", json::array({"c"})})),
            (std::vector<std::string>{"a", "b"}));
  // The literal becomes a JSON string, which is no array. Accepting one string as a list of one is
  // left to text_list in tool_call.cc.
  EXPECT_TRUE(json_string_list("a").empty());
}

}  // namespace
}  // namespace gw::serve
