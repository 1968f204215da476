// Writes a chain of N revisions (default 1,000) and times, seven runs each,
// verify_revision_chain (target: well under a second; exit status 1 when the
// median is 250 ms or more) and revision_history, which the working context
// reads before an agent edits (exit status 1 when the median is 1 s or more).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gw/core/fs.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_history.h"
#include "gw/history/test_repo.h"
#include "gw/spec/write.h"

namespace fs = std::filesystem;
using namespace gw;

namespace {

// A spec of a realistic size that grows by one module per revision.
spec::Spec spec_at(uint32_t version) {
  spec::Spec s;
  s.project = {"shop", "Sell things online", "The storefront and its back office", "clean"};
  for (std::string layer : {"app", "domain", "infra", "shared"}) {
    s.layers.push_back({layer, {"src/" + layer + "/**"}, "The " + layer + " layer"});
  }
  for (uint32_t m = 0; m < 8 + version % 16; ++m) {
    std::string name = "m" + std::to_string(m);
    s.modules.push_back({name, {"src/app/" + name + "/**"}, "Does " + name, {"src/app/" + name + "/index.ts"}});
  }
  s.rules.push_back(spec::Forbid{"domain", "infra", "The domain stays pure"});
  s.rules.push_back(spec::Acyclic{"src/**", "No cycles"});
  s.rules.push_back(spec::Dependencies{{"react", "zod", "lodash"}, "Known tools only"});
  s.policy.min_coverage = 0.85;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t count = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 1000;
  history::testing::TempDir scratch;  // removed on every way out
  const fs::path& root = scratch.dir();
  fs::create_directories(root / ".gantrywell/spec");

  std::string parent;
  for (uint32_t v = 0; v < count; ++v) {
    spec::Versioned versioned;
    versioned.revision.version = v;
    versioned.revision.title = v == 0 ? "" : fmt::format("Change {}", v);
    versioned.revision.why = "Because the benchmark says so";
    versioned.revision.based_on = parent;
    versioned.revision.at = v == 0 ? "" : "2026-03-04T05:06:07Z";
    versioned.spec = spec_at(v);
    std::string name = v == 0 ? std::string(engine::kOriginFileName) : engine::revision_file_name(v, versioned.revision.title);
    if (!core::write_file_atomic(root / ".gantrywell/spec" / name, spec::write_spec(versioned))) return 2;
    parent = engine::canonical_digest(versioned.spec);
  }

  // The median of seven timed runs of `step`, or a negative number when a run fails.
  auto median_ms = [](auto step) {
    std::vector<double> ms;
    for (int run = 0; run < 7; ++run) {
      auto start = std::chrono::steady_clock::now();
      bool ok = step();
      auto end = std::chrono::steady_clock::now();
      if (!ok) return -1.0;
      ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("min %.1f ms, median %.1f ms, max %.1f ms\n", ms.front(), ms[ms.size() / 2], ms.back());
    return ms[ms.size() / 2];
  };

  std::printf("verify_revision_chain, %u revisions: ", count);
  double verify = median_ms([&] {
    auto result = engine::verify_revision_chain(root);
    return result && !result->has_value();
  });
  std::printf("revision_history, %u revisions: ", count);
  double history = median_ms([&] {
    auto result = engine::revision_history(root);
    return result && result->size() == count;
  });
  if (verify < 0 || history < 0) {
    std::fprintf(stderr, "the chain could not be read\n");
    return 2;
  }
  return verify < 250.0 && history < 1000.0 ? 0 : 1;
}
