/*
 * Ranks entries by the byte length of their longest glob folder and returns indexes, leaving the
 * entries themselves unmoved.
 */
#include "gw/spec/specificity.h"

#include <algorithm>
#include <numeric>

#include "gw/spec/globs.h"

namespace gw::spec {

size_t module_specificity(std::span<const std::vector<std::string>> entries, size_t index) {
  size_t best = 0;
  for (const std::string& glob : entries[index]) best = std::max(best, glob_folder(glob).size());
  return best;
}

std::vector<size_t> modules_by_specificity(std::span<const std::vector<std::string>> entries) {
  std::vector<size_t> specificity(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) specificity[i] = module_specificity(entries, i);
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The lengths are computed before sorting, so comparisons do not rescan globs. Lengths 2, 11, 2,
  // 10 give the order 1, 3, 0, 2.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return specificity[a] > specificity[b]; });
  return order;
}

}  // namespace gw::spec
