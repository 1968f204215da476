// From one MCP tool call, its name and its arguments, to the engine operation
// it stands for. Pure: nothing runs and no file is touched. The `path`
// argument, which picks the project, is the server's business and never
// reaches the operation.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/engine/ops/op.h"

namespace gw::serve {

/// The operation, or the text sent back as a tool result with isError: an
/// absent required argument (mcp.arg-required), a design that does not read
/// (mcp.bad-design), a name of no tool (mcp.unknown-tool). Arguments that are
/// not an object count as all absent; members no tool names are ignored.
std::expected<engine::Op, std::string> tool_call_to_op(std::string_view name, const nlohmann::json& arguments);

/// The text reading of one member: a JSON string, copied unchanged; none for
/// anything else, or when `arguments` is no object.
std::optional<std::string> json_member(const nlohmann::json& arguments, std::string_view key);

/// The string elements of an array, in order; other elements skipped.
std::vector<std::string> json_string_list(const nlohmann::json& elements);

}  // namespace gw::serve
