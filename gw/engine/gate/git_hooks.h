// Where git starts the commit check from: the hooks folder git runs, and the line that runs the check.
// Git runs `pre-commit` from `core.hooksPath` when it is set, not from
// `.git/hooks`. Tools such as husky set it to a folder of the work tree whose
// generated shims run the repository's own scripts one folder up. The
// installer, the doctor and the write gate all ask the same two questions
// here: which folder git runs, and whether a script holds the line that runs
// this program's commit check.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::engine {

/// The folder git runs a repository's hooks from.
struct HooksFolder {
  std::filesystem::path folder;  // absolute
  bool in_git_folder = false;    // lies inside the repository's git folder (`.git/hooks` or below it)
  std::filesystem::path git;     // that git folder, absolute, links resolved
};

/// The hooks folder of the repository whose `.git` folder lies at `root`:
/// `core.hooksPath` as git reads it (any configuration level, a leading "~/"
/// the home folder, a relative path taken from the top of the work tree),
/// else `hooks` in the git folder. None when `root/.git` is no folder (a
/// linked worktree keeps its hooks in its main repository; no repository at
/// all), is no repository of its own (git would look further up), or the
/// repository or its configuration cannot be read.
std::optional<HooksFolder> hooks_folder(const std::filesystem::path& root);

/// Whether a hook's text only sources the file `h` beside it: the shim husky
/// generates, which runs the script of its own name one folder up.
bool is_husky_shim(std::string_view text);

/// The pre-commit script git ends up running from a hooks folder.
struct CommitScript {
  std::filesystem::path path;       // the folder's `pre-commit`, or the script a husky shim there runs
  std::optional<std::string> text;  // none: missing, no regular file, unreadable or past the size bound
  bool through_shim = false;        // `path` is the script one folder up that husky's shim runs
};

/// Whether git tracks a file in the hooks folder of the repository whose
/// `.git` folder lies at `root`: its index holds one there. False for a
/// folder outside the work tree; none when the repository or its index
/// cannot be read.
std::optional<bool> hooks_folder_tracked(const std::filesystem::path& root, const HooksFolder& hooks);

/// Reads the folder's `pre-commit` (a link followed, as git follows it) and,
/// when it is husky's shim, the script it runs instead.
CommitScript commit_script(const HooksFolder& hooks);

/// Whether git runs the folder's `pre-commit` at all: it passes over one it
/// may not execute, with no more than a hint on the commit's output.
bool git_runs_pre_commit(const HooksFolder& hooks);

/// The line that runs this program's commit check from a pre-commit script:
/// the program path between double quotes (with '"', '$', '`' and '\'
/// escaped), "gate" and the work tree's top. With `exec` first, as the whole
/// hook the installer writes ends; without it for the middle of another
/// script, where `exec` would skip every line after it.
std::string commit_check_line(std::string_view program, bool exec);

/// Whether a script's text holds a line that runs the commit check: the line
/// commit_check_line gives, with or without `exec`, for any program word,
/// blanks around it allowed.
bool runs_commit_check(std::string_view text);

/// The lines of a script's text that run the commit check (as
/// runs_commit_check reads them), each without the blanks around it, in order.
std::vector<std::string> commit_check_lines(std::string_view text);

/// Whether a pre-commit hook's text is one the installer wrote: it holds the
/// `exec` form of the line.
bool is_own_commit_hook(std::string_view text);

}  // namespace gw::engine
