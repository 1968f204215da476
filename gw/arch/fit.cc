/*
 * Measures how many of a repository's files fall under the folders of each template and ranks the
 * results. fit_templates collects the paths from the analysis and hands them to detect_templates,
 * which picks a source root and calls match_layers for each template under that root and at the
 * top level. The two encoders then turn finished matches into JSON, sharing match_json for the
 * members they have in common. Ranking and encoding both take the ratio from fit_share.
 */
#include "gw/arch/fit.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "gw/look/analysis.h"

namespace gw::arch {

namespace {

using nlohmann::json;

/// The members both fit encodings share.
json match_json(const TemplateMatch& m) {
  // Roles are written as [name, count] pairs in an array, which keeps the layer order; an object
  // of nlohmann::json would sort them by name.
  json roles = json::array();
  for (const auto& [name, n] : m.per_role) roles.push_back(json::array({name, n}));
  json out = json::object();
  out["per_role"] = std::move(roles);
  out["placed"] = m.placed();
  out["ratio"] = fit_share(m);
  out["template"] = m.template_;
  out["total"] = m.total;
  return out;
}

}  // namespace

double fit_share(const TemplateMatch& match) {
  // Without this, no files would give 0 / 0, a NaN that cannot be ranked.
  if (match.total == 0) return 1.0;
  return static_cast<double>(match.placed()) / static_cast<double>(match.total);
}

std::string pick_source_root(std::span<const std::string_view> paths) {
  static constexpr std::array<std::string_view, 4> kCandidates = {"src", "source", "lib", "app"};
  if (paths.empty()) return {};
  std::string_view best;
  size_t best_count = 0;
  for (std::string_view candidate : kCandidates) {
    // The length check comes first so that the index after the candidate exists. A file named
    // "src" is too short, and "srcx/a.ts" fails on the slash.
    size_t count = std::count_if(paths.begin(), paths.end(), [&](std::string_view p) {
      return p.size() > candidate.size() && p.starts_with(candidate) && p[candidate.size()] == '/';
    });
    // Strictly greater, so on equal counts the earlier candidate stays.
    if (count > best_count) {
      best = candidate;
      best_count = count;
    }
  }
  // Doubling the count avoids the rounding of a halved total: 3 of 7 files gives 6 < 7 and no
  // root, whereas 7 / 2 would round down to 3 and let it pass.
  if (best_count == 0 || 2 * best_count < paths.size()) return {};
  return std::string(best);
}

TemplateMatch match_layers(const Template& t, std::string_view root, std::span<const std::string_view> paths) {
  TemplateMatch m;
  m.template_ = std::string(t.id);
  m.root = std::string(root);
  m.total = paths.size();
  // Every folder's prefix once, with the index of its layer.
  std::vector<std::pair<std::string, size_t>> prefixes;
  // Each layer gets its entry even if no file lands in it, so a layer's index is also its index in
  // per_role.
  for (size_t layer = 0; layer < t.layers.size(); ++layer) {
    m.per_role.emplace_back(std::string(t.layers[layer].name), 0);
    for (std::string_view dir : t.layers[layer].dirs) {
      // The closing slash keeps "features2/a.ts" out of the folder "features".
      prefixes.emplace_back(folder_under(root, dir) + "/", layer);
    }
  }
  for (std::string_view path : paths) {
    // Points into `prefixes`, which must not grow any more once this loop runs.
    const std::pair<std::string, size_t>* winner = nullptr;
    for (const auto& candidate : prefixes) {
      // Strictly longer wins, so the earlier layer keeps a tie.
      if (path.starts_with(candidate.first) && (winner == nullptr || candidate.first.size() > winner->first.size())) {
        winner = &candidate;
      }
    }
    if (winner == nullptr) {
      m.unplaced.emplace_back(path);
    } else {
      ++m.per_role[winner->second].second;
    }
  }
  // Makes the list independent of the order the paths came in.
  std::sort(m.unplaced.begin(), m.unplaced.end());
  return m;
}

std::vector<TemplateMatch> detect_templates(std::span<const std::string_view> paths) {
  std::string root = pick_source_root(paths);
  std::vector<TemplateMatch> matches;
  for (const Template& t : all_templates()) {
    // The rooted match goes in before the top-level one, and the stable sort below keeps that
    // order when both have the same share.
    if (!root.empty()) matches.push_back(match_layers(t, root, paths));
    matches.push_back(match_layers(t, "", paths));
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const TemplateMatch& a, const TemplateMatch& b) { return fit_share(a) > fit_share(b); });
  return matches;
}

std::vector<TemplateMatch> fit_templates(const std::filesystem::path& root, std::optional<std::string>* store_problem) {
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  // Written on each call when given, so an earlier problem in the caller's variable does not
  // linger.
  if (store_problem != nullptr) *store_problem = analysis.store_problem;
  std::vector<std::string_view> paths;
  const core::Interner& files = analysis.extraction.files;
  paths.reserve(files.length());
  // The matches copy the paths they keep into strings of their own, so these views are needed only
  // until detect_templates returns.
  files.for_each([&](core::FileId, std::string_view path) { paths.push_back(path); });
  return detect_templates(paths);
}

json encode_fit_report(std::span<const TemplateMatch> matches) {
  json out = json::array();
  for (const TemplateMatch& m : matches) {
    json one = match_json(m);
    // 8 of 10 is adoptable: compared in whole numbers, so no rounding decides.
    one["adoptable"] = m.total == 0 || 5 * m.placed() >= 4 * m.total;
    one["unplaced"] = m.unplaced;
    out.push_back(std::move(one));
  }
  return out;
}

json fit_matches_json(std::span<const TemplateMatch> matches) {
  json out = json::array();
  for (const TemplateMatch& m : matches) {
    json one = match_json(m);
    one["source_root"] = m.root;
    // Just the number here, where encode_fit_report lists the paths.
    one["unplaced"] = m.unplaced.size();
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace gw::arch
