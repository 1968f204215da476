// Which grammar reads a source file, decided from its path text alone.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace gw::extract {

/// The extensions of source files, the same list everywhere a path is asked
/// whether it is source: the walk, the history walk, change cost and status.
inline constexpr std::array<std::string_view, 11> kSourceExtensions = {"ts", "tsx", "mts", "cts", "js", "jsx",
                                                                       "mjs", "cjs", "rs",  "py",  "pyi"};

/// The path language of import extraction. JavaScript is read with the TSX grammar.
enum class PathLanguage : uint8_t {
  TypeScript = 0,  // ts, mts, cts
  Tsx = 1,         // tsx, js, jsx, mjs, cjs
  Rust = 2,        // rs
  Python = 3,      // py, pyi
  None = 255,      // not a source file
};

/// The language stored with a file's facts.
enum class FactsLanguage : uint8_t {
  Script = 0,  // TypeScript or JavaScript, and any file that is not a source
  Rust = 1,
  Python = 2,
};

/// The language of public surfaces and function shapes: a numbering of its
/// own, apart from the two above. JavaScript is read with the TSX grammar.
enum class SurfaceLanguage : uint8_t {
  Python = 0,      // py, pyi
  TypeScript = 1,  // ts, mts, cts
  Tsx = 2,         // tsx, js, jsx, mjs, cjs
  Rust = 3,        // rs
  None = 255,
};

/// The path language from the text after the last '.' of the whole path,
/// compared case-sensitively ("a.TS" is not a source; a dot in a folder name is
/// no extension).
PathLanguage language_of_path(std::string_view path);

/// The facts language of a path language.
FactsLanguage facts_language(PathLanguage lang);

/// The surface language of a path, by the same extension rule as
/// language_of_path.
SurfaceLanguage surface_language(std::string_view path);

}  // namespace gw::extract
