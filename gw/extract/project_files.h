// The project files read beside the sources, package.json packages and
// manifests, found in one pass over the top folders of the tree.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gw/core/project_json.h"
#include "gw/extract/folder_packages.h"
#include "gw/extract/manifest.h"
#include "gw/extract/packages.h"

namespace gw::extract {

struct ProjectFiles {
  std::vector<JsPackage> packages;  // as read_package_entries gives them
  Manifests manifests;              // as read_manifests gives them
  /// package.json files past a size or nesting bound, and other manifests
  /// past the size bound, in the order met: read by neither reader, as broken
  /// files are.
  std::vector<core::PassedOverFile> passed_over;
  /// Each package.json read, by folder relative to the root, as
  /// read_folder_package gives it (empty when it could not be read): import
  /// resolution asks some of them again.
  std::vector<std::pair<std::string, FolderPackage>> package_jsons;
};

/// What read_package_entries and read_manifests give for `root` from its root
/// folder on, with each folder listed and each package.json read only once.
ProjectFiles read_project_files(const std::filesystem::path& root);

}  // namespace gw::extract
