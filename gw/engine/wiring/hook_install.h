// Installing the hooks that put the program in the path of the work.
// They are the git pre-commit hook that runs the commit gate, and the hook
// entries of the agent tool's workspace settings (`.claude/settings.json`)
// that run the write gate, the session brief and the pulse. Neither installer
// removes anything.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gw/core/error.h"

namespace gw::engine {

/// One hook entry of the workspace settings: the event, the matcher (empty:
/// the entry has none) and the command text that follows the program path.
struct HookRow {
  std::string_view event;
  std::string_view matcher;
  std::string_view command;
};

inline constexpr std::array<HookRow, 4> kHookRows{{
    {"PreToolUse", "Write|Edit|MultiEdit|NotebookEdit", "gate --hook claude"},
    {"PostToolUse", "Bash", "gate --hook claude"},
    {"SessionStart", "startup|resume|clear|compact", "brief --hook claude"},
    {"UserPromptSubmit", "", "pulse --hook claude"},
}};

/// The tools that write files, each of which the gate's matcher must let
/// through. Settings written by earlier installs left MultiEdit out.
inline constexpr std::array<std::string_view, 4> kWriteTools{{"Write", "Edit", "MultiEdit", "NotebookEdit"}};

/// The write tools a hook entry's matcher does not match, read as the agent
/// tool documents its three forms: no matcher, "" or "*" match every tool; a
/// name, or names joined by '|' (ASCII letters, digits and '_' only), matches
/// those names; anything else is a regular expression, held here against the
/// whole tool name, the safe reading (a pattern that matches only part of a
/// name may not be run for it). In the order of kWriteTools; none when the
/// matcher is not sound: a regular expression counts only when it is built
/// from constructs that RE2, which reads it here, and JavaScript's RegExp,
/// which the agent tool reads it with, read alike (ASCII letters, digits and
/// '_', '.', '|', '^', '$', plain and non-capturing groups, the quantifiers
/// `* + ? {n} {n,} {n,m}` each optionally lazy, bracket classes of such
/// characters and ranges, and the escapes `\d \D \w \W \s \S \b \B` or a
/// backslash before punctuation).
std::optional<std::vector<std::string_view>> write_tools_left_out(const nlohmann::json& entry);

/// Whether `value` (an event's list of entries, or one entry), written as
/// compact JSON, holds the command text of `row`: how a row install_agent_hooks
/// wrote is told, wherever the program was started from.
bool holds_row(const nlohmann::json& value, const HookRow& row);

/// The PreToolUse entries of `settings` that run the write gate (holds_row).
std::vector<const nlohmann::json*> gate_entries(const nlohmann::json& settings);

/// What the matchers of gate entries let through, together.
struct GateCoverage {
  std::vector<std::string> invalid;        // matchers that are no valid pattern, in entry order
  std::vector<std::string_view> left_out;  // write tools no entry with a valid matcher lets through
};

GateCoverage gate_coverage(std::span<const nlohmann::json* const> entries);

/// `text` as one word of a POSIX shell: unchanged when it holds only
/// letters, digits and "/._-", else between single quotes (a quote inside
/// written as '\'').
std::string shell_word(std::string_view text);

/// The reverse of shell_word for the forms it writes: a word that begins with
/// a single quote is unquoted; none when it is not one complete quoted word.
std::optional<std::string> shell_unword(std::string_view word);

/// The command an agent tool runs for a row: the program path as a shell
/// word, a blank, the row's command text.
std::string hook_command(std::string_view program, const HookRow& row);

/// The name an earlier pre-commit hook of another tool is kept under; ours
/// runs it first, and its refusal refuses the commit.
inline constexpr std::string_view kKeptHookName = "pre-commit.local";

/// Where the commit check stands after install_git_hook.
struct GitHookInstalled {
  // Both paths are under the root as given when they lie below it.
  std::filesystem::path folder;  // the folder git runs hooks from
  /// The hook written, or, in a folder that is not git's own, the script git
  /// runs from it (husky's `.husky/pre-commit` behind its shim).
  std::filesystem::path script;
  bool in_place = false;  // the check runs: the hook was written, or `script` already holds the line
  /// `script` holds the line, but git passes over the folder's `pre-commit`,
  /// which is not executable: the check does not run.
  bool skipped = false;
  std::string line;  // the line that runs the check from a script of its own, `exec` left out
};

/// The command that lets git run a hook it passes over for want of the
/// executable bit: `chmod +x` and the path as one shell word.
std::string runnable_command(const std::filesystem::path& hook);

/// Puts the commit gate, run by the program at its own path, where git runs
/// it. When git runs hooks from a folder inside the repository's git folder
/// (`.git/hooks` unless `core.hooksPath` says otherwise), writes `pre-commit`
/// there (mode 0755): a hook of another tool found there is renamed to
/// pre-commit.local and run first; when that name is taken as well, nothing
/// is changed and the error says so; a hook already as it would be written is
/// left untouched. When git runs them from anywhere else (husky's folder, a
/// hooks folder of the work tree, one of the user's own configuration
/// outside the repository), nothing is written: those scripts belong to
/// other tools or to the person, and husky rewrites its folder on every
/// install. The answer then says whether the script git runs already holds
/// the line, whether git runs it at all, and which line it should hold. None
/// when git runs no hooks of this root (no git folder of its own, as in a
/// linked worktree, or the hooks folder in the git folder does not exist);
/// nothing is created.
core::Result<std::optional<GitHookInstalled>> install_git_hook(const std::filesystem::path& root);

struct AgentHooksInstalled {
  bool changed = false;  // false: all four rows were already there as they should be, nothing written
  std::filesystem::path settings;
};

/// Merges the four hook rows into `.claude/settings.json` under `root`, or
/// under the home folder with `user`. A row whose command text already occurs
/// in its event's entries counts as present; a present gate entry whose
/// matcher leaves write tools out gets them added to its matcher, and one
/// whose matcher is no valid pattern gets the row's matcher. A file of
/// another shape is the Parse error `gate.install-unreadable` (the file stays
/// as it was); no home folder is the Io error `gate.no-home`; Io errors for
/// reading and writing.
core::Result<AgentHooksInstalled> install_agent_hooks(const std::filesystem::path& root, std::string_view program,
                                                      bool user);

}  // namespace gw::engine
