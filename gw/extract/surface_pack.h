// The packed form of a file surface, for keeping surfaces in the project
// database by the digest of the text they were read from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gw/extract/surface.h"

namespace gw::extract {

/// Changes whenever what file_surface gives for a text could change (the
/// grammars, the walks, the token normalisation) or the packed layout does:
/// surfaces kept by an older version are then never read.
inline constexpr std::string_view kSurfaceVersion = "1";

/// The packed bytes of a surface.
std::string pack_surface(const FileSurface& surface);

/// The surface packed by pack_surface; none unless the bytes are exactly one
/// packed surface with every field in range and its items in name order.
std::optional<FileSurface> unpack_surface(std::string_view bytes);

}  // namespace gw::extract
