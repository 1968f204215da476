/*
 * Decides which folder a tool call may work on and answers with that folder or with a message to
 * show. call_folder resolves the served project and then the given path through links, and judges
 * the result by one set of rules inside the project and another outside it. The first rule that
 * fails names the refusal, so the order of the checks decides which message a caller gets.
 */
#include "gw/serve/call_folder.h"

#include <string_view>
#include <system_error>

#include "gw/core/error.h"
#include "gw/core/paths.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/look/project_folders.h"

namespace gw::serve {

namespace fs = std::filesystem;

namespace {

bool names_data_folder(const fs::path& path) { return engine::has_component(path, engine::kDataFolderName); }

/// The folder `path` resolves to, links followed; or the refusal's text.
std::expected<fs::path, std::string> existing_folder(const fs::path& path, std::string_view shown) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
      return std::unexpected(i18n::message("serve.no-folder", {{"path", std::string(shown)}}));
    }
    return std::unexpected(i18n::describe_core_error(core::CoreError::io(ec.value()).at_file(path)));
  }
  if (!fs::is_directory(real, ec)) {
    return std::unexpected(i18n::message("cli.not-a-folder", {{"path", std::string(shown)}}));
  }
  return real;
}

/// Whether a folder above `folder` makes it part of a project.
bool enclosed_by_project(const fs::path& folder) {
  for (fs::path above = folder.parent_path(); !above.empty(); above = above.parent_path()) {
    if (look::holds_project_mark(above)) return true;
    // The root is its own parent, so without this stop an absolute path would loop at "/" for
    // good. For /a/b the walk asks /a, then /.
    if (above == above.parent_path()) break;
  }
  return false;
}

}  // namespace

ToolReach tool_reach(const ToolSpec& tool) {
  if (!tool.writes) return ToolReach::Reads;
  return tool.op == "found" ? ToolReach::Founds : ToolReach::Writes;
}

std::expected<fs::path, std::string> call_folder(const fs::path& project, const std::optional<std::string>& path,
                                                 ToolReach reach, const std::optional<fs::path>& home) {
  auto own = existing_folder(project, core::path_to_string(project));
  if (!own) return own;
  // The project comes back as the caller spelled it, not as the resolved `own`, which serves the
  // comparisons below.
  if (!path) return project;
  const std::string& shown = *path;
  // The system would read a path only up to its first NUL: another folder
  // than the one named.
  if (shown.find('\0') != std::string::npos) return std::unexpected(i18n::message("mcp.path-nul", {}));
  const fs::path given = shown.empty() ? fs::path(".") : fs::path(shown);
  auto in_records = [&] { return std::unexpected(i18n::message("mcp.inside-record", {{"path", shown}})); };
  // Asked before the path is resolved, so that a name under the data folder that does not exist is
  // refused as records and not as missing.
  if (names_data_folder(given)) return in_records();
  auto real = existing_folder(given, shown);
  if (!real) return real;
  const std::string project_shown = core::path_to_string(project);

  if (look::lies_within(*real, *own)) {
    // Links may have led here, so the resolved path is asked again, but relative to the project: a
    // data folder above the project itself does not count.
    if (names_data_folder(real->lexically_relative(*own))) return in_records();
    if (*real == *own || engine::find_gate_root(*real) == *real) return real;
    return std::unexpected(i18n::message("mcp.not-a-project-root", {{"path", shown}, {"project", project_shown}}));
  }

  if (names_data_folder(*real)) return in_records();
  // Writes end here before the path's limits are looked at: "/" is answered as outside the
  // project, not as off limits.
  if (reach == ToolReach::Writes) {
    return std::unexpected(i18n::message("mcp.outside-project", {{"path", shown}, {"project", project_shown}}));
  }
  if (std::optional<std::string> why = look::choice_refusal(*real, home, false)) {
    if (*why == "missing") return std::unexpected(i18n::message("serve.no-folder", {{"path", shown}}));
    return std::unexpected(i18n::message("mcp.off-limits", {{"path", shown}}));
  }
  if (reach == ToolReach::Reads) {
    if (look::holds_project_mark(*real)) return real;
    return std::unexpected(i18n::message("mcp.not-a-repository", {{"path", shown}}));
  }
  if (look::is_empty_folder(*real) && !enclosed_by_project(*real)) return real;
  return std::unexpected(i18n::message("mcp.found-not-blank", {{"path", shown}, {"project", project_shown}}));
}

}  // namespace gw::serve
