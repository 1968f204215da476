// Surfaces of file texts, kept in the project database by what they are
// computed from: the text's digest, the surface language of its path and the
// version of the surface extraction. On a clean tree every check compares the
// last commit's files again, and while an agent works most changed files stay
// as they were between two checks: their surfaces are read back, not parsed.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "gw/extract/surface.h"

namespace gw::look {

/// One text whose surface is wanted: its project path (which names its
/// language) and its content.
struct SurfaceText {
  std::string_view path;
  std::string_view content;
};

/// extract::file_surface of each text, in order. Surfaces kept in the
/// database of the project at `root` are read back; the others are parsed on
/// the data-parallel pool, each into its own slot, and kept. Without a usable
/// database every text is parsed; a kept value that does not read back whole
/// is parsed again. Never fails.
std::vector<extract::FileSurface> surfaces_of(const std::filesystem::path& root, const std::vector<SurfaceText>& texts);

}  // namespace gw::look
