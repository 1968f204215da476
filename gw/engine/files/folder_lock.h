// The lock every writer of one of the project's folders holds while it looks and writes.
// A writer that decides what to write from what the folder holds (the next
// revision's version, the next decision's id) must keep the others out from
// that reading to its writing, or two of them at once write from one reading.
#pragma once

#include <filesystem>

#include "gw/core/error.h"
#include "gw/core/fd.h"

namespace gw::engine {

/// An exclusive advisory lock on a folder, held while this value lives. The
/// lock belongs to the descriptor, not the process: a second lock of the same
/// folder in the same process waits for the first, so a holder takes it once
/// and passes it on. Files are written in the folder through `folder`.
struct FolderLock {
  core::Fd folder;
};

/// Waits for and takes the lock of the folder `rel` below `root`, reached
/// without following links (core::open_folder_below); with `create`, the
/// folder and every missing level above it are made first. The lock lives on
/// the folder itself, so no file is added to it. Every writer of the folder
/// holds the lock while it writes there, so a temporary file found on taking
/// it is one whose writer was killed: those are cleared.
core::Result<FolderLock> lock_project_folder(const std::filesystem::path& root, const std::filesystem::path& rel,
                                             bool create);

}  // namespace gw::engine
