#include "gw/serve/mcp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>

#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/core/project_json.h"
#include "gw/core/version.h"
#include "gw/core/white_space.h"
#include "gw/engine/answer/answer.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/i18n/catalog.h"
#include "gw/serve/call_folder.h"
#include "gw/serve/seen.h"
#include "gw/serve/tool_call.h"
#include "gw/serve/tools.h"

namespace gw::serve {

namespace {

using nlohmann::json;

constexpr int kParseError = -32700;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

/// Exactly one JSON value, JSON white space around it allowed; none otherwise.
/// An escaped lone surrogate (JSON.stringify writes one for a broken
/// JavaScript string) reads as U+FFFD, as in a hook's event, so that the
/// request is answered with its own id.
std::optional<json> parse_message(std::string_view line) {
  // The parser would pass over a byte order mark; JSON-RPC lines carry none.
  if (line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  std::optional<std::string> mended = core::mend_lone_surrogates(line);
  if (mended) line = *mended;
  // Counted on the raw text, so that the parser never holds a value deeper.
  if (core::json_too_deep(line, kMaxMcpNesting)) return std::nullopt;
  json value = json::parse(line.begin(), line.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string text_of(std::string_view key) { return std::string(i18n::lookup_message(key)); }

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

/// Whether a design is in place at `root`: the spec of record or its
/// revision folder, in any form (a link or something unreadable counts).
bool holds_design(const std::filesystem::path& root) {
  for (const char* name : {"spec.toml", "spec"}) {
    struct stat st {};
    std::filesystem::path p = root / ".gantrywell" / name;
    if (::lstat(p.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return true;
  }
  return false;
}

/// Writes all of `bytes`, through short writes and interruptions.
core::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::CoreError::io(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

core::Envelope run_engine_op(const std::filesystem::path& root, const engine::Op& op) {
  return engine::answer_op(root, op);
}

json rpc_result(const json& id, json result) {
  json out = json::object();
  out["id"] = id;
  out["jsonrpc"] = "2.0";
  out["result"] = std::move(result);
  return out;
}

json rpc_error(const json& id, int code, std::string_view message) {
  json error = json::object();
  error["code"] = code;
  error["message"] = message;
  json out = json::object();
  out["error"] = std::move(error);
  out["id"] = id;
  out["jsonrpc"] = "2.0";
  return out;
}

json tool_result(std::string text, bool is_error) {
  json content = json::object();
  content["text"] = std::move(text);
  content["type"] = "text";
  json out = json::object();
  out["content"] = json::array({std::move(content)});
  out["isError"] = is_error;
  return out;
}

McpServer::McpServer(std::filesystem::path root, OpRunner run) : root_(std::move(root)), run_(std::move(run)) {}

std::string McpServer::overlong_line_reply() {
  return core::json_compact(rpc_error(nullptr, kParseError, text_of("mcp.bad-json")));
}

std::optional<std::string> McpServer::answer_line(std::string_view line) const {
  if (core::is_blank(line)) return std::nullopt;
  std::optional<json> message = parse_message(line);
  if (!message) return core::json_compact(rpc_error(nullptr, kParseError, text_of("mcp.bad-json")));
  // A message without id is a notification, and so is anything that is not
  // an object (a batch included): no reply and no effect.
  const json* id = member(*message, "id");
  if (id == nullptr) return std::nullopt;
  const json* method_value = member(*message, "method");
  std::string_view method;
  if (method_value != nullptr && method_value->is_string()) method = method_value->get_ref<const std::string&>();
  static const json kNull = nullptr;
  const json* params_value = member(*message, "params");
  const json& params = params_value != nullptr ? *params_value : kNull;

  json reply;
  if (method == "initialize") {
    reply = rpc_result(*id, initialize(params));
  } else if (method == "tools/list") {
    reply = rpc_result(*id, tools_list());
  } else if (method == "tools/call") {
    std::optional<json> result = tools_call(params);
    reply = result ? rpc_result(*id, std::move(*result)) : rpc_error(*id, kInvalidParams, text_of("mcp.unknown-tool"));
  } else if (method == "ping") {
    reply = rpc_result(*id, json::object());
  } else {
    reply = rpc_error(*id, kMethodNotFound, text_of("mcp.unknown-method"));
  }
  return core::json_compact(reply);
}

json McpServer::initialize(const json& params) const {
  std::string version(kMcpProtocolVersion);
  if (const json* asked = member(params, "protocolVersion"); asked != nullptr && asked->is_string()) {
    version = asked->get<std::string>();
  }
  if (auto seen = seen_client_of(params, static_cast<uint64_t>(engine::now_seconds()))) {
    record_seen_client(root_, *seen);
  }
  json out = json::object();
  out["capabilities"] = {{"tools", {{"listChanged", false}}}};
  out["instructions"] = text_of("mcp.instructions");
  out["protocolVersion"] = std::move(version);
  out["serverInfo"] = {{"name", core::kToolName}, {"version", core::kToolVersion}};
  return out;
}

json McpServer::tools_list() const {
  json tools = json::array();
  for (const ToolSpec& tool : mcp_tool_table()) tools.push_back(tool_listing(tool));
  json out = json::object();
  out["tools"] = std::move(tools);
  return out;
}

std::optional<json> McpServer::tools_call(const json& params) const {
  std::string_view name;
  if (const json* n = member(params, "name"); n != nullptr && n->is_string()) name = n->get_ref<const std::string&>();
  const ToolSpec* tool = find_tool(name);
  if (tool == nullptr) return std::nullopt;
  const json* given = member(params, "arguments");
  const json arguments = given != nullptr ? *given : json::object();

  auto op = tool_call_to_op(name, arguments);
  if (!op) return tool_result(std::move(op.error()), true);

  auto root = call_folder(root_, json_member(arguments, "path"), tool_reach(*tool), engine::home_folder());
  core::Envelope envelope;
  if (!root) {
    envelope = core::Envelope::failure(std::string(tool->op), std::move(root.error()));
  } else if (std::holds_alternative<engine::ops::Adopt>(*op) && holds_design(*root)) {
    // Adopting replaces the design, approves it and accepts every finding:
    // over a design in place, only a person at the terminal may do that.
    envelope = core::Envelope::failure(std::string(tool->op), text_of("mcp.adopt-over-design"));
  } else {
    envelope = run_(*root, *op);
  }

  if (tool->op == "contract" && envelope.ok && envelope.data) {
    if (const json* contract = member(*envelope.data, "contract"); contract != nullptr && contract->is_string()) {
      return tool_result(contract->get<std::string>(), false);
    }
  }
  return tool_result(core::envelope_json_pretty(envelope), !envelope.ok);
}

core::Result<void> mcp_serve(const McpServer& server, int in_fd, int out_fd, size_t max_line) {
  std::string line;
  bool overlong = false;  // the current line passed the limit; its bytes are dropped

  auto finish_line = [&]() -> core::Result<void> {
    if (!overlong && line.ends_with('\r')) line.pop_back();
    std::optional<std::string> reply;
    if (overlong || line.size() > max_line) {
      reply = McpServer::overlong_line_reply();
    } else {
      if (!core::is_utf8(line)) return std::unexpected(core::CoreError::io_message("stream did not contain valid UTF-8"));
      reply = server.answer_line(line);
    }
    line.clear();
    overlong = false;
    if (!reply) return {};
    reply->push_back('\n');
    return write_all(out_fd, *reply);
  };

  std::string buffer(size_t{1} << 16, '\0');
  while (true) {
    ssize_t n = ::read(in_fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::CoreError::io(errno));
    }
    if (n == 0) break;
    std::string_view chunk(buffer.data(), static_cast<size_t>(n));
    while (!chunk.empty()) {
      const void* found = std::memchr(chunk.data(), '\n', chunk.size());
      size_t take = found ? static_cast<size_t>(static_cast<const char*>(found) - chunk.data()) : chunk.size();
      if (!overlong) {
        line.append(chunk.substr(0, take));
        // One byte over the limit is kept for a carriage return before the line feed.
        if (line.size() > max_line + 1) {
          overlong = true;
          std::string().swap(line);
        }
      }
      if (found == nullptr) break;
      chunk.remove_prefix(take + 1);
      if (auto done = finish_line(); !done) return done;
    }
  }
  if (!line.empty() || overlong) return finish_line();
  return {};
}

core::Result<void> mcp_serve(const std::filesystem::path& root) {
  McpServer server(root, run_engine_op);
  return mcp_serve(server, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace gw::serve
