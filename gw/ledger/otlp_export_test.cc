// Bodies posted by the real OpenTelemetry exporter (tests/fixtures/otlp), plain
// and gzip: the kept ones, and fresh ones from running the exporter again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/core/fs.h"
#include "gw/core/test_tree.h"
#include "gw/ledger/inflate.h"
#include "gw/ledger/wire.h"

namespace gw::ledger {
namespace {

namespace fs = std::filesystem;

fs::path fixture_folder() {
  const char* top = std::getenv("GW_SOURCE_DIR");
  return fs::path(top ? top : ".") / "tests" / "fixtures" / "otlp";
}

std::string read(const fs::path& p) {
  auto text = core::read_regular_file(p);
  EXPECT_TRUE(text.has_value()) << p;
  return text.value_or("");
}

struct Expected {
  std::string span_id;
  std::optional<std::string> parent;
  std::string name;
  uint64_t start_ms;  // after 2025-01-02T03:04:05Z
  uint64_t end_ms;
  AttributeMap attributes;
};

// The run the fixture script records, in export order: the children end
// before the agent.
const std::vector<Expected>& expected_spans() {
  static const std::vector<Expected> spans = {
      {"a1b2c3d4e5f60002", "a1b2c3d4e5f60001", "chat claude-sonnet-4", 10, 950,
       {
           {"gen_ai.choice.finish_reason", "tool_calls"},
           {"gen_ai.choice.index", "0"},
           {"gen_ai.operation.name", "chat"},
           {"gen_ai.request.max_tokens", "100"},
           {"gen_ai.request.model", "claude-sonnet-4"},
           {"gen_ai.request.stop_sequences", "[\"\\n\\nHuman:\",\"END\"]"},
           {"gen_ai.request.temperature", "0.25"},
           {"gen_ai.response.finish_reasons", "[\"tool_calls\"]"},
           {"gen_ai.usage.input_tokens", "1200"},
           {"gen_ai.usage.output_tokens", "345"},
           {"gen_ai.user.message.content", "Fix the failing test in src/app.ts"},
           {"http.request.header.authorization", "[redacted]"},
       }},
      {"a1b2c3d4e5f60003", "a1b2c3d4e5f60001", "execute_tool edit_file", 960, 990,
       {
           {"exception.exception.message", "read-only file: src/util/math.ts"},
           {"exception.exception.type", "EACCES"},
           {"gen_ai.operation.name", "execute_tool"},
           {"gen_ai.tool.call.arguments", "{\"path\":\"./src/app.ts\",\"old\":\"a\\tb\"}"},
           {"gen_ai.tool.call.id", "call_01"},
           {"gen_ai.tool.name", "edit_file"},
           {"tool.dry_run", "false"},
           {"tool.lines_changed", "12"},
           {"tool.paths", "[\"src/app.ts\",\"src/util/math.ts\"]"},
           {"tool.ratio", "-1.5"},
       }},
      {"a1b2c3d4e5f60004", "a1b2c3d4e5f60001", "ask_permission", 1000, 1500,
       {
           {"permission.command", "npm test"},
           {"permission.granted", "true"},
           {"permission.tool", "bash"},
       }},
      {"a1b2c3d4e5f60001", std::nullopt, "invoke_agent fixer", 0, 2000,
       {
           {"gen_ai.conversation.id", "conv-7"},
           {"gen_ai.operation.name", "invoke_agent"},
       }},
  };
  return spans;
}

void expect_the_run(const std::string& body, const std::string& what) {
  SCOPED_TRACE(what);
  const DecodedExport decoded = decode_trace_export(body);
  EXPECT_EQ(decoded.fault, std::nullopt);
  const std::vector<SpanRecord>& spans = decoded.spans;
  const auto& expected = expected_spans();
  ASSERT_EQ(spans.size(), expected.size());
  const uint64_t epoch_ns = uint64_t{1735787045} * 1000000000;
  const AttributeMap resource = {
      {"gen_ai.agent.name", "coder"}, {"llm.api_key", "[redacted]"}, {"service.name", "fixture-agent"}};
  for (size_t i = 0; i < spans.size(); ++i) {
    const SpanRecord& s = spans[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(s.trace_id, "5b8efff798038103d269b633813fc60c");
    EXPECT_EQ(s.span_id, e.span_id);
    EXPECT_EQ(s.parent, e.parent);
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.start, epoch_ns + e.start_ms * 1000000);
    EXPECT_EQ(s.end, epoch_ns + e.end_ms * 1000000);
    EXPECT_EQ(s.attributes, e.attributes);
    EXPECT_EQ(*s.resource, resource);
    EXPECT_FALSE(s.truncated);
    EXPECT_EQ(s.payload, attributes_json(e.attributes));
  }
  EXPECT_EQ(spans[2].payload, R"({"permission.command":"npm test","permission.granted":"true","permission.tool":"bash"})");
  // Every payload reads back as a JSON object of the attribute texts.
  for (const SpanRecord& s : spans) {
    const auto json = nlohmann::json::parse(s.payload);
    ASSERT_EQ(json.size(), s.attributes.size());
    for (const auto& [k, v] : s.attributes) EXPECT_EQ(json.at(k), v);
  }
}

void expect_bodies(const fs::path& folder) {
  const std::string plain = read(folder / "plain.bin");
  const std::string gzipped = read(folder / "gzip.bin");
  expect_the_run(plain, "plain");
  auto unpacked = gunzip(gzipped);
  ASSERT_TRUE(unpacked) << unpacked.error().text;
  expect_the_run(*unpacked, "gzip");
}

TEST(OtlpExport, KeptBodiesDecode) { expect_bodies(fixture_folder()); }

// The exporter runs again (node and the pinned test peers) and posts to a
// local server; its bodies decode to the same run.
TEST(OtlpExport, FreshExporterBodiesDecode) {
  core::testing::TestTree out;
  const std::string command = "node '" + (fixture_folder() / "export.cjs").string() + "' '" + out.root().string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto posts = nlohmann::json::parse(read(out / "posts.json"));
  ASSERT_EQ(posts.size(), 2u);
  for (const auto& post : posts) {
    EXPECT_EQ(post.at("method"), "POST");
    EXPECT_EQ(post.at("path"), "/v1/traces");
    EXPECT_EQ(post.at("contentType"), "application/x-protobuf");
  }
  EXPECT_EQ(posts[0].at("contentEncoding"), "");
  EXPECT_EQ(posts[1].at("contentEncoding"), "gzip");
  expect_bodies(out.root());
}

}  // namespace
}  // namespace gw::ledger
