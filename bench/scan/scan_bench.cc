// Cold analysis of real trees: time, files/s, peak memory, coverage and the
// most frequent unresolved specifiers. With --threads N the global pool is
// limited to N threads.
//
// With --cached, each tree is analysed twice through its project database
// (created under DIR/.gantrywell): a cold run, then a warm one.
//
//   gw-scan-bench [--threads N] [--top K] [--cached] DIR...
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>

#include "gw/look/analysis.h"

int main(int argc, char** argv) {
  size_t threads = 0, top = 10;
  bool cached = false;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) {
      threads = std::stoul(argv[++i]);
    } else if (a == "--cached") {
      cached = true;
    } else if (a == "--top" && i + 1 < argc) {
      top = std::stoul(argv[++i]);
    } else {
      dirs.push_back(a);
    }
  }
  std::unique_ptr<tbb::global_control> limit;
  if (threads > 0) limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  for (const std::string& dir : dirs) {
    if (cached) {
      std::filesystem::remove_all(std::filesystem::path(dir) / ".gantrywell");
      for (const char* label : {"cold", "warm"}) {
        auto t0 = std::chrono::steady_clock::now();
        gw::look::RepoAnalysis a = gw::look::analyze_with_store(dir);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fmt::print("{} {}: {} files, {} reused, {:.3f} s\n", dir, label, a.extraction.files.length(),
                   a.extraction.reused, secs);
      }
      continue;
    }
    auto t0 = std::chrono::steady_clock::now();
    gw::look::RepoAnalysis a = gw::look::analyze_uncached(dir);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    struct rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const auto& ex = a.extraction;
    fmt::print("{}: {} files in {:.3f} s ({:.0f} files/s), extract {} ms, graph {} ms, peak RSS {} MB\n", dir,
               ex.files.length(), secs, ex.files.length() / std::max(secs, 1e-9), a.extract_ms, a.graph_ms,
               ru.ru_maxrss / 1024);
    fmt::print("  resolved {}, unresolved {}, external {}, nonliteral {}; coverage {:.1f}%\n", ex.resolved,
               ex.unresolved, ex.external, ex.nonliteral, 100 * a.coverage());
    std::map<std::string, size_t> counts;
    std::map<std::string, std::string> example;
    for (const auto& u : ex.unresolved_imports) {
      ++counts[u.text];
      example.try_emplace(u.text, std::string(ex.files.text(u.file)));
    }
    std::vector<std::pair<size_t, std::string>> ranked;
    for (auto& [text, n] : counts) ranked.emplace_back(n, text);
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (size_t i = 0; i < ranked.size() && i < top; ++i) fmt::print("    {:6}  {}  (e.g. {})\n", ranked[i].first, ranked[i].second, example[ranked[i].second]);
  }
}
