/*
 * Compares the envelope's text, mostly character by character, in its pretty and compact forms.
 * The cases cover an envelope with neither data nor error, nested data, empty and null data, and a
 * failure. The expected texts spell out the schema version, tool name and tool version, so they
 * have to change together with those constants.
 */
#include "gw/core/envelope.h"

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(Envelope, FixedKeyOrderWithoutDataOrError) {
  // Filled in by hand, because success always sets data and failure always sets an error.
  Envelope e{.op = "scan", .ok = true};
  EXPECT_EQ(envelope_json_pretty(e),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"tool\": \"gantrywell\",\n"
            "  \"tool_version\": \"0.1.4\",\n"
            "  \"op\": \"scan\",\n"
            "  \"ok\": true,\n"
            "  \"blocking\": 0,\n"
            "  \"warnings\": 0\n"
            "}");
}

TEST(Envelope, DataIsIndentedAtItsDepthAndSorted) {
  nlohmann::json data;
  // Keys are put in out of order, zeta before alpha and b before a, so the sorted output cannot
  // come from insertion order; 1.0 must keep its decimal.
  data["zeta"] = 1.0;
  data["alpha"] = {{"b", nlohmann::json::array()}, {"a", "x"}};
  Envelope e = Envelope::success("check", data, 2, 1);
  EXPECT_EQ(envelope_json_pretty(e),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"tool\": \"gantrywell\",\n"
            "  \"tool_version\": \"0.1.4\",\n"
            "  \"op\": \"check\",\n"
            "  \"ok\": true,\n"
            "  \"data\": {\n"
            "    \"alpha\": {\n"
            "      \"a\": \"x\",\n"
            "      \"b\": []\n"
            "    },\n"
            "    \"zeta\": 1.0\n"
            "  },\n"
            "  \"blocking\": 2,\n"
            "  \"warnings\": 1\n"
            "}");
  EXPECT_EQ(envelope_json_compact(e),
            "{\"schema_version\":1,\"tool\":\"gantrywell\",\"tool_version\":\"0.1.4\",\"op\":\"check\",\"ok\":true,"
            "\"data\":{\"alpha\":{\"a\":\"x\",\"b\":[]},\"zeta\":1.0},\"blocking\":2,\"warnings\":1}");
}

TEST(Envelope, EmptyAndNullData) {
  // An empty object must stay on one line as {} even in the pretty form.
  std::string text = envelope_json_pretty(Envelope::success("view", nlohmann::json::object()));
  EXPECT_NE(text.find("\n  \"data\": {},\n"), std::string::npos) << text;
  // Data that is JSON null is still present: success always carries data.
  text = envelope_json_compact(Envelope::success("tasks", nullptr));
  EXPECT_NE(text.find("\"ok\":true,\"data\":null,\"blocking\""), std::string::npos) << text;
}

TEST(Envelope, FailureHasErrorAndNoData) {
  // The line break and the quotes in the message must come out escaped, or the text would not be
  // valid JSON.
  Envelope e = Envelope::failure("contract", "There is no spec yet.\n\"quoted\"");
  EXPECT_EQ(envelope_json_compact(e),
            "{\"schema_version\":1,\"tool\":\"gantrywell\",\"tool_version\":\"0.1.4\",\"op\":\"contract\","
            "\"ok\":false,\"error\":\"There is no spec yet.\\n\\\"quoted\\\"\",\"blocking\":0,\"warnings\":0}");
  // parse throws on malformed text, so this shows that the pretty form can be read back.
  EXPECT_NO_THROW((void)nlohmann::json::parse(envelope_json_pretty(e)));
}

}  // namespace
}  // namespace gw::core
