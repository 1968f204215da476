// Reading and writing other tools' configuration files; the home folder and the program's path.
#include "gw/engine/wiring/tool_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"

namespace gw::engine {

namespace {

/// Deeper than this a configuration file is taken for not JSON: printing it
/// again would recurse once per level.
constexpr int kMaxDepth = 256;

/// Configuration files are small; a larger one is not read.
constexpr size_t kMaxBytes = 16u << 20;

std::optional<std::filesystem::path> usable_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !core::is_utf8(value)) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  // A variable that is set but empty or not UTF-8 counts as missing, so an empty HOME still falls
  // through to USERPROFILE.
  if (auto home = usable_variable("HOME")) return home;
  return usable_variable("USERPROFILE");
}

core::Result<std::filesystem::path> program_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file("/proc/self/exe"));
  // An empty target comes without a system error code, so ENOENT stands in for one.
  if (exe.empty()) return std::unexpected(core::CoreError::io(ENOENT).at_file("/proc/self/exe"));
  return exe;
}

std::string program_path_text() {
  auto exe = program_path();
  return exe ? core::path_to_slash_string(*exe) : std::string("gantrywell");
}

ToolFile read_tool_file(const std::filesystem::path& path, bool regular_only) {
  ToolFile out;
  struct stat st{};
  // `stat` follows links, so a linked configuration is judged by its target and a dangling link
  // counts as Absent.
  if (::stat(path.c_str(), &st) != 0) return out;
  if (regular_only && !S_ISREG(st.st_mode)) return out;
  auto text = core::read_regular_file(path, false, kMaxBytes);
  if (!text) {
    out.state = ToolFile::State::ReadFailed;
    out.error = std::move(text.error());
    return out;
  }
  if (!core::is_utf8(*text)) {
    out.state = ToolFile::State::ReadFailed;
    out.error = core::CoreError::io(EILSEQ).at_file(path);
    return out;
  }
  // Set before the blank check, so a blank file is returned as Value with the empty object that
  // `value` starts out as.
  out.state = ToolFile::State::Value;
  if (core::is_blank(*text)) return out;
  bool too_deep = false;
  // Returning false makes the parser drop an element, which alone could leave a valid object with
  // a part missing. The flag records that this happened, so the cut-down object is never taken for
  // the file's content and written back. Once set, it rejects everything that follows.
  auto depth_guard = [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > kMaxDepth) too_deep = true;
    return !too_deep;
  };
  // Without exceptions, malformed text comes back as a discarded value, tested next along with
  // top-level arrays, numbers and strings.
  nlohmann::json value = nlohmann::json::parse(*text, depth_guard, /*allow_exceptions=*/false);
  if (too_deep || value.is_discarded() || !value.is_object()) {
    out.state = ToolFile::State::NotJson;
    out.value = nlohmann::json::object();
    return out;
  }
  out.value = std::move(value);
  return out;
}

std::string tool_file_text(const nlohmann::json& value) { return core::json_pretty(value) + "\n"; }

core::Result<void> write_project_tool_file(const std::filesystem::path& root, const std::filesystem::path& rel,
                                           std::string_view text) {
  std::filesystem::path file = root / rel;
  struct stat st{};
  // `lstat` looks at the link itself, so even a link that points nowhere is refused.
  if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::unexpected(core::written_through_link(file));
  return core::write_file_atomic_below(root, rel, text);
}

core::Result<void> write_user_tool_file(const std::filesystem::path& path, std::string_view text) {
  // A link stays; the file it points at (even one not there yet) is the one
  // replaced.
  std::filesystem::path target = path;
  std::error_code ec;
  // Follows a chain of up to 40 links; a 41st gives ELOOP, which also ends a circle of links. A
  // path with nothing there is no link and ends the loop.
  for (int hops = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)); ++hops) {
    std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec || hops == 40) return std::unexpected(core::CoreError::io(ec ? ec.value() : ELOOP).at_file(path));
    target = next.is_absolute() ? next : (target.parent_path() / next).lexically_normal();
  }
  // Done after the links are resolved, so the folders are made where the file really goes.
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(target.parent_path()));
  return core::write_file_atomic(target, text);
}

}  // namespace gw::engine
