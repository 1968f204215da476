// The MCP server: JSON-RPC 2.0 over standard input and output, one message
// per line, for AI agent tools that start the program as their MCP server.
// It answers initialize, tools/list, tools/call and ping; each tool call runs
// one engine operation and returns its envelope as text.
//
// Nothing survives from one message to the next but the project root: no
// session, nothing negotiated. Messages are handled one at a time, in order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gw/core/envelope.h"
#include "gw/core/error.h"
#include "gw/engine/ops/op.h"

namespace gw::serve {

/// The longest input line taken, in bytes without its line end (the HTTP
/// body limit too). A longer line is read to its end, dropped and answered
/// as unreadable JSON; the server goes on.
inline constexpr size_t kMaxMcpLineBytes = size_t{32} << 20;

/// Arrays and objects nest at most this deep in a message.
inline constexpr size_t kMaxMcpNesting = 127;

/// The protocol version answered when the client names none.
inline constexpr std::string_view kMcpProtocolVersion = "2025-06-18";

/// Runs an operation for a project root and answers with its envelope; never
/// fails (an error of the operation is a failing envelope).
using OpRunner = std::function<core::Envelope(const std::filesystem::path& root, const engine::Op& op)>;

/// The operation dispatcher of the engine, as an OpRunner.
core::Envelope run_engine_op(const std::filesystem::path& root, const engine::Op& op);

/// {"id": id, "jsonrpc": "2.0", "result": result}.
nlohmann::json rpc_result(const nlohmann::json& id, nlohmann::json result);
/// {"error": {"code": code, "message": message}, "id": id, "jsonrpc": "2.0"}.
nlohmann::json rpc_error(const nlohmann::json& id, int code, std::string_view message);
/// {"content": [{"text": text, "type": "text"}], "isError": is_error}.
nlohmann::json tool_result(std::string text, bool is_error);

/// One message in, at most one reply out.
class McpServer {
 public:
  /// `root` is the project, used as given; `run` runs each tool's operation.
  McpServer(std::filesystem::path root, OpRunner run);

  /// The reply to one input line (its line end removed, valid UTF-8), as
  /// compact JSON without a line end; none for a blank line and for a
  /// message without id. Texts are in the calling thread's language.
  std::optional<std::string> answer_line(std::string_view line) const;

  /// The reply to a line that was longer than kMaxMcpLineBytes.
  static std::string overlong_line_reply();

 private:
  nlohmann::json initialize(const nlohmann::json& params) const;
  nlohmann::json tools_list() const;
  /// The result of a call, or none for a name that is no tool.
  std::optional<nlohmann::json> tools_call(const nlohmann::json& params) const;

  std::filesystem::path root_;
  OpRunner run_;
};

/// Serves `in_fd` and `out_fd` until the input ends (success). A line that is
/// not UTF-8 ("stream did not contain valid UTF-8"), a failed read and a
/// failed write stop it with an input/output error. Lines longer than
/// `max_line` bytes are answered as unreadable JSON.
core::Result<void> mcp_serve(const McpServer& server, int in_fd, int out_fd, size_t max_line = kMaxMcpLineBytes);

/// The server for `root` on standard input and output, with the engine's
/// dispatcher.
core::Result<void> mcp_serve(const std::filesystem::path& root);

}  // namespace gw::serve
