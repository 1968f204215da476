#include "gw/cli/dispatch.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <type_traits>

#include "gw/cli/handlers.h"
#include "gw/core/paths.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

// The folder a command works on when it must be an existing project: every
// command with a project path, except those that lay out a blank project
// (new, found --design), ci --init, which writes its workflow file into a
// folder it may create, and the agent hooks, which answer their event
// whatever the path and stay silent on standard error.
template <typename C>
std::optional<std::filesystem::path> existing_project(const C& command) {
  if constexpr (std::is_same_v<C, cmd::New>) {
    return std::nullopt;
  } else if constexpr (std::is_same_v<C, cmd::Found>) {
    if (command.design) return std::nullopt;
    return command.path;
  } else if constexpr (std::is_same_v<C, cmd::Ci>) {
    // The workflow file is laid out in a folder that may not exist yet.
    if (command.init) return std::nullopt;
    return command.path;
  } else if constexpr (std::is_same_v<C, cmd::Spec>) {
    return std::visit([](const auto& nested) { return std::optional<std::filesystem::path>(nested.path); },
                      command.command);
  } else if constexpr (requires { command.hook; }) {
    if (command.hook) return std::nullopt;
    return command.path;
  } else if constexpr (requires { command.path; }) {
    return command.path;
  } else {
    return std::nullopt;
  }
}

// Refuses a project path that is not an existing folder before anything runs,
// so that nothing (a database, a lock) is ever created along a mistyped path.
// No value: the folder is there.
std::optional<core::Result<uint8_t>> refuse_missing_folder(const std::filesystem::path& path, Output& o) {
  struct stat st{};
  std::string shown = core::terminal_text(core::path_to_string(path));
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    o.refusal(i18n::message("cli.error", {{"message", i18n::message("cli.not-a-folder", {{"path", shown}})}}));
    return 2;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    o.refusal(i18n::message("cli.error", {{"message", i18n::message("serve.no-folder", {{"path", shown}})}}));
    return 2;
  }
  return std::unexpected(core::CoreError::io(errno).at_file(path));
}

}  // namespace

core::Result<uint8_t> dispatch_command(const Cli& cli, std::ostream& out, std::ostream& err) {
  Output o{out, err, cli.json};
  return std::visit(
      [&](const auto& command) -> core::Result<uint8_t> {
        if (auto root = existing_project(command)) {
          if (auto refused = refuse_missing_folder(*root, o)) return *refused;
        }
        return handle(command, o);
      },
      cli.command);
}

}  // namespace gw::cli
