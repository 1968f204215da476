// The files of other tools that the program writes itself into.
// They are the agent workspace settings and the MCP client configurations of
// the AI tools. They belong to those tools, so they are merged, never
// replaced: read whole, changed in memory and written whole (keys in ascending
// byte order, two blanks of indentation, a final line feed), atomically and
// with their permission bits kept. Nothing is ever removed from them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gw/core/error.h"

namespace gw::engine {

/// The home folder: HOME when it is set, valid UTF-8 and not empty, else
/// USERPROFILE under the same conditions; none when neither serves.
std::optional<std::filesystem::path> home_folder();

/// The running program's own path, or the error of the system that cannot
/// tell it.
core::Result<std::filesystem::path> program_path();

/// The text with which other tools start this program: its own path with
/// every backslash turned into '/', or the bare name "gantrywell" (found
/// through PATH) when the path cannot be found.
std::string program_path_text();

/// A configuration file of another tool as read.
struct ToolFile {
  enum class State : uint8_t {
    Absent,      // nothing there: the configuration is an empty object
    Value,       // `value` holds the top-level object
    NotJson,     // text that is no JSON value, or not an object
    ReadFailed,  // there, but could not be read as UTF-8 text (`error`)
  };
  State state = State::Absent;
  nlohmann::json value = nlohmann::json::object();
  core::CoreError error;
};

/// Reads `path` as one JSON object. A path whose status cannot be read is
/// Absent (with `regular_only`, anything but a regular file too); text that
/// is empty or only white space is an empty object. Nesting deeper than 256
/// levels counts as not JSON, so a hostile file cannot exhaust the stack.
ToolFile read_tool_file(const std::filesystem::path& path, bool regular_only);

/// The file text of a configuration: pretty JSON and one line feed.
std::string tool_file_text(const nlohmann::json& value);

/// Writes a file that lies inside the project `root` at `rel`: its folders
/// are made as needed, and neither they nor the file itself may be symbolic
/// links (nothing in a project is written through one).
core::Result<void> write_project_tool_file(const std::filesystem::path& root, const std::filesystem::path& rel,
                                           std::string_view text);

/// Writes a file of the user's, outside any project: a symbolic link in its
/// place is followed and the file it points at replaced; missing folders are
/// made.
core::Result<void> write_user_tool_file(const std::filesystem::path& path, std::string_view text);

}  // namespace gw::engine
