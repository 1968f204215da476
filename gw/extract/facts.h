// What import extraction learns from one source file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gw/core/digest.h"
#include "gw/core/interner.h"
#include "gw/extract/lang.h"

namespace gw::extract {

/// The version of what extraction and resolution make of a file's text. Facts
/// cached under another version are never reused: raise it whenever the facts
/// of an unchanged file would come out different.
inline constexpr uint32_t kExtractionVersion = 4;

/// The kind of an import, and of the graph edge made from it.
enum class ImportKind : uint8_t {
  Import = 0,           // ordinary import, re-export, require, Rust use or path, Python import
  TypeOnly = 1,         // a TypeScript import or re-export of types only
  Dynamic = 2,          // import("...")
  RuntimeObserved = 3,  // reserved: extraction and resolution never produce it
  Contains = 4,         // Rust file to the file of a module it declares (made by resolution)
};

/// One import of a file as written; resolution turns the specifier into a file.
struct RawImport {
  /// TypeScript/JavaScript: the string literal's value, its escapes decoded;
  /// Rust: segments joined with "::"; Python: the module name, its identifiers
  /// joined by '.', a from-import packing "module|module.name|...".
  std::string specifier;
  /// 1-based line of the importing construct's first character.
  uint32_t line = 0;
  /// How many names the import brings in, at least 1; the edge weight.
  uint16_t used_symbols = 1;
  ImportKind kind = ImportKind::Import;

  friend bool operator==(const RawImport&, const RawImport&) = default;
};

/// Whether a file's bytes hold "cfg(test)" anywhere, comments included: the
/// behaviour analysis counts such Rust files as carrying their own tests.
enum class TestMarker : uint8_t {
  Unknown = 0,  // not looked for (not Rust, unread, or cached without it)
  Absent = 1,
  Present = 2,
};

/// The facts of one file.
struct FileFacts {
  /// Imports in the order the language's walk meets them.
  std::vector<RawImport> imports;
  /// Rust only: names declared with `mod x;`, in walk order, duplicates kept.
  std::vector<std::string> mods;
  /// BLAKE3 of the file's bytes.
  core::Digest digest{};
  core::FileId file = 0;
  /// Imports whose target is not a string literal (TypeScript/JavaScript), or
  /// dynamic-import calls (Python); 0 for Rust.
  uint32_t nonliteral = 0;
  /// Line feeds plus one.
  uint32_t loc = 1;
  FactsLanguage language = FactsLanguage::Script;
  /// Rust only: whether the bytes hold "cfg(test)"; Unknown for other files.
  TestMarker test_marker = TestMarker::Unknown;
  /// The file could not be read and was taken as empty text. Such facts say
  /// nothing about the file and must never be cached.
  bool unread = false;
};

}  // namespace gw::extract
