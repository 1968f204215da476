/*
 * Turns one repository analysis into report lines: the summary and coverage, the graph measures,
 * up to five cycle groups, and up to eight files with the most incoming edges. Figures are taken
 * from the analysis or derived here, while the wording comes from the message catalogue. Paths are
 * grouped and sorted as views into the analysis and copied only when a line is made.
 */
#include "gw/look/scan_report.h"

#include <algorithm>

#include <fmt/format.h>

#include "gw/core/paths.h"
#include "gw/i18n/catalog.h"

namespace gw::look {

namespace {

using i18n::message;

std::string one_decimal(double v) { return fmt::format("{:.1f}", v); }

}  // namespace

std::vector<std::string> print_scan(const RepoAnalysis& a) {
  std::vector<std::string> lines;
  const extract::Extraction& ex = a.extraction;
  const core::Interner& files = ex.files;
  lines.push_back(message("cli.scan-summary", {{"files", std::to_string(a.metrics.file_count)},
                                               {"edges", std::to_string(a.metrics.edge_count)},
                                               {"read", std::to_string(a.extract_ms)},
                                               {"graph", std::to_string(a.graph_ms)},
                                               {"kb", one_decimal(static_cast<double>(a.graph_bytes) / 1024.0)}}));
  // 100 * resolved / total, not 100 * coverage(): the two can round apart at one decimal.
  uint64_t total = uint64_t{ex.resolved} + ex.unresolved;
  // With nothing to resolve the ratio is a full 100.0, which also avoids a division by zero. 2
  // resolved and 1 unresolved give 66.7.
  std::string ratio = total == 0 ? "100.0" : one_decimal(100.0 * static_cast<double>(ex.resolved) / total);
  std::string warn;
  if (!a.coverage_trusted()) warn = std::string(i18n::lookup_message("cli.scan.coverage-low"));
  lines.push_back(message("cli.scan.coverage", {{"ratio", ratio}, {"warn", warn}}));
  lines.emplace_back();
  lines.push_back(message("cli.scan.propagation", {{"ratio", one_decimal(100.0 * a.metrics.propagation_cost)}}));
  lines.push_back(message("cli.scan.largest", {{"n", std::to_string(a.metrics.largest_scc)}}));
  lines.push_back(message("cli.scan.cyclic", {{"ratio", one_decimal(100.0 * a.metrics.cyclic_ratio)}}));

  // Cycle groups: files of cycle components with two or more files.
  const graph::Components& cyc = a.cycle_components;
  std::vector<std::vector<std::string_view>> groups;
  // Maps a component to its place in `groups`; -1 marks one with fewer than two files. Sizes 1, 3,
  // 2 give -1, 0, 1.
  std::vector<int64_t> group_of(cyc.count(), -1);
  for (uint32_t c = 0; c < cyc.count(); ++c) {
    if (cyc.sizes[c] >= 2) {
      group_of[c] = static_cast<int64_t>(groups.size());
      groups.emplace_back();
    }
  }
  for (core::FileId f = 0; f < files.length(); ++f) {
    // The component table is indexed by file id and must cover all ids of `files`.
    int64_t g = group_of[cyc.component[f]];
    if (g >= 0) groups[static_cast<size_t>(g)].push_back(files.text(f));
  }
  if (!groups.empty()) {
    // This sort must come first: the tie-break below takes front() as a group's smallest path. No
    // group is empty here, since each stands for a component of at least two files.
    for (auto& g : groups) std::sort(g.begin(), g.end());
    std::stable_sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
      if (x.size() != y.size()) return x.size() > y.size();
      return x.front() < y.front();
    });
    // Cut only after ordering, so that the five largest groups stay.
    if (groups.size() > 5) groups.resize(5);
    lines.emplace_back();
    lines.emplace_back(i18n::lookup_message("cli.scan.cycles"));
    for (size_t k = 0; k < groups.size(); ++k) {
      const auto& g = groups[k];
      lines.push_back(
          message("cli.scan.cycle-head", {{"n", std::to_string(k + 1)}, {"size", std::to_string(g.size())}}));
      for (size_t i = 0; i < g.size() && i < 8; ++i) {
        lines.push_back(message("cli.scan.cycle-file", {{"path", core::terminal_text(g[i])}}));
      }
      // A group of 11 files lists 8 and reports 3 more.
      if (g.size() > 8) lines.push_back(message("cli.scan.cycle-more", {{"n", std::to_string(g.size() - 8)}}));
    }
    lines.emplace_back(i18n::lookup_message("cli.scan.cycle-note"));
  }

  lines.emplace_back();
  lines.emplace_back(i18n::lookup_message("cli.scan.hot"));
  std::vector<uint32_t> direct = core::in_degrees(ex.graph);
  std::vector<core::FileId> rows(files.length());
  for (core::FileId f = 0; f < rows.size(); ++f) rows[f] = f;
  // Only the first eight are shown: no need to order the rest.
  constexpr size_t kHotRows = 8;
  auto shown = rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), kHotRows));
  // The path settles equal counts, because partial_sort promises no order among equals.
  std::partial_sort(rows.begin(), shown, rows.end(), [&](core::FileId x, core::FileId y) {
    if (direct[x] != direct[y]) return direct[x] > direct[y];
    return files.text(x) < files.text(y);
  });
  for (size_t i = 0; i < rows.size() && i < kHotRows; ++i) {
    core::FileId f = rows[i];
    // Files without incoming edges sort last, so counts of 4, 1 and 0 give two lines.
    if (direct[f] == 0) continue;
    // `reached_by` may be shorter than the file list; a file past its end shows 0.
    uint32_t indirect = f < a.reached_by.size() ? a.reached_by[f] : 0;
    lines.push_back(message("cli.scan.hot-line", {{"direct", std::to_string(direct[f])},
                                                  {"indirect", std::to_string(indirect)},
                                                  {"path", core::terminal_text(files.text(f))}}));
  }
  return lines;
}

}  // namespace gw::look
