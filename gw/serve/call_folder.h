// The folder an MCP tool call works on: the rule its `path` argument must
// pass before anything runs, so that no call lays out a project's records in
// a folder the person never made a project of.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "gw/serve/tools.h"

namespace gw::serve {

/// How far a tool may reach with its `path`.
enum class ToolReach {
  Reads,   // only reads: may also name another repository
  Writes,  // writes: stays on the served project or a project nested in it
  Founds,  // lays out a blank folder: may also name an empty folder no project encloses
};

/// The reach of one tool of the table.
ToolReach tool_reach(const ToolSpec& tool);

/// The folder a call works on, or the text of its refusal. Without `path`,
/// the served project as given. Otherwise `path` is taken against the
/// process's working folder (the empty text naming that folder) and resolved
/// through links, and it must name an existing folder that is
/// - not, and not inside, a `.gantrywell` folder, and holds no NUL;
/// - the served project's root, or the root of a project nested in it that
///   already has its design (a `.gantrywell` holding spec.toml, spec.lock or
///   spec/); any other folder inside the project would get a `.gantrywell`
///   of its own from the call (a database or a record);
/// - or, outside the project and not off limits (the root folder, `home` or
///   above it, a hidden folder in `home`): for Reads a repository (a project
///   marker, `.git` or `.gantrywell` in it); for Founds an empty folder that
///   no folder above it makes part of a project. Writes never leave the
///   project.
/// Nothing is created on any path.
std::expected<std::filesystem::path, std::string> call_folder(const std::filesystem::path& project,
                                                              const std::optional<std::string>& path, ToolReach reach,
                                                              const std::optional<std::filesystem::path>& home);

}  // namespace gw::serve
