// One line through the MCP server, as the read loop hands it over (valid
// UTF-8, no line feed). Tool calls reach a stub dispatcher that runs nothing,
// in a project folder that does not exist, so nothing is written. Besides not
// crashing, a reply must hold: one line of JSON that reads back to the same
// text (compact, keys in byte order), JSON-RPC 2.0 with exactly one of result
// and error, the same on a second reading.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/replay.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/serve/mcp.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view line) {
  std::fprintf(stderr, "mcp_line: %s for a line of %zu bytes\n", what, line.size());
  std::abort();
}

const gw::serve::McpServer& server() {
  static const gw::serve::McpServer stub("/nonexistent/gantrywell-fuzz", [](const auto&, const auto& op) {
    return gw::core::Envelope::success(std::string(gw::engine::op_name(op)), nlohmann::json::object());
  });
  return stub;
}

constexpr std::string_view kTokens[] = {
    "{", "}", "[", "]", ",", ":", "\"id\"", "\"method\"", "\"params\"", "\"initialize\"", "\"tools/list\"",
    "\"tools/call\"", "\"ping\"", "\"name\"", "\"arguments\"", "\"gantrywell_found\"", "\"gantrywell_finish\"",
    "\"gantrywell_decided\"", "\"gantrywell_contract\"", "\"gantrywell_adopt\"", "\"design\"", "\"supersedes\"",
    "\"paths\"", "\"path\"", "\"clientInfo\"", "\"protocolVersion\"", "null", "true", "false", "0", "-1",
    "9223372036854775808", "18446744073709551616", "1e3", "2.0", "\"\\u0000\"", "\"\\ud800\"", " ", "\"",
    "\"[[part]]\\nname = 1\"",
};

}  // namespace

std::span<const std::string_view> gw::fuzz::tokens() { return kTokens; }

// Nesting around the 127-level limit, inserted somewhere in the line.
std::string gw::fuzz::reshape(std::string line, std::mt19937_64& rng) {
  const size_t depth = 100 + rng() % 60;
  std::string wrap = rng() % 2 ? std::string(depth, '[') + std::string(depth, ']') : std::string(depth, '{');
  line.insert(line.empty() ? 0 : rng() % (line.size() + 1), wrap);
  return line;
}

std::string gw::fuzz::first_body() {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"gantrywell_finish","arguments":{"id":"12"}}})";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\n'));
  // The read loop stops at bytes that are no UTF-8; they never reach a reply.
  if (!gw::core::is_utf8(line)) return 0;
  auto first = server().answer_line(line);
  auto second = server().answer_line(line);
  if (first != second) broken("two readings disagree", line);
  if (!first) return 0;
  if (first->find('\n') != std::string::npos) broken("reply not one line", line);
  nlohmann::json reply = nlohmann::json::parse(*first, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) broken("reply not a JSON object", line);
  if (gw::core::json_compact(reply) != *first) broken("reply not compact with keys in order", line);
  if (reply.value("jsonrpc", "") != "2.0" || !reply.contains("id")) broken("reply not JSON-RPC", line);
  if (reply.contains("result") == reply.contains("error")) broken("reply neither result nor error", line);
  return 0;
}
