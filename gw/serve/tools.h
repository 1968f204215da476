// The tools an AI agent can call over MCP: one fixed table, listed by the MCP
// server and under the HTTP API's tool listing, and the JSON Schema of each
// tool's arguments.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gw::serve {

/// What an argument's value is, and so its schema.
enum class ArgKind { Text, Integer, TextList, Toml, Flag };

struct ToolArg {
  std::string_view name;  // the member name in the call's arguments
  std::string_view key;   // catalogue key of its description
  ArgKind kind;
  bool required;
};

struct ToolSpec {
  std::string_view name;  // "gantrywell_" and the operation's name
  std::string_view op;    // the operation's tag; also forms mcp.tool.{op}.title and .description
  std::span<const ToolArg> args;
  bool writes;            // the operation writes to the repository
};

/// The 19 tools in listing order. Approving, accepting, the spec revisions and
/// init are deliberately absent: only a person approves a design.
std::span<const ToolSpec> mcp_tool_table();

/// The tool of that exact name (case-sensitive), or none.
const ToolSpec* find_tool(std::string_view name);

/// {"properties": {...}, "required": [...], "type": "object"}: `path` first
/// offered to every tool, then the arguments in table order, each with its
/// description in the calling thread's language at the time of the call.
/// `required` is always present.
nlohmann::json tool_input_schema(std::span<const ToolArg> args);

/// The listing entry of one tool: annotations, description, inputSchema,
/// name and title, texts in the calling thread's language.
nlohmann::json tool_listing(const ToolSpec& tool);

}  // namespace gw::serve
