// The package.json packages of a repository with their candidate entry files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace gw::extract {

struct JsPackage {
  std::string name;    // the package.json "name", never empty
  std::string folder;  // relative to the root, '/'-separated; "" for the root
  // Candidate entry paths, repository-relative and normalised; they need not
  // exist: the resolver probes each with extensions and index files.
  std::vector<std::string> entries;
  friend bool operator==(const JsPackage&, const JsPackage&) = default;
};

/// Appends one JsPackage per usable package.json in `folder` and its
/// subfolders, at most four levels below it, never inside node_modules, dist,
/// build, out, target or .git. Folders are visited in name order. Never fails.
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
