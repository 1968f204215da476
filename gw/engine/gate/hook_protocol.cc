// Hook events read leniently and within bounds, hook answers written, and a hook's project found.
#include "gw/engine/gate/hook_protocol.h"

#include <sys/stat.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/core/project_json.h"
#include "gw/core/white_space.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/gate/backflow.h"

namespace gw::engine {

namespace {

bool names_regular_file(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name is there at all, whatever it is (a dangling link too).
bool names_anything(const std::filesystem::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

bool names_folder(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the shortest whole prefix of a string's JSON, from `from` up to its
// closing quote at `end`, holds more than `text_bytes` bytes of text; `end`
// when the whole string holds no more. Each character and each escape counts
// as one byte, which is never more than it stands for. The JSON is valid
// UTF-8 here, with no lone surrogate escape.
size_t prefix_end(std::string_view json, size_t from, size_t end, size_t text_bytes) {
  size_t at = from;
  for (size_t count = 0; at < end && count <= text_bytes; ++count) {
    auto c = static_cast<unsigned char>(json[at]);
    if (c == '\\') {
      const int unit = json[at + 1] == 'u' ? core::hex_quad(json, at + 2) : -1;
      bool pair = unit >= 0xD800 && unit <= 0xDBFF;
      at += json[at + 1] != 'u' ? 2 : pair ? 12 : 6;
    } else {
      at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
  }
  return std::min(at, end);
}

// True when `part`, a piece of a string's JSON that starts on a whole
// character, holds no control character and only escapes JSON allows.
bool valid_string_part(std::string_view part) {
  for (size_t at = 0; at < part.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(part[at]);
    if (c < 0x20) return false;
    if (c != '\\') continue;
    if (++at == part.size()) return false;
    char e = part[at];
    if (e == 'u') {
      if (core::hex_quad(part, at + 1) < 0) return false;
      at += 4;
    } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The text a write tool's call would write, copied out of a const
// tool_input and moved out of another.
template <typename Json>
std::optional<std::string> call_text(std::string_view tool, Json& tool_input) {
  if (!tool_input.is_object()) return std::nullopt;
  if (tool == "MultiEdit") {
    auto edits = tool_input.find("edits");
    if (edits == tool_input.end() || !edits->is_array()) return std::nullopt;
    std::string text;
    bool first = true;
    for (const nlohmann::json& edit : *edits) {
      auto it = edit.is_object() ? edit.find("new_string") : edit.end();
      if (it == edit.end() || !it->is_string()) continue;
      if (!first) text += '\n';
      text += it->template get_ref<const std::string&>();
      first = false;
    }
    return text;
  }
  const char* member = tool == "Edit" ? "new_string" : tool == "Write" ? "content" : nullptr;
  if (!member) return std::nullopt;
  auto it = tool_input.find(member);
  if (it == tool_input.end() || !it->is_string()) return std::nullopt;
  if constexpr (std::is_const_v<Json>) {
    return it->template get_ref<const std::string&>();
  } else {
    return std::move(it->template get_ref<std::string&>());
  }
}

template <typename Marker>
std::optional<std::filesystem::path> find_root(const std::filesystem::path& start, Marker marks_root) {
  std::filesystem::path candidate = start;
  while (true) {
    if (marks_root(candidate / ".gantrywell")) return candidate;
    if (candidate.empty()) return std::nullopt;
    std::filesystem::path parent = candidate.parent_path();
    if (parent == candidate) return std::nullopt;  // the root folder
    candidate = std::move(parent);
  }
}

}  // namespace

std::optional<std::string> cut_long_strings(std::string_view text, size_t text_bytes) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at + 1)) {
    size_t start = at + 1, end = start;
    while (true) {
      end = text.find_first_of("\"\\", end);
      if (end == std::string_view::npos) return std::nullopt;  // unterminated: the parser says so
      if (text[end] == '"') break;
      end += 2;
    }
    // A string holds no more bytes of text than of JSON.
    size_t cut = end - start > text_bytes ? prefix_end(text, start, end, text_bytes) : end;
    if (cut < end) {
      if (!valid_string_part(text.substr(cut, end - cut))) return std::nullopt;
      out.append(text.substr(copied, cut - copied));
      copied = end;
    }
    at = end;
  }
  if (copied == 0) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

std::string lenient_json_text(std::string_view text) {
  std::string out = core::is_utf8(text) ? std::string(text) : core::utf8_lossy(text);
  if (std::optional<std::string> mended = core::mend_lone_surrogates(out)) out = std::move(*mended);
  return out;
}

std::optional<HookInput> parse_hook_input(std::string_view text) {
  // Most events need no mending and are parsed where they lie.
  std::string mended;
  if (!core::is_utf8(text) || !core::lone_surrogate_escapes(text).empty()) {
    mended = lenient_json_text(text);
    text = mended;
  }
  // A Write's content may be tens of megabytes: only as much of it is read
  // as can be judged. Nesting is bounded before the parser sees a byte.
  std::optional<std::string> shortened;
  if (text.size() > kMaxJudgedTextBytes && (shortened = cut_long_strings(text, kMaxJudgedTextBytes))) {
    text = *shortened;
    mended.clear();
    mended.shrink_to_fit();
  }
  if (core::json_too_deep(text)) return std::nullopt;
  nlohmann::json event = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded()) return std::nullopt;
  HookInput input;
  if (!event.is_object()) return input;
  // A member named twice counts as its last value, as the parser keeps it.
  auto take_string = [&event](const char* name) -> std::optional<std::string> {
    auto it = event.find(name);
    if (it == event.end() || !it->is_string()) return std::nullopt;
    return std::move(it->get_ref<std::string&>());
  };
  input.tool_name = take_string("tool_name").value_or("");
  input.session_id = take_string("session_id").value_or("");
  input.post_tool_use = take_string("hook_event_name") == "PostToolUse";
  input.cwd = take_string("cwd");
  if (auto it = event.find("tool_input"); it != event.end() && it->is_object()) input.tool_input = std::move(*it);
  return input;
}

std::string hook_answer(const std::optional<std::string>& refusal) {
  if (!refusal) return "{}";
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

bool is_write_tool(std::string_view tool) {
  return tool == "Write" || tool == "Edit" || tool == "MultiEdit" || tool == "NotebookEdit";
}

std::optional<std::string> written_file(std::string_view tool, const nlohmann::json& tool_input) {
  if (!tool_input.is_object()) return std::nullopt;
  auto it = tool == "NotebookEdit" ? tool_input.find("notebook_path") : tool_input.end();
  if (it == tool_input.end()) it = tool_input.find("file_path");
  if (it == tool_input.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> written_text(std::string_view tool, const nlohmann::json& tool_input) {
  return call_text(tool, tool_input);
}

std::optional<std::string> take_written_text(std::string_view tool, nlohmann::json& tool_input) {
  return call_text(tool, tool_input);
}

std::optional<std::filesystem::path> find_spec_from_cwd(const std::filesystem::path& start) {
  return find_root(start, [](const std::filesystem::path& data) { return names_regular_file(data / "spec.toml"); });
}

std::optional<std::filesystem::path> find_gate_root(const std::filesystem::path& start) {
  return find_root(start, [](const std::filesystem::path& data) {
    // Everything below a data folder is bookkeeping, never a project of its
    // own: a planted `.gantrywell` there must not pick the rules.
    if (has_component(data.parent_path(), kDataFolderName)) return false;
    return names_regular_file(data / "spec.toml") || names_anything(data / "spec.lock") || names_folder(data / "spec");
  });
}

bool has_component(const std::filesystem::path& path, std::string_view name) {
  return std::any_of(path.begin(), path.end(),
                     [name](const std::filesystem::path& part) { return part.native() == name; });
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
