// How well the code of a repository already sits in each template: per
// template and source root, how many files fall under each layer's folders
// and which fall under none, ranked best first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gw/arch/templates.h"

namespace gw::arch {

/// One template measured under one source root.
struct TemplateMatch {
  std::string template_;  // the template's id
  std::string root;       // empty for the top level
  std::vector<std::pair<std::string, uint64_t>> per_role;  // every layer, in layer order
  std::vector<std::string> unplaced;                        // sorted by bytes
  uint64_t total = 0;  // every file given, also those outside the root
  bool operator==(const TemplateMatch&) const = default;

  uint64_t placed() const { return total - unplaced.size(); }
};

/// placed / total; exactly 1.0 when total is 0.
double fit_share(const TemplateMatch& match);

/// The source root of a list of repository-relative paths: the first of
/// "src", "source", "lib", "app" with the most files under it, when it holds
/// at least half of all files; else empty.
std::string pick_source_root(std::span<const std::string_view> paths);

/// Each file goes to the layer whose folder prefix (root, '/', folder, '/')
/// is the longest that the path starts with; the earlier layer on equal
/// length. A file no folder takes is unplaced.
TemplateMatch match_layers(const Template& t, std::string_view root, std::span<const std::string_view> paths);

/// Every template in catalogue order, under the source root first when there
/// is one and at the top level, ranked by fit share (stable, highest first).
std::vector<TemplateMatch> detect_templates(std::span<const std::string_view> paths);

/// detect_templates over the files of the analysed repository at `root`, in
/// file-id order. Why the project database could not serve the analysis goes
/// to `store_problem` when given.
std::vector<TemplateMatch> fit_templates(const std::filesystem::path& root,
                                         std::optional<std::string>* store_problem = nullptr);

/// The fit answer: one object per match in ranking order, with `adoptable`
/// (at least 0.8 placed, or no files), `per_role`, `placed`, `ratio`,
/// `template`, `total` and every `unplaced` path.
nlohmann::json encode_fit_report(std::span<const TemplateMatch> matches);

/// The fit array a person's tools read at the terminal: per match `per_role`,
/// `placed`, `ratio`, `source_root`, `template`, `total` and the number of
/// `unplaced` files.
nlohmann::json fit_matches_json(std::span<const TemplateMatch> matches);

}  // namespace gw::arch
