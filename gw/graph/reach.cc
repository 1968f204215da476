#include "gw/graph/reach.h"

#include <bit>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

namespace gw::graph {

ReachCounts reach_counts(const Components& components) {
  const uint32_t k = components.count();
  const CsrGraph& cond = components.condensation;
  const auto& size = components.sizes;
  if (k == 0) return {};
  const uint32_t blocks = (k + 63) / 64;

  struct Partial {
    std::vector<uint64_t> reach, reached_by, mask;
  };
  auto work = [&](const tbb::blocked_range<uint32_t>& range, Partial acc) {
    if (acc.reach.empty()) {
      acc.reach.assign(k, 0);
      acc.reached_by.assign(k, 0);
      acc.mask.assign(k, 0);
    }
    std::vector<uint64_t>& mask = acc.mask;
    for (uint32_t b = range.begin(); b != range.end(); ++b) {
      // Condensation edges run from higher numbers to lower ones, so no
      // component below the block's first source can reach any of its sources.
      const uint32_t first = 64 * b;
      const uint32_t last = std::min(k, first + 64);
      std::fill(mask.begin() + first, mask.end(), 0);
      for (uint32_t s = first; s < last; ++s) mask[s] |= uint64_t{1} << (s - first);
      for (uint32_t c = first; c < k; ++c) {
        uint64_t m = mask[c];
        for (uint32_t p = cond.offsets[c]; p < cond.offsets[c + 1]; ++p) {
          if (cond.targets[p] >= first) m |= mask[cond.targets[p]];
        }
        mask[c] = m;
      }
      for (uint32_t c = first; c < k; ++c) {
        uint64_t m = mask[c];
        if (m == 0) continue;
        uint64_t sum = 0;
        while (m != 0) {
          uint32_t t = first + static_cast<uint32_t>(std::countr_zero(m));
          m &= m - 1;
          acc.reached_by[t] += size[c];
          sum += size[t];
        }
        acc.reach[c] += sum;
      }
    }
    return acc;
  };
  auto join = [&](Partial a, Partial b) {
    if (a.reach.empty()) return b;
    if (b.reach.empty()) return a;
    for (uint32_t c = 0; c < k; ++c) {
      a.reach[c] += b.reach[c];
      a.reached_by[c] += b.reached_by[c];
    }
    return a;
  };
  // Each block walks the components from its first source on: below some
  // millions of steps one thread is done before the workers would be awake.
  constexpr uint64_t kSerialSteps = uint64_t{1} << 21;
  const uint64_t steps = uint64_t{blocks} * (uint64_t{k} + cond.targets.size());
  Partial total = steps <= kSerialSteps
                      ? work(tbb::blocked_range<uint32_t>(0, blocks, 1), Partial{})
                      : tbb::parallel_reduce(tbb::blocked_range<uint32_t>(0, blocks, 1), Partial{}, work, join);
  return {std::move(total.reach), std::move(total.reached_by)};
}

}  // namespace gw::graph
