// The extraction of a whole repository: every source file interned, its
// imports parsed (or taken from the facts cache) and resolved into edges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gw/core/digest.h"
#include "gw/core/interner.h"
#include "gw/core/project_json.h"
#include "gw/extract/cargo.h"
#include "gw/extract/facts.h"
#include "gw/extract/manifest.h"
#include "gw/extract/packages.h"
#include "gw/extract/resolve.h"
#include "gw/extract/stamp.h"
#include "gw/extract/tsconfig.h"
#include "gw/core/csr.h"

namespace gw::extract {

/// What the cache keeps of a file's facts.
struct CachedFacts {
  std::vector<RawImport> imports;
  std::vector<std::string> mods;
  uint32_t nonliteral = 0;
  uint32_t loc = 1;
  core::Digest hash{};
  TestMarker test_marker = TestMarker::Unknown;
  /// The kExtractionVersion the facts were made by; 0 when the row names none.
  uint32_t extraction = 0;
  friend bool operator==(const CachedFacts&, const CachedFacts&) = default;
};

/// One file parsed afresh, handed to the saver.
struct FactsRow {
  FileStamp stamp;
  std::string path;
  std::vector<RawImport> imports;
  std::vector<std::string> mods;
  core::Digest hash{};
  uint32_t nonliteral = 0;
  uint32_t loc = 1;
  TestMarker test_marker = TestMarker::Unknown;
  uint32_t extraction = kExtractionVersion;
};

using CachedFactsMap = std::unordered_map<std::string, std::pair<FileStamp, CachedFacts>, core::StringHash,
                                          std::equal_to<>>;
/// Gives every cached row; never fails (an unusable cache is an empty map).
using FactsLoader = std::function<CachedFactsMap()>;
/// Stores the rows of files parsed afresh; its failures stay its own.
using FactsSaver = std::function<void(const std::vector<FactsRow>&)>;

struct UnresolvedImport {
  std::string text;  // the specifier, or "mod {name};" for a Rust module declaration
  core::FileId file = 0;
  uint8_t reason = 1;  // 1: tried and not found; 2: empty specifier
  friend bool operator==(const UnresolvedImport&, const UnresolvedImport&) = default;
  friend std::ostream& operator<<(std::ostream& os, const UnresolvedImport& u) {
    return os << "{\"" << u.text << "\" file " << u.file << " reason " << int{u.reason} << "}";
  }
};

/// A source file larger than this (a generated bundle, most likely) is not
/// parsed: parsing takes many times a file's size in memory.
inline constexpr uint64_t kMaxParsedFileBytes = uint64_t{16} << 20;

/// What the files being parsed at once may take in memory, as estimated from
/// their sizes: a file of 1 MiB or more waits until its estimate fits beside
/// those of the files already being parsed (one file alone always goes).
inline constexpr uint64_t kParseMemoryBudget = uint64_t{2} << 30;

struct Extraction {
  core::Interner files;
  core::CsrGraph graph;  // all edges of all kinds, repeats merged
  std::vector<UnresolvedImport> unresolved_imports;
  std::vector<uint32_t> loc;          // per FileId
  std::vector<core::Digest> digests;  // per FileId
  std::vector<TestMarker> test_markers;  // per FileId; Unknown except for Rust files
  std::vector<FileStamp> stamps;          // per FileId: the walk's, which the facts and digest belong to
  /// Source files past kMaxParsedFileBytes, in path order: not parsed, counted
  /// as unread, never cached.
  std::vector<std::string> too_large;
  /// Project JSON files (tsconfig.json and its bases, package.json) past a
  /// size or nesting bound, read as broken files, and ignore files read in
  /// part (ReadInPart): named at the terminal.
  std::vector<core::PassedOverFile> passed_over;
  uint64_t reused = 0;
  uint32_t resolved = 0;
  uint32_t unresolved = 0;
  uint32_t external = 0;
  uint32_t nonliteral = 0;
  // The project files the resolution read, kept for the analysis that follows.
  std::vector<JsPackage> packages;  // longest name first (sort_packages_by_name_length)
  std::vector<CrateRoot> crates;    // read_cargo_workspace
  Manifests manifests;              // read_manifests from the root, as read (not cleaned)
  TsConfig tsconfig;                // load_project_tsconfig: the path patterns imports were resolved with
  /// The index of `files` the resolution used, its packages moved to
  /// `packages` above (as build_path_index leaves them: empty).
  PathIndex path_index;
};

/// Extracts the repository at `root`. Never fails: an unreadable root gives an
/// empty result. `load` is called once; `save` at most once, only with rows.
Extraction extract_repository(const std::filesystem::path& root, const FactsLoader& load, const FactsSaver& save);

}  // namespace gw::extract
