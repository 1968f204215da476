// The package.json files of a repository's folders as import resolution asks
// for them: the main file of a folder that a relative import names, and the
// packages that a package.json names by path. Each file is read once: by the
// package scan, else when first asked for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gw/core/interner.h"
#include "gw/core/project_json.h"

namespace gw::extract {

/// The relative path of a dependency that a package.json names by path
/// instead of a version: "file:" or "link:" followed by a relative path, or
/// "workspace:" followed by one that starts with "./" or "../" (or is "." or
/// ".."). Nothing for a version or range ("workspace:*", "^1.2"), an absolute
/// path or URL, or an empty path.
std::optional<std::string_view> dependency_path(std::string_view spec);

/// What import resolution takes from one package.json.
struct FolderPackage {
  std::optional<std::string> main;                         // as FolderPackages::main gives it
  std::vector<std::pair<std::string, std::string>> links;  // dependency name, folder: as FolderPackages::linked
  friend bool operator==(const FolderPackage&, const FolderPackage&) = default;
};

/// What `doc`, the package.json of `folder` (relative to the root), tells
/// import resolution.
FolderPackage read_folder_package(std::string_view folder, const nlohmann::json& doc);

class FolderPackages {
 public:
  /// Knows no package.json.
  FolderPackages() = default;
  /// `folders`: the folders below `root` that hold a package.json, relative
  /// to it ("" for the root). A file past a bound of the JSON reader is named
  /// in `passed_over` (when given) unless it is there already. `known`: the
  /// package.json files read already, by folder (an empty FolderPackage for
  /// one that could not be read), which are not read again.
  FolderPackages(std::filesystem::path root, const std::vector<std::string>& folders,
                 std::vector<core::PassedOverFile>* passed_over,
                 std::vector<std::pair<std::string, FolderPackage>> known = {});

  /// The "main" of the package.json in `folder`, joined with the folder and
  /// normalised; nothing when the folder holds none, when "main" is no
  /// non-empty string, or when it climbs out of the root.
  std::optional<std::string_view> main(std::string_view folder);

  /// The nearest folder at or above `folder` (relative to the root) that
  /// holds a package.json: the package a file in `folder` belongs to.
  std::optional<std::string_view> own_folder(std::string_view folder) const;

  /// The folder, normalised and relative to the root, that the package.json
  /// of `folder` names by path (dependency_path) for the dependency `name`, in
  /// "dependencies", "devDependencies", "peerDependencies" or
  /// "optionalDependencies"; nothing when it names none or one outside the root.
  std::optional<std::string_view> linked(std::string_view folder, std::string_view name);

 private:
  const FolderPackage& read(std::string_view folder);

  std::filesystem::path root_;
  std::vector<core::PassedOverFile>* passed_over_ = nullptr;
  // Every folder holding a package.json; its content once read.
  std::unordered_map<std::string, std::optional<FolderPackage>, core::StringHash, std::equal_to<>> folders_;
};

}  // namespace gw::extract
