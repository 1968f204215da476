// Writes that would switch the gate off: git's own files, its hooks, and the agent tool's hook settings.
// The agent tool starts the gate from the hook rows of its settings, and git
// starts the commit gate from its hooks folder. An agent that could edit
// either would pass everything from its next session on, so neither is left
// to a Write or an Edit. A hook row of the agent's own would run its command
// out of the gate's sight, so rows are only added by a person too. A shell
// command can still change all of them: the gate never sees one before it
// runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gw/engine/gate/write_texts.h"

namespace gw::engine {

/// Whether a hook command runs this program's gate, brief or pulse as a hook:
/// after the program's word, the word `gate`, `brief` or `pulse` followed by
/// `--hook`. Every row install-hooks writes is one, wherever the program was
/// started from. The rule is wider than what install-hooks counts as present
/// (its own command text, for its own agent tool), so that a row written for
/// another agent tool, or spaced otherwise, is guarded as well.
bool runs_own_hook(std::string_view command);

/// The refusal of a change of an agent settings file from `current` (none:
/// there is none, or it cannot be read) to `after` (none: the text it would
/// leave cannot be formed): an entry of its `hooks` whose command runs_own_hook
/// that is not in the same event's list as it stands now, an entry in the
/// lists it leaves that the same event's list does not hold now, unchanged
/// (a row added or changed, whatever its command), or `disableAllHooks`
/// turned on. Texts are read as the agent tool reads them (JSON.parse): one
/// that is no JSON object, or begins with a byte order mark, holds no entry;
/// an escaped lone surrogate is read. A text it would leave that the tool
/// may read but the gate cannot (nested past kMaxJsonNesting, a number past
/// the range of a double), or cannot form, may hold any row and is refused.
/// None when the change keeps every hook row as it is and leaves hooks on.
std::optional<std::string> hook_settings_refusal(std::string_view path, const std::optional<std::string>& current,
                                                 const std::optional<std::string>& after);

/// Whether a write to `target`, landing at `place` (as resolved_path gives
/// it; `rel` is its repository path, none outside the project), writes an
/// agent settings file of the project at `root`: `.claude/settings.json` or
/// `.claude/settings.local.json` of the project or of a folder in it, by the
/// name the write gives or where it lands, or the place the project's own
/// ones lead to. The user's settings in the home folder are not the
/// project's.
bool is_agent_settings(const std::filesystem::path& root, const std::filesystem::path& target,
                       const std::filesystem::path& place, const std::optional<std::string>& rel);

/// The refusal of the write `text` to `target`, landing at `place` and
/// shown as `path`, when it would switch the gate or the commit check off: a
/// place with a `.git` component (git's own files, of this repository, a
/// nested one or a submodule); a place in the folder git runs hooks from
/// (`core.hooksPath`) when that folder lies outside `.git` and git tracks no
/// file in it (husky's generated `.husky/_`); the pre-commit script that
/// runs the commit check now, when the write would remove or change that
/// line; or an agent settings file whose hook rows it would add, remove,
/// change or turn off. None for every other write. Git is asked where its
/// hooks are only for a write to a file named `pre-commit` or beside one.
std::optional<std::string> hook_guard_refusal(const std::filesystem::path& root, const std::filesystem::path& target,
                                              const std::filesystem::path& place,
                                              const std::optional<std::string>& rel, std::string_view path,
                                              WriteText& text);

}  // namespace gw::engine
