// The spec check on a real tree: the analysis once, then the check several
// times, with the findings counted by kind. The check reads the analysis
// and compiles each glob list of the spec once, so it should cost little
// next to the analysis.
//
//   gw-check-bench ROOT SPEC [--rounds N] [--show K]
//
// SPEC is a spec.toml written for the tree; decision documents are read from
// ROOT's .gantrywell/decisions when there are any. --show prints the first K
// findings of every kind with their English titles.

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gw/look/analysis.h"
#include "gw/spec/check.h"
#include "gw/spec/read.h"
#include "gw/spec/texts.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: gw-check-bench ROOT SPEC [--rounds N] [--show K]\n");
    return 2;
  }
  std::string root = argv[1], spec_path = argv[2];
  int rounds = 10, show = 0;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (opt == "--show") show = std::atoi(argv[i + 1]);
  }

  auto t0 = std::chrono::steady_clock::now();
  gw::look::RepoAnalysis analysis = gw::look::analyze_uncached(root);
  double analysis_ms = ms_since(t0);

  auto spec = gw::spec::parse_spec(spec_path);
  if (!spec) {
    fmt::print(stderr, "spec: {}\n", spec.error().detail);
    return 2;
  }
  auto decisions = gw::spec::read_decisions(root);
  if (!decisions) {
    fmt::print(stderr, "decisions: {}\n", decisions.error().detail);
    return 2;
  }
  gw::spec::CheckInput in = gw::spec::check_input(analysis, *spec);
  in.decisions = *decisions;

  std::vector<double> times;
  gw::spec::CheckResult result;
  for (int r = 0; r < rounds; ++r) {
    auto t1 = std::chrono::steady_clock::now();
    auto checked = gw::spec::check_spec(in);
    times.push_back(ms_since(t1));
    if (!checked) {
      fmt::print(stderr, "check: {}\n", checked.error().detail);
      return 2;
    }
    result = std::move(*checked);
  }
  std::sort(times.begin(), times.end());

  fmt::print("files {}  edges {}  resolved {}  unresolved {}\n", analysis.extraction.files.length(),
             analysis.extraction.graph.edge_count(), analysis.extraction.resolved, analysis.extraction.unresolved);
  fmt::print("analysis {:.1f} ms (extract {} ms, graph {} ms)\n", analysis_ms, analysis.extract_ms, analysis.graph_ms);
  fmt::print("check    {:.2f} ms median, {:.2f} ms best of {}\n", times[times.size() / 2], times.front(), rounds);
  fmt::print("findings {}  spec coverage {:.3f}  orphans {}  justified {}\n", result.all.size(), result.spec_coverage,
             result.orphans.size(), result.justified.size());

  std::map<std::string_view, std::vector<const gw::spec::Violation*>> by_kind;
  for (const gw::spec::Violation& v : result.all) by_kind[gw::spec::violation_tag(v)].push_back(&v);
  for (const auto& [tag, list] : by_kind) {
    fmt::print("  {:<20} {}\n", tag, list.size());
    for (int i = 0; i < show && i < static_cast<int>(list.size()); ++i) {
      std::string paths;
      for (std::string_view p : gw::spec::violation_paths(*list[i])) {
        paths += (paths.empty() ? "" : " -> ") + std::string(p);
        if (paths.size() > 160) break;
      }
      fmt::print("      {}: {}\n", gw::spec::violation_title(*list[i]), paths);
    }
  }
  return 0;
}
