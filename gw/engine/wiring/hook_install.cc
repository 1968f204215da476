// Installing the git pre-commit hook and the agent tool's hook entries, with shell quoting.
#include "gw/engine/wiring/hook_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "gw/core/fd.h"
#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/lines.h"
#include "gw/engine/gate/git_hooks.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace {

using nlohmann::json;

constexpr mode_t kHookMode = 0755;
/// A pre-commit hook larger than this is nobody's short script; it is kept
/// as another tool's without being read whole.
constexpr size_t kMaxHookBytes = 1u << 20;

// A character of the matcher form that lists tool names.
bool name_list_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|';
}

bool plain_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == '_' || c == '-';
}

// Shown as a reading error, not as a fault of the spec of record, which
// this file is not.
core::CoreError unreadable_settings() {
  return core::CoreError::parse(std::string(i18n::lookup_message("gate.install-unreadable")));
}

std::string commit_hook_text(std::string_view program, bool runs_kept) {
  std::string text = "#!/bin/sh\n";
  text += "# " + std::string(i18n::lookup_message("cli.hook-note1")) + "\n";
  text += "# " + std::string(i18n::lookup_message("cli.hook-note2")) + "\n";
  if (runs_kept) {
    text += "# " + std::string(i18n::lookup_message("cli.hook-kept")) + "\n";
    text += "kept=\"$(dirname \"$0\")/" + std::string(kKeptHookName) + "\"\n";
    text += "if [ -x \"$kept\" ]; then \"$kept\" \"$@\" || exit $?; fi\n";
  }
  text += commit_check_line(program, true) + "\n";
  return text;
}

// The entries of a PreToolUse array that run the write gate.
template <typename Json>
std::vector<Json*> gate_entries_in(Json& entries) {
  std::vector<Json*> out;
  if (!entries.is_array()) return out;
  for (Json& entry : entries) {
    if (entry.is_object() && holds_row(entry, kHookRows[0])) out.push_back(&entry);
  }
  return out;
}

bool name_taken(const core::Fd& dir, std::string_view name) {
  struct stat st{};
  return ::fstatat(dir.fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

std::optional<std::vector<std::string_view>> write_tools_left_out(const json& entry) {
  std::vector<std::string_view> left_out;
  auto it = entry.is_object() ? entry.find("matcher") : entry.end();
  if (it == entry.end() || !it->is_string()) return left_out;
  const std::string& matcher = it->get_ref<const std::string&>();
  if (matcher.empty() || matcher == "*") return left_out;
  if (std::all_of(matcher.begin(), matcher.end(), [](char c) { return name_list_char(c); })) {
    std::vector<std::string_view> names;
    for (std::string_view rest = matcher;;) {
      const size_t bar = rest.find('|');
      names.push_back(rest.substr(0, bar));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    for (std::string_view tool : kWriteTools) {
      if (std::find(names.begin(), names.end(), tool) == names.end()) left_out.push_back(tool);
    }
    return left_out;
  }
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 pattern(matcher, options);
  if (!pattern.ok()) return std::nullopt;
  for (std::string_view tool : kWriteTools) {
    if (!RE2::FullMatch(tool, pattern)) left_out.push_back(tool);
  }
  return left_out;
}

bool holds_row(const json& value, const HookRow& row) {
  return core::json_compact(value).find(row.command) != std::string::npos;
}

std::vector<const json*> gate_entries(const json& settings) {
  auto hooks = settings.is_object() ? settings.find("hooks") : settings.end();
  if (hooks == settings.end() || !hooks->is_object()) return {};
  auto pre = hooks->find(std::string(kHookRows[0].event));
  if (pre == hooks->end()) return {};
  return gate_entries_in(*pre);
}

GateCoverage gate_coverage(std::span<const json* const> entries) {
  GateCoverage out;
  std::vector<bool> seen(kWriteTools.size(), false);
  for (const json* entry : entries) {
    auto left_out = write_tools_left_out(*entry);
    if (!left_out) {
      out.invalid.push_back(entry->at("matcher").get<std::string>());
      continue;
    }
    for (size_t i = 0; i < kWriteTools.size(); ++i) {
      seen[i] = seen[i] || std::find(left_out->begin(), left_out->end(), kWriteTools[i]) == left_out->end();
    }
  }
  for (size_t i = 0; i < kWriteTools.size(); ++i) {
    if (!seen[i]) out.left_out.push_back(kWriteTools[i]);
  }
  return out;
}

std::string shell_word(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text) plain = plain && plain_word_char(c);
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

std::optional<std::string> shell_unword(std::string_view word) {
  if (word.empty() || word.front() != '\'') return std::string(word);
  std::string out;
  size_t i = 0;
  while (i < word.size()) {
    if (word[i] == '\'') {
      size_t close = word.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out.append(word.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (word.substr(i, 2) == "\\'") {
      out += '\'';
      i += 2;
    } else {
      return std::nullopt;  // more than one word, or a form shell_word never writes
    }
  }
  return out;
}

std::string hook_command(std::string_view program, const HookRow& row) {
  return shell_word(program) + " " + std::string(row.command);
}

core::Result<std::optional<std::filesystem::path>> install_git_hook(const std::filesystem::path& root) {
  std::filesystem::path hooks = root / ".git" / "hooks";
  struct stat st{};
  if (::stat(hooks.c_str(), &st) != 0) return std::optional<std::filesystem::path>{};
  auto dir = core::open_folder_below(root, ".git/hooks", false);
  if (!dir) return std::unexpected(std::move(dir.error()));
  std::filesystem::path hook = hooks / "pre-commit";

  // What is there now: nothing, ours, or another tool's hook to keep.
  bool foreign = false;
  std::optional<std::string> current;
  if (name_taken(*dir, "pre-commit")) {
    core::Fd f{::openat(dir->fd, "pre-commit", O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    if (f.fd >= 0) {
      auto text = core::read_regular_fd(f.fd, kMaxHookBytes);
      if (text) current = std::move(*text);
    }
    foreign = !current || !is_own_commit_hook(*current);
  }
  if (foreign) {
    std::filesystem::path kept = hooks / kKeptHookName;
    if (name_taken(*dir, kKeptHookName)) return std::unexpected(core::CoreError::io(EEXIST).at_file(kept));
    if (::renameat(dir->fd, "pre-commit", dir->fd, std::string(kKeptHookName).c_str()) != 0) {
      return std::unexpected(core::CoreError::io(errno).at_file(hook));
    }
    current.reset();
  }

  std::string text = commit_hook_text(program_path_text(), name_taken(*dir, kKeptHookName));
  if (current == text && ::fstatat(dir->fd, "pre-commit", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (st.st_mode & 07777) == kHookMode) {
    return std::optional<std::filesystem::path>(hook);
  }
  auto written = core::write_file_atomic_at(*dir, hook, text, kHookMode);
  if (!written) return std::unexpected(std::move(written.error()));
  return std::optional<std::filesystem::path>(hook);
}

core::Result<AgentHooksInstalled> install_agent_hooks(const std::filesystem::path& root, std::string_view program,
                                                      bool user) {
  std::filesystem::path base = root;
  if (user) {
    auto home = home_folder();
    if (!home) return std::unexpected(core::CoreError::io_message(std::string(i18n::lookup_message("gate.no-home"))));
    base = *home;
  }
  const std::filesystem::path rel = std::filesystem::path(".claude") / "settings.json";
  AgentHooksInstalled out;
  out.settings = base / rel;

  ToolFile file = read_tool_file(out.settings, /*regular_only=*/true);
  if (file.state == ToolFile::State::ReadFailed) return std::unexpected(std::move(file.error));
  if (file.state == ToolFile::State::NotJson) return std::unexpected(unreadable_settings());
  json& settings = file.value;
  if (!settings.contains("hooks")) settings["hooks"] = json::object();
  json& hooks = settings["hooks"];
  if (!hooks.is_object()) return std::unexpected(unreadable_settings());

  for (const HookRow& row : kHookRows) {
    std::string event(row.event);
    if (!hooks.contains(event)) hooks[event] = json::array();
    json& entries = hooks[event];
    if (!entries.is_array()) return std::unexpected(unreadable_settings());
    // An entry that starts the program from an older place still counts.
    if (holds_row(entries, row)) {
      if (&row != &kHookRows[0]) continue;
      // The gate's own entry: an earlier install's matcher let MultiEdit
      // pass, a hand-edited one may leave out other write tools or no longer
      // be a pattern at all.
      for (json* entry : gate_entries_in(entries)) {
        auto left_out = write_tools_left_out(*entry);
        if (!left_out) {
          (*entry)["matcher"] = row.matcher;
          out.changed = true;
          continue;
        }
        if (left_out->empty()) continue;
        // A name or an alternative added after '|' keeps every form what it was.
        std::string matcher = (*entry)["matcher"].get<std::string>();
        for (std::string_view tool : *left_out) matcher.append("|").append(tool);
        (*entry)["matcher"] = matcher;
        out.changed = true;
      }
      continue;
    }
    json command = json::object();
    command["command"] = hook_command(program, row);
    command["type"] = "command";
    json entry = json::object();
    entry["hooks"] = json::array({std::move(command)});
    if (!row.matcher.empty()) entry["matcher"] = row.matcher;
    entries.push_back(std::move(entry));
    out.changed = true;
  }
  if (!out.changed) return out;

  std::string text = tool_file_text(settings);
  auto written = user ? write_user_tool_file(out.settings, text) : write_project_tool_file(base, rel, text);
  if (!written) return std::unexpected(std::move(written.error()));
  return out;
}

}  // namespace gw::engine
