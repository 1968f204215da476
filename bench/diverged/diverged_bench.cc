// The search for copies fixed on one side only next to a cold scan of the
// same tree: the scan parses every file once for its imports and surfaces,
// the search reads and parses every file again for its function shapes and
// compares them. Best of the rounds, wall time and processor time (all
// threads) of each, and what was found as a check.
//
//   gw-diverged-bench [--rounds N] CORPUS...
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gw/engine/compare/divergence.h"
#include "gw/look/analysis.h"

namespace fs = std::filesystem;

namespace {

struct Spent {
  double wall = 1e300;
  double cpu = 1e300;
};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Fn>
void measure(Spent& best, Fn&& fn) {
  double c0 = cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  fn();
  best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  best.cpu = std::min(best.cpu, cpu_seconds() - c0);
}

void run(const fs::path& corpus, int rounds) {
  Spent scan, search;
  gw::look::RepoAnalysis analysis;
  gw::engine::DivergenceReport report;
  for (int r = 0; r < rounds; ++r) {
    measure(scan, [&] { analysis = gw::look::analyze_uncached(corpus); });
    measure(search, [&] { report = gw::engine::diverged(analysis); });
  }
  fmt::print("{}\n  {} files, {} functions compared, {} pairs\n", corpus.string(), report.parsed_files,
             report.compared, report.found.size());
  fmt::print("  cold scan {:8.0f} ms wall {:8.0f} ms cpu\n", scan.wall * 1e3, scan.cpu * 1e3);
  fmt::print("  diverged  {:8.0f} ms wall {:8.0f} ms cpu  ({:.2f}x the scan's wall time, {:.2f}x its cpu)\n\n",
             search.wall * 1e3, search.cpu * 1e3, search.wall / scan.wall, search.cpu / scan.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<fs::path> corpora;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      corpora.emplace_back(a);
    }
  }
  if (corpora.empty()) {
    fmt::print(stderr, "usage: gw-diverged-bench [--rounds N] CORPUS...\n");
    return 2;
  }
  for (const fs::path& c : corpora) run(c, rounds);
  return 0;
}
