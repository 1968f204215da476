// The package.json packages of a repository with their candidate entry files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace gw::extract {

/// A way into a package from outside other than its name alone: a subpath
/// of its "exports" ("./adapters/express"), or a command of its "bin".
struct PublishedEntry {
  /// What an import writes after the package's name and a '/', without the
  /// leading "./" ("adapters/express"; "" for "." itself, which an import
  /// names by the package's name alone); may hold one '*' pattern. For a
  /// command: its target's path in the package ("dist/cli.js").
  std::string subpath;
  /// The files the package.json names for it, every condition's target in key
  /// order (nested conditions and fallback arrays included), joined with the
  /// package's folder and normalised; they need not exist (they often lie in
  /// a build folder that is not walked). Type declarations are left out: the
  /// targets of a "types" condition and declaration files (".d.ts",
  /// ".d.mts", ".d.cts") are no code that runs.
  std::vector<std::string> targets;
  bool command = false;  // from "bin"
  friend bool operator==(const PublishedEntry&, const PublishedEntry&) = default;
};

/// At most this many published and closed subpaths are read from one
/// package.json, and at most this many of them may be '*' patterns; the rest
/// are passed over.
inline constexpr size_t kMaxPublishedEntries = 2048;
inline constexpr size_t kMaxPublishedPatterns = 64;

struct JsPackage {
  std::string name;    // the package.json "name", never empty
  std::string folder;  // relative to the root, '/'-separated; "" for the root
  // Candidate entry paths, repository-relative and normalised; they need not
  // exist: the resolver probes each with extensions and index files. They
  // answer an import of the package's name, so only the main entry's
  // conditions are followed here.
  std::vector<std::string> entries;
  // "main" and "module" as one "." of their own, then every subpath of
  // "exports" (".", when it is named, included) and every command of "bin",
  // in the file's key order: what reachability starts from besides the
  // entries above. Never used to resolve an import.
  std::vector<PublishedEntry> published;
  // The subpaths "exports" keeps closed (null), written as a subpath above
  // ("internal/*"): what they match is no way in, whatever pattern is wider.
  std::vector<std::string> closed;
  // The `outDir` and `rootDir` of the package's own tsconfig.json (else
  // jsconfig.json), repository-relative: where its build lands and the
  // sources it is built from. None when unset; read by read_package_entries,
  // not by add_js_package.
  std::optional<std::string> out_dir;
  std::optional<std::string> root_dir;
  friend bool operator==(const JsPackage&, const JsPackage&) = default;
};

/// Appends one JsPackage per usable package.json in `folder` and its
/// subfolders, at most four levels below it, never inside node_modules, dist,
/// build, out, target or .git, with the build folders of its tsconfig.
/// Folders are visited in name order. Never fails.
void read_package_entries(const std::filesystem::path& root, const std::filesystem::path& folder, uint8_t depth,
                          std::vector<JsPackage>& out);

/// Appends the JsPackage of the parsed package.json `doc` in `folder`, when it
/// is an object with a non-empty "name" and `folder` lies below `root`.
void add_js_package(const std::filesystem::path& root, const std::filesystem::path& folder, const nlohmann::json& doc,
                    std::vector<JsPackage>& out);

/// Orders packages by the byte length of their name, longest first; equal
/// lengths keep their order.
void sort_packages_by_name_length(std::vector<JsPackage>& packages);

}  // namespace gw::extract
