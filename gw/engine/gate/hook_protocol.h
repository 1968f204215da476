// The hook protocol: what an agent tool hands a hook and what the hook answers.
// One JSON event on standard input, one compact JSON answer on standard
// output. Also how a hook finds the project it belongs to.
#pragma once

#include <cstddef>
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

/// The most of standard input a hook reads as its event; a longer one is
/// not read at all.
inline constexpr size_t kMaxHookEventBytes = size_t{64} << 20;

/// The event of `text`, read leniently: bytes that are not UTF-8 and `\u`
/// escapes of lone surrogates (what JSON.stringify writes for a broken
/// JavaScript string) read as U+FFFD. None when the text still is not one
/// JSON value, white space around it aside, or nests deeper than 256 levels.
/// A JSON value that is not an object reads as an object without members; a
/// member named twice counts as its last value.
std::optional<HookInput> parse_hook_input(std::string_view text);

/// `text` with every invalid UTF-8 sequence and every escaped lone surrogate
/// replaced by U+FFFD (the escape by the escape `\ufffd`); the text itself
/// when it holds neither.
std::string lenient_json_text(std::string_view text);

/// `text` with every string (member names too) holding more than
/// `text_bytes` bytes of text cut to its shortest whole prefix that still
/// does: what the gate reads of a write it cannot judge, known to be too large
/// without the rest being read. Each character and escape counts as one byte,
/// never more than it stands for. None when no string is cut, or when a part
/// that would be cut away is not valid in a JSON string (the whole text is
/// then read and found broken). `text` is valid UTF-8 without an escaped lone
/// surrogate, as parse_hook_input hands it on.
std::optional<std::string> cut_long_strings(std::string_view text, size_t text_bytes);

/// "{}" without a refusal, else the refusal before a tool call with the text
/// as its reason.
std::string hook_answer(const std::optional<std::string>& refusal);

/// The answer that adds `text` to the agent's context at `event`.
std::string hook_context_answer(std::string_view text, std::string_view event);

/// The tools whose calls write one file and are judged before they run.
bool is_write_tool(std::string_view tool);

/// The file a write tool's call names: notebook_path for a NotebookEdit
/// (file_path when it has none), file_path for the others; none when it is
/// not a string.
std::optional<std::string> written_file(std::string_view tool, const nlohmann::json& tool_input);

/// The text the call would write: new_string of an Edit, content of a Write,
/// the new_string of every edit of a MultiEdit joined by "\n", each only when
/// a string; none for every other tool.
std::optional<std::string> written_text(std::string_view tool, const nlohmann::json& tool_input);

/// written_text moved out of `tool_input` instead of copied: the member it
/// came from is left empty.
std::optional<std::string> take_written_text(std::string_view tool, nlohmann::json& tool_input);

/// The nearest folder at or above `start` holding `.gantrywell/spec.toml` as a
/// regular file, formed by dropping trailing components of `start` without
/// touching the file system (a relative start climbs as far as the empty
/// path, the process's working folder).
std::optional<std::filesystem::path> find_spec_from_cwd(const std::filesystem::path& start);

/// The project the write gate guards for `start`, looked up as
/// find_spec_from_cwd does, where a folder whose `.gantrywell` holds the
/// approval lock `spec.lock` or the revision folder `spec` is a root as well:
/// deleting or breaking spec.toml does not hide an approved project. A folder
/// that lies inside a `.gantrywell` is never a root.
std::optional<std::filesystem::path> find_gate_root(const std::filesystem::path& start);

/// Whether one of the components of `path` is exactly `name`.
bool has_component(const std::filesystem::path& path, std::string_view name);

/// True when a hook vendor or agent name means Claude Code: trimmed of white
/// space and compared without letter case with "claude" and "claude-code".
bool is_claude_vendor(std::string_view name);

}  // namespace gw::engine
