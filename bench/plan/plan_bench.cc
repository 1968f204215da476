// Times build_plan on a generated repository: R regions (default 2,000; half
// slice children, half modules) over N files (default 100,000) whose imports
// form ten layers, each file importing three files of lower layers and one of
// its own region. Region names are spread over the layers, so the level
// passes meet dependencies in no convenient order. Five runs; target: median
// under 2 s, exit status 1 when it is not. The processor time is printed
// beside the wall time: on a busy machine it tells the work from the waiting.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "gw/engine/memory/plan.h"

using namespace gw;

namespace {

constexpr uint32_t kLayers = 10;

}  // namespace

int main(int argc, char** argv) {
  const uint32_t regions = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 2000;
  const uint32_t files = argc > 2 ? static_cast<uint32_t>(std::stoul(argv[2])) : 100000;
  std::mt19937 rng(26);

  spec::Spec spec;
  spec.rules.push_back(spec::SliceIsolation{.scope = "src/features/**"});
  std::vector<std::string> folders;
  for (uint32_t r = 0; r < regions; ++r) {
    if (r % 2 == 0) {
      folders.push_back(fmt::format("src/features/f{}", r));
    } else {
      folders.push_back(fmt::format("lib/m{}", r));
      spec.modules.push_back({.name = fmt::format("m{}", r), .paths = {folders.back() + "/**"}});
    }
  }
  // A region's layer does not follow its name's order.
  std::vector<uint32_t> layer(regions);
  for (uint32_t r = 0; r < regions; ++r) layer[r] = static_cast<uint32_t>((r * 7919u) % kLayers);
  std::vector<std::vector<uint32_t>> regions_in_layer(kLayers);
  for (uint32_t r = 0; r < regions; ++r) regions_in_layer[layer[r]].push_back(r);

  core::Interner interner(files);
  std::vector<uint32_t> region_of(files);
  std::vector<std::vector<core::FileId>> files_of(regions);
  for (uint32_t f = 0; f < files; ++f) {
    uint32_t r = f % regions;
    region_of[f] = r;
    files_of[r].push_back(interner.intern(fmt::format("{}/{}/file{}.ts", folders[r], f % 3 == 0 ? "ui" : "model", f)));
  }
  std::vector<core::Edge> edges;
  auto any_of = [&](const std::vector<uint32_t>& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
  for (uint32_t f = 0; f < files; ++f) {
    uint32_t r = region_of[f];
    const std::vector<core::FileId>& own = files_of[r];
    if (own.size() > 1 && own.front() != f) edges.push_back({.from = f, .to = own.front()});
    if (layer[r] == 0) continue;
    for (int i = 0; i < 3; ++i) {
      uint32_t below = std::uniform_int_distribution<uint32_t>(0, layer[r] - 1)(rng);
      uint32_t target = any_of(regions_in_layer[below]);
      edges.push_back({.from = f, .to = any_of(files_of[target])});
    }
  }
  const size_t edge_count = edges.size();
  graph::Components components = graph::tarjan_scc(core::csr_from_edges(std::move(edges), files));

  std::vector<double> wall, cpu;
  engine::Plan plan;
  for (int run = 0; run < 5; ++run) {
    double cpu_start = bench::process_cpu_ms();
    wall.push_back(bench::millis([&] { plan = engine::build_plan(interner, components, &spec); }));
    cpu.push_back(bench::process_cpu_ms() - cpu_start);
  }
  if (!plan.available || plan.regions.size() != regions || plan.waves.size() < kLayers) {
    std::fprintf(stderr, "unexpected plan: %zu regions, %zu waves\n", plan.regions.size(), plan.waves.size());
    return 2;
  }
  double median = bench::median(wall);
  std::printf(
      "build_plan, %u regions, %u files, %zu imports, %u components: %zu waves, %zu regions depending; "
      "median %.1f ms (min %.1f, max %.1f), processor time median %.1f ms\n",
      regions, files, edge_count, components.count(), plan.waves.size(), plan.depends.size(), median,
      *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()), bench::median(cpu));
  return median < 2000.0 ? 0 : 1;
}
