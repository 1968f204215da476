// Guarding what starts the gate: git's own files and the hook rows of the agent settings.
#include "gw/engine/gate/hook_guard.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/project_json.h"
#include "gw/engine/gate/backflow.h"
#include "gw/engine/gate/decision_gate.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kGitFolderName = ".git";
constexpr std::string_view kSettingsFolder = ".claude";
constexpr std::array<std::string_view, 2> kSettingsFiles = {"settings.json", "settings.local.json"};
// The subcommands an agent tool starts with `--hook`.
constexpr std::array<std::string_view, 3> kHookSubcommands = {"gate", "brief", "pulse"};

// The words of a command as a shell splits it at blanks, tabs and line ends.
std::vector<std::string_view> words(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n";
  std::vector<std::string_view> out;
  for (size_t at = text.find_first_not_of(kBlanks); at != std::string_view::npos;
       at = text.find_first_not_of(kBlanks, at)) {
    size_t end = std::min(text.find_first_of(kBlanks, at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// The settings object of a text; none for text that is no JSON object.
std::optional<json> settings_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = core::parse_project_json(*text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

bool entry_runs_own_hook(const json& entry) {
  auto hooks = entry.is_object() ? entry.find("hooks") : entry.end();
  if (hooks == entry.end() || !hooks->is_array()) return false;
  for (const json& hook : *hooks) {
    auto command = hook.is_object() ? hook.find("command") : hook.end();
    if (command != hook.end() && command->is_string() && runs_own_hook(command->get_ref<const std::string&>())) {
      return true;
    }
  }
  return false;
}

// The list of `event` under the settings' hooks; null when there is none.
const json* event_list(const json& settings, const std::string& event) {
  auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return nullptr;
  auto list = hooks->find(event);
  return list != hooks->end() && list->is_array() ? &*list : nullptr;
}

// Whether every entry of `before` that runs this program is in `after`'s
// list of its event, unchanged. Entries may move within the list.
bool keeps_own_entries(const json& before, const std::optional<json>& after) {
  auto hooks = before.find("hooks");
  if (hooks == before.end() || !hooks->is_object()) return true;
  for (const auto& [event, list] : hooks->items()) {
    if (!list.is_array()) continue;
    const json* later = after ? event_list(*after, event) : nullptr;
    for (const json& entry : list) {
      if (!entry_runs_own_hook(entry)) continue;
      if (later == nullptr || std::find(later->begin(), later->end(), entry) == later->end()) return false;
    }
  }
  return true;
}

// Whether the settings turn every hook off. Only `false` leaves them on: a
// value of another kind may still be read as a yes.
bool hooks_off(const std::optional<json>& settings) {
  if (!settings) return false;
  auto it = settings->find("disableAllHooks");
  return it != settings->end() && !it->is_null() && *it != false;
}

// What a call would leave in a settings file.
struct SettingsAfter {
  std::optional<std::string> text;  // none: it cannot be formed
  bool writes = true;               // false: the call fails in the tool and writes nothing
  bool too_large = false;
};

SettingsAfter settings_after(std::string_view tool, const nlohmann::json& tool_input,
                             const std::optional<std::string>& current) {
  SettingsAfter out;
  if (tool == "Write") {
    out.text = written_text(tool, tool_input);
    out.writes = out.text.has_value();
    out.too_large = out.text && out.text->size() > kMaxJudgedTextBytes;
  } else if (tool == "Edit" || tool == "MultiEdit") {
    auto edits = tool_edits(tool, tool_input);
    out.writes = edits.has_value();  // an edit without its two strings fails in the tool
    if (!edits) return out;
    // An edit that does not apply is refused with the rest when it touches
    // the rows: the tool fails it anyway, and it is never let through on the
    // strength of a text the gate could not form as the tool would.
    auto formed = edited_text(current, *edits);
    if (formed) out.text = std::move(*formed);
    else out.too_large = formed.error() == EditFailure::TooLarge;
  }
  // A NotebookEdit of a settings file: what it leaves is not told.
  return out;
}

}  // namespace

bool runs_own_hook(std::string_view command) {
  std::vector<std::string_view> all = words(command);
  for (size_t i = 1; i + 1 < all.size(); ++i) {
    bool subcommand = std::find(kHookSubcommands.begin(), kHookSubcommands.end(), all[i]) != kHookSubcommands.end();
    if (subcommand && all[i + 1] == "--hook") return true;
  }
  return false;
}

std::optional<std::string> hook_settings_refusal(std::string_view path, const std::optional<std::string>& current,
                                                 const std::optional<std::string>& after) {
  std::optional<json> before = settings_value(current), later = settings_value(after);
  bool removes = before && !keeps_own_entries(*before, later);
  if (!removes && !(hooks_off(later) && !hooks_off(before))) return std::nullopt;
  return i18n::message("gate.hook-settings", {{"path", std::string(path)}});
}

bool is_agent_settings(const fs::path& root, const fs::path& target, const fs::path& place,
                       const std::optional<std::string>& rel) {
  std::string named = core::path_to_slash_string(target.lexically_normal());
  for (std::string_view name : kSettingsFiles) {
    std::string tail = std::string(kSettingsFolder) + "/" + std::string(name);
    auto ends_in = [&tail](std::string_view path) { return path == tail || path.ends_with("/" + tail); };
    // By name only within the project: the user's own settings lie outside it.
    if (rel && (ends_in(named) || ends_in(*rel))) return true;
    if (resolved_path(root / kSettingsFolder / name) == place) return true;
  }
  return false;
}

std::optional<std::string> hook_guard_refusal(const fs::path& root, const fs::path& target, const fs::path& place,
                                              const std::optional<std::string>& rel, std::string_view path,
                                              std::string_view tool, const nlohmann::json& tool_input) {
  if (has_component(place, kGitFolderName)) return i18n::message("gate.git-own", {{"path", std::string(path)}});
  if (!is_agent_settings(root, target, place, rel)) return std::nullopt;
  std::optional<std::string> current;
  auto read = core::read_regular_file(place, false, kMaxJudgedTextBytes);
  if (read) current = std::move(*read);
  else if (read.error().os_code == EFBIG) return too_large_refusal(path);
  SettingsAfter after = settings_after(tool, tool_input, current);
  if (after.too_large) return too_large_refusal(path);
  if (!after.writes) return std::nullopt;
  return hook_settings_refusal(path, current, after.text);
}

}  // namespace gw::engine
