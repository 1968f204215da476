// What an agent tool hands a hook and what the hook answers: one JSON event on
// standard input, one compact JSON answer on standard output. Also how a hook
// finds the project it belongs to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gw::engine {

/// The members of a hook event that the hooks read; every other member is
/// ignored. A member that is missing or of another form reads as empty.
struct HookInput {
  std::string tool_name;
  std::string session_id;
  bool post_tool_use = false;                 // hook_event_name is exactly "PostToolUse"
  std::optional<nlohmann::json> tool_input;   // only when an object
  std::optional<std::string> cwd;             // only when a string
};

/// The event of `text`; none when the text is not JSON at all. A JSON value
/// that is not an object reads as an object without members.
std::optional<HookInput> parse_hook_input(std::string_view text);

/// "{}" without a refusal, else the refusal before a tool call with the text
/// as its reason.
std::string hook_answer(const std::optional<std::string>& refusal);

/// The answer that adds `text` to the agent's context at `event`.
std::string hook_context_answer(std::string_view text, std::string_view event);

/// The text the call would write: new_string of an Edit, content of a Write,
/// each only when a string; none for every other tool.
std::optional<std::string> written_text(std::string_view tool, const nlohmann::json& tool_input);

/// The nearest folder at or above `start` holding `.gantrywell/spec.toml` as a
/// regular file, formed by dropping trailing components of `start` without
/// touching the file system (a relative start climbs as far as the empty
/// path, the process's working folder).
std::optional<std::filesystem::path> find_spec_from_cwd(const std::filesystem::path& start);

/// True when a hook vendor or agent name means Claude Code: trimmed of white
/// space and compared without letter case with "claude" and "claude-code".
bool is_claude_vendor(std::string_view name);

}  // namespace gw::engine
