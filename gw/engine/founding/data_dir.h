// The project's data folder `.gantrywell`, whose machine-local files never reach git.
// Its `.gitignore` lists them.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace gw::engine {

/// The names `.gantrywell/.gitignore` always lists, in the order they are added.
inline constexpr std::array<std::string_view, 5> kIgnoredDataFiles = {
    "gantrywell.db", "gantrywell.db-wal", "gantrywell.db-shm", "seen.json", "guard.jsonl"};

/// Makes sure `.gantrywell/.gitignore` under `root` lists every name above:
/// a name counts as listed when a line, trimmed of white space, is exactly it.
/// Missing names are appended after the file's own bytes (a line end first
/// when it lacks one), which stay as they are even when they are not UTF-8; a
/// complete file is not written at all. A file that exists but cannot be read
/// is left alone, and so is a linked data folder or a linked `.gitignore`:
/// nothing is read or written through a link. The folder is not created, and
/// a failed write is ignored.
void init_data_dir(const std::filesystem::path& root);

}  // namespace gw::engine
