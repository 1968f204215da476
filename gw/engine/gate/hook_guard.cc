// Guarding what starts the gate: git's own files and the hook rows of the agent settings.
#include "gw/engine/gate/hook_guard.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "gw/core/paths.h"
#include "gw/core/project_json.h"
#include "gw/engine/gate/backflow.h"
#include "gw/engine/gate/git_hooks.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kGitFolderName = ".git";
constexpr std::string_view kSettingsFolder = ".claude";
constexpr std::string_view kPreCommit = "pre-commit";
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

// Whether the parser here refuses `text` for a number past the range of a
// double, which JavaScript reads as Infinity.
bool number_out_of_range(std::string_view text) {
  try {
    (void)json::parse(text);
  } catch (const json::out_of_range&) {
    return true;
  } catch (const json::exception&) {
  }
  return false;
}

// A settings text as the agent tool reads it, with JavaScript's JSON.parse.
struct Settings {
  std::optional<json> value;  // the settings object; none when the tool reads none either
  bool untold = false;        // JSON to the tool that the parser here cannot read
};

Settings read_settings(std::string_view text) {
  // The tool rejects a leading byte order mark, which the parser here passes
  // over: such a text holds nothing the tool would run.
  if (text.starts_with("\xEF\xBB\xBF")) return {};
  // It reads an escaped half of a surrogate pair alone, which the parser here refuses.
  std::optional<std::string> mended = core::mend_lone_surrogates(text);
  if (mended) text = *mended;
  auto value = core::parse_project_json(text);
  if (!value) {
    return {std::nullopt, value.error() == core::JsonRefusal::TooDeep ||
                              (value.error() == core::JsonRefusal::Malformed && number_out_of_range(text))};
  }
  if (!value->is_object()) return {};
  return {std::move(*value), false};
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

// Whether `after` holds an entry that the same event's list of `before` does
// not hold, unchanged: a row added, or one changed, whatever its command.
bool adds_entries(const std::optional<json>& before, const std::optional<json>& after) {
  if (!after) return false;
  auto hooks = after->find("hooks");
  if (hooks == after->end() || !hooks->is_object()) return false;
  for (const auto& [event, list] : hooks->items()) {
    if (!list.is_array()) continue;
    const json* now = before ? event_list(*before, event) : nullptr;
    for (const json& entry : list) {
      if (now == nullptr || std::find(now->begin(), now->end(), entry) == now->end()) return true;
    }
  }
  return false;
}

// Whether the settings turn every hook off. Only `false` leaves them on: a
// value of another kind may still be read as a yes.
bool hooks_off(const std::optional<json>& settings) {
  if (!settings) return false;
  auto it = settings->find("disableAllHooks");
  return it != settings->end() && !it->is_null() && *it != false;
}

// Whether a write landing at `place` could concern how git starts the commit
// check: it writes a file named pre-commit, or one beside such a file (a
// hooks folder, or a folder whose script a hooks folder runs). Only then is
// the repository opened: the gate runs before every write.
bool near_commit_hook(const fs::path& place) {
  if (place.filename() == kPreCommit) return true;
  struct stat st{};
  return ::lstat((place.parent_path() / kPreCommit).c_str(), &st) == 0;
}

// The refusal of a write into the hooks folder git runs, or of one that
// would take the commit check out of the pre-commit script that runs it.
std::optional<std::string> commit_hook_refusal(const fs::path& root, const fs::path& place, std::string_view path,
                                               WriteText& text) {
  if (!near_commit_hook(place)) return std::nullopt;
  std::optional<HooksFolder> hooks = hooks_folder(root);
  if (!hooks || hooks->in_git_folder) return std::nullopt;  // git's own files, guarded as such
  std::string refusal = i18n::message("gate.commit-hook", {{"path", std::string(path)}});
  // A generated folder (husky's `_`): nothing in it is the repository's own.
  if (relative_slash_path(hooks->folder, place) && hooks_folder_tracked(root, *hooks) != true) return refusal;
  CommitScript script = commit_script(*hooks);
  if (!script.text || resolved_path(script.path) != place) return std::nullopt;
  std::vector<std::string> lines = commit_check_lines(*script.text);
  if (lines.empty()) return std::nullopt;
  const auto& after = text.after();
  if (!after) return after.error() == Unformed::NoContent ? std::nullopt : std::optional(refusal);
  std::vector<std::string> kept = commit_check_lines(*after);
  for (const std::string& line : lines) {
    if (std::find(kept.begin(), kept.end(), line) == kept.end()) return refusal;
  }
  return std::nullopt;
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
  std::optional<json> before = current ? read_settings(*current).value : std::nullopt;
  // A text the gate cannot form, or cannot read as the tool reads it, may hold any row.
  Settings later = after ? read_settings(*after) : Settings{std::nullopt, true};
  bool removes = before && !keeps_own_entries(*before, later.value);
  bool adds = later.untold || adds_entries(before, later.value);
  if (!removes && !adds && !(hooks_off(later.value) && !hooks_off(before))) return std::nullopt;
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
                                              WriteText& text) {
  if (has_component(place, kGitFolderName)) return i18n::message("gate.git-own", {{"path", std::string(path)}});
  if (auto refusal = commit_hook_refusal(root, place, path, text)) return refusal;
  if (!is_agent_settings(root, target, place, rel)) return std::nullopt;
  const FileNow& now = text.now();
  if (now.too_large) return too_large_refusal(path);
  const auto& after = text.after();
  if (after) return hook_settings_refusal(path, now.text, *after);
  switch (after.error()) {
    case Unformed::NoContent:
      return std::nullopt;  // the call fails in the tool and writes nothing
    case Unformed::TooLarge:
      return too_large_refusal(path);
    case Unformed::NotApplied:
    case Unformed::NotTold:
      // Never let through on the strength of a text the gate could not form
      // as the tool would: a tool that matches quotes loosely could still
      // apply an edit, and add a row with it.
      return hook_settings_refusal(path, now.text, std::nullopt);
  }
  return std::nullopt;
}

}  // namespace gw::engine
