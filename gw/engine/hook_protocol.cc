/*
 * Reads a hook event into a HookInput, builds the JSON answers and finds the project folder by
 * climbing a path. Parsing is lenient: a member of the wrong type counts as absent, and only text
 * that is not JSON gives no input. The functions share no state, and only the spec lookup touches
 * the file system.
 */
#include "gw/engine/hook_protocol.h"

#include <sys/stat.h>

#include "gw/core/json.h"
#include "gw/core/white_space.h"

namespace gw::engine {

namespace {

// The type check has to come first, because get throws on a value that is not a string.
std::string string_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// stat follows links, so a link to a regular file counts, while a dangling one fails.
bool names_regular_file(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<HookInput> parse_hook_input(std::string_view text) {
  // With exceptions off, bad text yields a discarded value, which must be caught before any other
  // use.
  nlohmann::json event = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded()) return std::nullopt;
  HookInput input;
  if (!event.is_object()) return input;
  input.tool_name = string_member(event, "tool_name");
  input.session_id = string_member(event, "session_id");
  input.post_tool_use = string_member(event, "hook_event_name") == "PostToolUse";
  if (auto it = event.find("tool_input"); it != event.end() && it->is_object()) input.tool_input = std::move(*it);
  if (auto it = event.find("cwd"); it != event.end() && it->is_string()) input.cwd = it->get<std::string>();
  return input;
}

std::string hook_answer(const std::optional<std::string>& refusal) {
  if (!refusal) return "{}";
  // nlohmann::json keeps object keys sorted, so the output order does not depend on the order
  // written here.
  nlohmann::json answer;
  answer["hookSpecificOutput"] = {{"hookEventName", "PreToolUse"},
                                  {"permissionDecision", "deny"},
                                  {"permissionDecisionReason", *refusal}};
  return core::json_compact(answer);
}

std::string hook_context_answer(std::string_view text, std::string_view event) {
  nlohmann::json answer;
  answer["hookSpecificOutput"] = {{"additionalContext", text}, {"hookEventName", event}};
  return core::json_compact(answer);
}

std::optional<std::string> written_text(std::string_view tool, const nlohmann::json& tool_input) {
  if (!tool_input.is_object()) return std::nullopt;
  const char* member = tool == "Edit" ? "new_string" : tool == "Write" ? "content" : nullptr;
  if (!member) return std::nullopt;
  auto it = tool_input.find(member);
  if (it == tool_input.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::filesystem::path> find_spec_from_cwd(const std::filesystem::path& start) {
  std::filesystem::path candidate = start;
  while (true) {
    if (names_regular_file(candidate / ".gantrywell" / "spec.toml")) return candidate;
    // A relative start such as `a/b.ts` climbs to `a` and then to the empty path, which is tried
    // above before giving up.
    if (candidate.empty()) return std::nullopt;
    std::filesystem::path parent = candidate.parent_path();
    // The root is its own parent; without this check the loop would never end.
    if (parent == candidate) return std::nullopt;  // the root folder
    candidate = std::move(parent);
  }
}

bool is_claude_vendor(std::string_view name) {
  // Lower-casing beyond ASCII cannot turn any other character into a letter
  // of these two names, so ASCII lower-casing decides the same.
  std::string lower(core::trim_white_space(name));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "claude" || lower == "claude-code";
}

}  // namespace gw::engine
