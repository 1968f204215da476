// Turning TypeScript and JavaScript import specifiers into repository files:
// the path index with its candidate lookup, the two path-text operations, and
// the resolution of one specifier through tsconfig aliases, packages and baseUrl.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gw/core/interner.h"
#include "gw/extract/folder_packages.h"
#include "gw/extract/packages.h"
#include "gw/extract/tsconfig.h"

namespace gw::extract {

using core::FileId;

struct PathIndex {
  // Longest name first; left empty by build_path_index, filled by the caller.
  std::vector<JsPackage> packages;
  std::unordered_map<std::string, FileId, core::StringHash, std::equal_to<>> by_path;
  // Path of a script file without its extension -> the first such path in
  // FileId order.
  std::unordered_map<std::string, FileId, core::StringHash, std::equal_to<>> by_stem;
};

/// The index of every interned path, by full text and by stem.
PathIndex build_path_index(const core::Interner& files);

/// The file a candidate path stands for, first hit wins: the exact path, the
/// path with a script extension added (ts, tsx, mts, cts, js, jsx, mjs, cjs),
/// a script file of the same stem when the candidate's own extension is a
/// script one (so "a.js" finds "a.ts", but "a.types" never finds "a.ts"),
/// then its index file.
std::optional<FileId> resolve_specifier(const PathIndex& index, std::string_view candidate);

/// Whether the last extension of a path names a file that is not source code:
/// a stylesheet, image, font, data, document or other asset ("x.css", "x.json").
bool is_asset_path(std::string_view path);

/// The folder of a '/'-separated path: the text before its last '/', empty
/// when it has none.
std::string_view folder_of(std::string_view path);

/// The text without the extension of its last segment; nothing when that
/// segment holds no '.'.
std::optional<std::string_view> strip_extension(std::string_view path);

/// `text` appended to `folder` with one '/', after trailing '/' of the folder
/// and leading "./" of the text are removed. ".." is left for normalize_path.
std::string join_path(std::string_view folder, std::string_view text);

/// The path without empty, "." and ".." segments (".." removes the segment
/// before it, or vanishes at the start); never leads outside the root.
/// `climbed`, when given, tells whether some ".." vanished at the start.
std::string normalize_path(std::string_view path, bool* climbed = nullptr);

enum class ResolutionKind : uint8_t { Resolved, Unresolved, External };

/// The outcome of one import. Unresolved carries a reason: 1 the specifier
/// was tried and found no file, 2 the specifier is empty.
struct JsResolution {
  ResolutionKind kind = ResolutionKind::External;
  FileId target = 0;   // Resolved only
  uint8_t reason = 0;  // Unresolved only
  friend bool operator==(const JsResolution&, const JsResolution&) = default;
};

/// Resolves specifier `s` imported by the file at `importer` (a repository
/// path): relative and root-relative paths, tsconfig path patterns, packages of
/// the repository (longest name first) and baseUrl, else external. A path
/// pattern that matches but names no file leaves the import unresolved (an
/// asset stays external); only the catch-all pattern "*" falls through to the
/// packages, baseUrl and external. A relative import of an asset that no
/// source file answers to is external: assets are no graph files.
/// A relative specifier is tried whole, then without a query or fragment
/// ("./worker.js?worker"); one that names a folder holding a package.json
/// (known to `folders`) finds its "main" before its index file. Of packages
/// that share a name, the importer's own package.json (known to `folders`)
/// may name one by path; else the one nearest to the importer is meant.
JsResolution resolve_js_import(const PathIndex& index, const TsConfig& config, std::string_view importer,
                               std::string_view s, FolderPackages* folders = nullptr);

}  // namespace gw::extract
