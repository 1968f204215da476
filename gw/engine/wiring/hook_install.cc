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
#include "gw/core/paths.h"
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

// An ASCII letter, digit or '_'.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A character of the matcher form that lists tool names.
bool name_list_char(char c) { return word_char(c) || c == '|'; }

bool plain_word_char(char c) { return word_char(c) || c == '/' || c == '.' || c == '-'; }

// Shown as a reading error, not as a fault of the spec of record, which
// this file is not.
core::CoreError unreadable_settings() {
  return core::CoreError::parse(std::string(i18n::lookup_message("gate.install-unreadable")));
}

// The hook as written into the folder `shown` (as the work tree names it).
std::string commit_hook_text(std::string_view program, const std::filesystem::path& shown, bool runs_kept) {
  std::string text = "#!/bin/sh\n";
  text += "# " + std::string(i18n::lookup_message("cli.hook-note1")) + "\n";
  text += "# " + i18n::message("cli.hook-note2", {{"path", core::path_to_slash_string(shown / "pre-commit")}}) + "\n";
  if (runs_kept) {
    text += "# " +
            i18n::message("cli.hook-kept", {{"path", core::path_to_slash_string(shown / std::string(kKeptHookName))}}) +
            "\n";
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

// `path` (links resolved) under the root as given when it lies below `top`,
// the root with its links resolved; else as it is.
std::filesystem::path under_root(const std::filesystem::path& root, const std::filesystem::path& top,
                                 const std::filesystem::path& path) {
  std::filesystem::path rel = path.lexically_relative(top);
  if (rel.empty() || *rel.begin() == "..") return path;
  return rel == "." ? root : root / rel;
}

bool name_taken(const core::Fd& dir, std::string_view name) {
  struct stat st{};
  return ::fstatat(dir.fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

/// Recognises the regular expressions that RE2 and JavaScript's RegExp read
/// alike, from a grammar of the constructs both share. Whatever it does not
/// know, however harmless, is unsound: RE2 accepts much that JavaScript
/// refuses or reads differently (`(?i)`, `[[:alpha:]]`, `\pL`, `\QWrite\E`,
/// `\x{57}`, `{01}`), and the agent tool runs JavaScript's reading.
class SharedRegex {
 public:
  explicit SharedRegex(std::string_view text) : text_(text) {}

  bool sound() { return alternation(0) && at_ == text_.size(); }

 private:
  // Deeper groups than this are nobody's matcher; refusing them keeps the
  // recursion short.
  static constexpr int kMaxDepth = 32;
  // RE2's limit for a counted repetition; JavaScript has none.
  static constexpr int kMaxCount = 1000;

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  static bool punctuation(char c) { return c > ' ' && c < 0x7f && !word_char(c); }
  static bool class_escape(char c) { return std::string_view("dDwWsS").find(c) != std::string_view::npos; }

  bool more() const { return at_ < text_.size(); }
  char next() const { return text_[at_]; }
  bool take(char c) {
    if (!more() || next() != c) return false;
    ++at_;
    return true;
  }

  bool alternation(int depth) {
    if (depth > kMaxDepth || !sequence(depth)) return false;
    while (take('|')) {
      if (!sequence(depth)) return false;
    }
    return true;
  }

  // Items up to the end, a '|' or a ')'. A quantifier must follow something
  // that can repeat: not an anchor, not a word boundary, not another quantifier.
  bool sequence(int depth) {
    bool repeatable = false;
    while (more() && next() != '|' && next() != ')') {
      if (next() == '*' || next() == '+' || next() == '?' || next() == '{') {
        if (!repeatable || !quantifier()) return false;
        repeatable = false;
        continue;
      }
      auto atom_repeats = atom(depth);
      if (!atom_repeats) return false;
      repeatable = *atom_repeats;
    }
    return true;
  }

  // One item; whether a quantifier may follow it. None: not sound.
  std::optional<bool> atom(int depth) {
    char c = text_[at_++];
    if (word_char(c) || c == '.') return true;
    if (c == '^' || c == '$') return false;
    if (c == '(') {
      if (take('?') && !take(':')) return std::nullopt;
      if (!alternation(depth + 1) || !take(')')) return std::nullopt;
      return true;
    }
    if (c == '[') return bracket_class() ? std::optional<bool>(true) : std::nullopt;
    if (c == '\\' && more()) {
      char e = text_[at_++];
      if (e == 'b' || e == 'B') return false;
      if (class_escape(e) || punctuation(e)) return true;
    }
    return std::nullopt;
  }

  // After '[': an optional '^', then at least one item (a word character, a
  // range of two, or an escape), then ']'. A class may not open with ']' (an
  // empty class in JavaScript) nor hold '[' (`[:alpha:]` to RE2).
  bool bracket_class() {
    take('^');
    size_t items = 0;
    while (more() && next() != ']') {
      char c = text_[at_++];
      if (c == '\\') {
        if (!more() || !(class_escape(next()) || punctuation(next()))) return false;
        ++at_;
      } else if (word_char(c)) {
        if (take('-')) {
          if (!more() || !word_char(next()) || next() < c) return false;
          ++at_;
        }
      } else {
        return false;
      }
      ++items;
    }
    return items > 0 && take(']');
  }

  // `*`, `+`, `?`, `{n}`, `{n,}` or `{n,m}` (n <= m, no leading zeros, which
  // make RE2 read the braces as letters), each optionally followed by '?'.
  bool quantifier() {
    if (take('{')) {
      auto low = count();
      if (!low) return false;
      if (take(',') && more() && next() != '}') {
        auto high = count();
        if (!high || *high < *low) return false;
      }
      if (!take('}')) return false;
    } else {
      ++at_;
    }
    take('?');
    return true;
  }

  std::optional<int> count() {
    size_t start = at_;
    int n = 0;
    while (more() && digit(next())) {
      n = n * 10 + (next() - '0');
      if (n > kMaxCount) return std::nullopt;
      ++at_;
    }
    if (at_ == start || (at_ - start > 1 && text_[start] == '0')) return std::nullopt;
    return n;
  }

  std::string_view text_;
  size_t at_ = 0;
};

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
  if (!SharedRegex(matcher).sound()) return std::nullopt;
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

std::string runnable_command(const std::filesystem::path& hook) {
  return "chmod +x " + shell_word(core::path_to_string(hook));
}

core::Result<std::optional<GitHookInstalled>> install_git_hook(const std::filesystem::path& root) {
  std::optional<HooksFolder> hooks = hooks_folder(root);
  if (!hooks) return std::optional<GitHookInstalled>{};
  // Shown under the root as given, as the person named it.
  const std::filesystem::path top = hooks->git.parent_path();
  auto shown = [&](const std::filesystem::path& path) { return under_root(root, top, path); };
  GitHookInstalled out;
  out.folder = shown(hooks->folder);
  const std::string program = program_path_text();
  out.line = commit_check_line(program, false);

  if (!hooks->in_git_folder) {
    // Another tool's folder, or the person's own: nothing is written there.
    CommitScript script = commit_script(*hooks);
    out.script = shown(script.path);
    const bool holds_line = script.text && runs_commit_check(*script.text);
    out.in_place = holds_line && git_runs_pre_commit(*hooks);
    out.skipped = holds_line && !out.in_place;
    return std::optional<GitHookInstalled>(std::move(out));
  }

  struct stat st{};
  if (::stat(hooks->folder.c_str(), &st) != 0) return std::optional<GitHookInstalled>{};
  // Reached from the root through `.git`, never through a link; hooks_folder
  // made sure `root/.git` is the git folder that holds it.
  std::filesystem::path rel = std::filesystem::path(".git") / hooks->folder.lexically_relative(hooks->git);
  rel = rel.lexically_normal();
  if (!rel.has_filename()) rel = rel.parent_path();
  auto dir = core::open_folder_below(root, rel, false);
  if (!dir) return std::unexpected(std::move(dir.error()));
  std::filesystem::path folder = root / rel;
  std::filesystem::path hook = folder / "pre-commit";
  out.script = hook;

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
    std::filesystem::path kept = folder / kKeptHookName;
    if (name_taken(*dir, kKeptHookName)) return std::unexpected(core::CoreError::io(EEXIST).at_file(kept));
    if (::renameat(dir->fd, "pre-commit", dir->fd, std::string(kKeptHookName).c_str()) != 0) {
      return std::unexpected(core::CoreError::io(errno).at_file(hook));
    }
    current.reset();
  }

  std::string text = commit_hook_text(program, rel, name_taken(*dir, kKeptHookName));
  out.in_place = true;
  if (current == text && ::fstatat(dir->fd, "pre-commit", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (st.st_mode & 07777) == kHookMode) {
    return std::optional<GitHookInstalled>(std::move(out));
  }
  auto written = core::write_file_atomic_at(*dir, hook, text, kHookMode);
  if (!written) return std::unexpected(std::move(written.error()));
  return std::optional<GitHookInstalled>(std::move(out));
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
