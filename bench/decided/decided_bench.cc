// Writes N decided records (default 500) into one region's folder and times
// live_decisions over it, eleven runs: the write gate reads them on every
// agent write. Target: under 10 ms; exit status 1 when the median is not.
// The processor time of all threads is printed beside the wall time: on a
// busy machine it tells the work from the waiting.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "gw/engine/memory/decided.h"
#include "gw/history/test_repo.h"

namespace fs = std::filesystem;
using namespace gw;

int main(int argc, char** argv) {
  uint32_t count = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 500;
  history::testing::TempDir scratch;  // removed on every way out
  const fs::path& root = scratch.dir();
  const std::string region = "app/billing";
  fs::path folder = engine::decided_region_dir(root, region);
  fs::create_directories(folder);

  // Records of a realistic size; every tenth supersedes the one before it.
  for (uint32_t id = 1; id <= count; ++id) {
    engine::Decision d;
    d.id = id;
    d.what = fmt::format("Invoices of kind {} are never edited after they are issued", id);
    d.why = "Corrections are new invoices, so totals stay auditable and the ledger never changes behind anyone";
    d.about = {fmt::format("Invoice{}", id), fmt::format("issue_invoice_{}", id), "src/app/billing/invoice.ts"};
    if (id % 10 == 0) d.supersedes = {id - 1};
    d.at = fmt::format("2026-03-04T05:{:02}:{:02}.{:06}Z", id / 60 % 60, id % 60, id);
    d.by = "ai";
    d.task = id / 7;
    std::ofstream(folder / (engine::decision_file_stem(d) + ".toml"), std::ios::binary)
        << engine::decided_file_text(region, d);
  }

  std::vector<double> ms, cpu;
  size_t live = 0;
  for (int run = 0; run < 11; ++run) {
    double cpu_start = bench::process_cpu_ms();
    auto start = std::chrono::steady_clock::now();
    live = engine::live_decisions(root, region).size();
    auto end = std::chrono::steady_clock::now();
    cpu.push_back(bench::process_cpu_ms() - cpu_start);
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  if (live != count - count / 10) {
    std::fprintf(stderr, "expected %u live decisions, got %zu\n", count - count / 10, live);
    return 2;
  }
  double wall = bench::median(ms);
  std::printf("live_decisions, %u record files: min %.2f ms, median %.2f ms, max %.2f ms; processor time median %.2f ms\n",
              count, *std::min_element(ms.begin(), ms.end()), wall, *std::max_element(ms.begin(), ms.end()),
              bench::median(cpu));
  return wall < 10.0 ? 0 : 1;
}
