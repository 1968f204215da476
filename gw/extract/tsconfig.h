// Import aliases of a TypeScript or JavaScript project, `baseUrl` and `paths`,
// and where it builds to, `outDir` and `rootDir`: of tsconfig.json or
// jsconfig.json, with their `extends` chain.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/project_json.h"

namespace gw::extract {

struct PathAlias {
  std::string pattern;               // as written, e.g. "app/*"
  std::vector<std::string> targets;  // as written, in array order
  friend bool operator==(const PathAlias&, const PathAlias&) = default;
};

struct TsConfig {
  std::vector<PathAlias> paths;         // ascending byte order of the pattern
  std::optional<std::string> base_url;  // repository-relative, normalised; "" is the root
  // `outDir` and `rootDir`, repository-relative and normalised, each anchored
  // at the file that sets it ("${configDir}" at the file the chain started
  // from); none when unset or when it climbs above the root.
  std::optional<std::string> out_dir;
  std::optional<std::string> root_dir;
  friend bool operator==(const TsConfig&, const TsConfig&) = default;
};

/// Reads one configuration `file` and, from depth 0 and 1, the base file its
/// `extends` names ("./..." only; a package specifier is not followed). A base
/// file that lies outside `root` is not read. Never fails: a missing,
/// unreadable or malformed file contributes nothing, and so does one past the
/// size or nesting bound of core::parse_project_json, which is added to
/// `passed_over` when given.
TsConfig load_tsconfig(const std::filesystem::path& root, const std::filesystem::path& file, uint8_t depth,
                       std::vector<core::PassedOverFile>* passed_over = nullptr);

/// The configuration of the project: "tsconfig.json" in the root when such an
/// entry exists, else "jsconfig.json", else the empty configuration.
TsConfig load_project_tsconfig(const std::filesystem::path& root,
                               std::vector<core::PassedOverFile>* passed_over = nullptr);

/// The same for a folder below the root, such as a package's own folder; its
/// `extends` chain is followed as far as it stays inside `root`.
TsConfig load_folder_tsconfig(const std::filesystem::path& root, const std::filesystem::path& folder,
                              std::vector<core::PassedOverFile>* passed_over = nullptr);

/// The text with `//` and `/* */` comments outside strings removed.
std::string strip_json_comments(std::string_view text);

/// The text without every ',' whose next non-blank character is '}' or ']'.
std::string strip_trailing_commas(std::string_view text);

}  // namespace gw::extract
