/*
 * Maps a path to a language by its extension alone, and that language to the numberings used for
 * facts and for surfaces. Both path lookups go through language_of_path, so they agree on what
 * counts as a source.
 */
#include "gw/extract/lang.h"

namespace gw::extract {

PathLanguage language_of_path(std::string_view path) {
  size_t dot = path.rfind('.');
  // Without a dot the whole path is the extension, so "ts" is TypeScript. "a.ts/README" gives
  // "ts/README", which matches nothing.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  if (ext == "ts" || ext == "mts" || ext == "cts") return PathLanguage::TypeScript;
  if (ext == "tsx" || ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs") {
    return PathLanguage::Tsx;
  }
  if (ext == "rs") return PathLanguage::Rust;
  if (ext == "py" || ext == "pyi") return PathLanguage::Python;
  return PathLanguage::None;
}

FactsLanguage facts_language(PathLanguage lang) {
  switch (lang) {
    case PathLanguage::Rust:
      return FactsLanguage::Rust;
    case PathLanguage::Python:
      return FactsLanguage::Python;
    // Takes both script languages and also None.
    default:
      return FactsLanguage::Script;
  }
}

SurfaceLanguage surface_language(std::string_view path) {
  // Translated case by case because the numbers differ: Python is 3 here and 0 there.
  switch (language_of_path(path)) {
    case PathLanguage::TypeScript:
      return SurfaceLanguage::TypeScript;
    case PathLanguage::Tsx:
      return SurfaceLanguage::Tsx;
    case PathLanguage::Rust:
      return SurfaceLanguage::Rust;
    case PathLanguage::Python:
      return SurfaceLanguage::Python;
    case PathLanguage::None:
      break;
  }
  return SurfaceLanguage::None;
}

}  // namespace gw::extract
