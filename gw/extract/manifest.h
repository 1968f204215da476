// The project's manifests (package.json, Cargo.toml, pyproject.toml,
// requirements*.txt): declared dependencies, own package names, entry paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gw/core/project_json.h"

namespace gw::extract {

struct DeclaredDependency {
  std::string name;      // as written (package.json, Cargo.toml) or requirement_name (Python)
  std::string manifest;  // relative to the root, '/'-separated, e.g. "services/api/pyproject.toml"
  std::string kind;      // the declaring section, e.g. "devDependencies", "optional:docs"
  friend bool operator==(const DeclaredDependency&, const DeclaredDependency&) = default;
};

struct Manifests {
  std::vector<DeclaredDependency> dependencies;  // discovery order
  std::vector<std::string> entries;              // repository-relative entry paths, some without extension
  std::vector<std::string> packages;             // the project's own package names
  bool found = false;                            // some manifest was read and parsed
};

/// Reads every manifest in `folder` and its subfolders up to four levels below
/// the root (never inside out, dist, .git, venv, .tox, build, .venv, target,
/// vendor, __pycache__, node_modules, site-packages) into `record`. Folders
/// are visited in name order. Never fails; broken manifests are skipped.
void read_manifests(const std::filesystem::path& root, const std::filesystem::path& folder, uint8_t depth,
                    Manifests& record);

/// True for the file names read as manifests: pyproject.toml, package.json,
/// Cargo.toml and requirements*.txt.
bool is_manifest_name(std::string_view name);

/// Reads the manifest `file`, whose name is `name`, into `record`; nothing
/// when it cannot be read or parsed. A file larger than
/// core::kMaxProjectJsonBytes is not read and goes to `passed_over` when
/// given; a requirement whose name would be longer than
/// core::kMaxDependencyNameBytes is passed over.
void read_manifest(const std::filesystem::path& root, const std::filesystem::path& file, std::string_view name,
                   Manifests& record, std::vector<core::PassedOverFile>* passed_over = nullptr);

/// Adds the package.json `file`, already parsed into `doc`, to `record`.
void add_package_json(const std::filesystem::path& root, const std::filesystem::path& file, const nlohmann::json& doc,
                      Manifests& record);

/// Sorts stably by name, then manifest (bytes); kind is not compared.
void sort_declared_dependencies(std::vector<DeclaredDependency>& deps);

/// The tidy form the analysis uses: dependencies sorted and exact repeats
/// dropped, entries and packages sorted and de-duplicated, and every
/// dependency named like one of the project's own packages dropped.
void clean_manifests(Manifests& record);

/// The package name of a requirement text ("Django[argon2]>=4.2; ..." gives
/// "django"), ASCII letters lowered; possibly empty.
std::string requirement_name(std::string_view text);

/// The folder of a manifest relative to the root ('/'-separated), empty for
/// the root itself or a manifest not below the root.
std::string manifest_folder(const std::filesystem::path& root, const std::filesystem::path& manifest);

/// `path` without its leading "./" joined to `folder` ("" leaves it alone);
/// ".." is kept as written.
std::string join_to_folder(std::string_view folder, std::string_view path);

}  // namespace gw::extract
