// Which paths count as source files for the git questions and the history walk.
#pragma once

#include "gw/extract/lang.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace gw::history {

using extract::kSourceExtensions;

/// kSourceExtensions as owned texts, ready for WalkOptions::extensions.
std::span<const std::string> source_extensions();

/// True when the text after the path's last '.' (the whole path when it has
/// none) is exactly one of the source extensions.
bool is_source_path(std::string_view path);

/// The history walk's filter: every path passes an empty list; otherwise
/// declaration files (".d.ts") and paths without any '.' never pass, and the
/// text after the last '.' must be exactly one of `extensions`.
bool walk_counts_path(std::string_view path, std::span<const std::string> extensions);

}  // namespace gw::history
