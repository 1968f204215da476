// Finding the hooks folder git runs and the commit-check line in a pre-commit script.
#include "gw/engine/gate/git_hooks.h"

#include <sys/stat.h>

#include <vector>

#include "gw/core/fs.h"
#include "gw/core/lines.h"
#include "gw/engine/gate/backflow.h"
#include "gw/history/git.h"
#include "gw/history/repo.h"

namespace gw::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGateTail = "gate \"$(git rev-parse --show-toplevel)\"";
constexpr std::string_view kBlanks = " \t";
/// A pre-commit script larger than this is nobody's short script: it is not
/// read, and holds no check as far as anyone here can tell.
constexpr size_t kMaxScriptBytes = 1u << 20;

std::string_view trim_blanks(std::string_view text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The length of the shell word at the start of `text`: a double-quoted word
// (backslash escapes the next character), a single-quoted one, or a run of
// characters up to a blank. 0 when a quote is never closed.
size_t word_length(std::string_view text) {
  if (text.empty()) return 0;
  char quote = text[0];
  if (quote == '"' || quote == '\'') {
    for (size_t i = 1; i < text.size(); ++i) {
      if (quote == '"' && text[i] == '\\') {
        ++i;
      } else if (text[i] == quote) {
        return i + 1;
      }
    }
    return 0;
  }
  return std::min(text.find_first_of(kBlanks), text.size());
}

// Whether one line of a script runs the commit check; sets `exec` when it
// begins with that word.
bool is_check_line(std::string_view line, bool* exec) {
  line = trim_blanks(line);
  *exec = line.starts_with("exec") && line.size() > 4 && kBlanks.find(line[4]) != std::string_view::npos;
  if (*exec) line = trim_blanks(line.substr(4));
  size_t program = word_length(line);
  if (program == 0 || program >= line.size() || kBlanks.find(line[program]) == std::string_view::npos) return false;
  return trim_blanks(line.substr(program)) == kGateTail;
}

bool lies_inside(const fs::path& folder, const fs::path& outer) {
  fs::path rel = folder.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

// A path with every link resolved that can be, without a trailing separator,
// which would keep a last empty component in comparisons.
fs::path settled(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  if (ec) out = path.lexically_normal();
  if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
  return out;
}

std::optional<std::string> read_script(const fs::path& path) {
  auto text = core::read_regular_file(path, false, kMaxScriptBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::optional<HooksFolder> hooks_folder(const fs::path& root) {
  struct stat st{};
  if (::stat((root / ".git").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  history::Repository repo = history::open_repository(root);
  if (!repo) return std::nullopt;
  std::optional<fs::path> git = history::git_folder(repo.get());
  auto configured = history::config_path(repo.get(), "core.hooksPath");
  if (!git || !configured) return std::nullopt;

  fs::path folder = *git / "hooks";
  if (*configured) {
    folder = fs::path(**configured);
    if (folder.is_relative()) {
      std::optional<fs::path> top = history::work_tree_top(repo.get());
      if (!top) return std::nullopt;
      folder = *top / folder;
    }
  }
  fs::path canonical = settled(folder);
  fs::path git_canonical = settled(*git);
  // The library looks further up when `root/.git` is no repository of its
  // own; the repository it finds there is not this project's.
  if (git_canonical != settled(root / ".git")) return std::nullopt;
  return HooksFolder{canonical, lies_inside(canonical, git_canonical), git_canonical};
}

std::optional<bool> hooks_folder_tracked(const fs::path& root, const HooksFolder& hooks) {
  history::Repository repo = history::open_repository(root);
  std::optional<fs::path> top = history::work_tree_top(repo.get());
  if (!top) return std::nullopt;
  std::optional<std::string> folder = relative_slash_path(settled(*top), hooks.folder);
  if (!folder) return false;  // outside the work tree: nothing there is tracked
  return history::index_holds_files_in(repo.get(), *folder);
}

bool is_husky_shim(std::string_view text) {
  std::vector<std::string_view> commands;
  core::for_each_line(text, [&commands](std::string_view line) {
    line = trim_blanks(line);
    if (!line.empty() && !line.starts_with('#')) commands.push_back(line);
  });
  if (commands.size() != 1) return false;
  std::string_view line = commands[0];
  if (line.starts_with(". ")) line.remove_prefix(2);
  else if (line.starts_with("source ")) line.remove_prefix(7);
  else return false;
  line = trim_blanks(line);
  if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front()) {
    line = line.substr(1, line.size() - 2);
  }
  // `"$(dirname "$0")/h"` in current releases, `"${0%/*}/h"` in earlier ones.
  return line.ends_with("/h") && line.find('$') != std::string_view::npos;
}

CommitScript commit_script(const HooksFolder& hooks) {
  CommitScript out;
  out.path = hooks.folder / "pre-commit";
  out.text = read_script(out.path);
  if (out.text && !hooks.in_git_folder && is_husky_shim(*out.text)) {
    out.path = hooks.folder.parent_path() / "pre-commit";
    out.text = read_script(out.path);
    out.through_shim = true;
  }
  return out;
}

std::string commit_check_line(std::string_view program, bool exec) {
  std::string line = exec ? "exec \"" : "\"";
  for (char c : program) {
    if (c == '"' || c == '$' || c == '`' || c == '\\') line += '\\';
    line += c;
  }
  line += "\" ";
  line += kGateTail;
  return line;
}

bool runs_commit_check(std::string_view text) {
  bool found = false;
  core::for_each_line(text, [&found](std::string_view line) {
    bool exec = false;
    found = found || is_check_line(line, &exec);
  });
  return found;
}

std::vector<std::string> commit_check_lines(std::string_view text) {
  std::vector<std::string> out;
  core::for_each_line(text, [&out](std::string_view line) {
    bool exec = false;
    if (is_check_line(line, &exec)) out.emplace_back(trim_blanks(line));
  });
  return out;
}

bool is_own_commit_hook(std::string_view text) {
  bool own = false;
  core::for_each_line(text, [&own](std::string_view line) {
    bool exec = false;
    own = own || (is_check_line(line, &exec) && exec);
  });
  return own;
}

}  // namespace gw::engine
