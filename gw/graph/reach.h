// How many files each component reaches, and is reached by (itself included).
#pragma once

#include <cstdint>
#include <vector>

#include "gw/graph/scc.h"

namespace gw::graph {

struct ReachCounts {
  std::vector<uint64_t> reach;       // per component: total size of all it reaches
  std::vector<uint64_t> reached_by;  // per component: total size of all that reach it
};

/// Bit-parallel counts over the condensation, 64 sources per block, blocks
/// spread over the global pool unless the graph is small; the result does
/// not depend on the split.
ReachCounts reach_counts(const Components& components);

}  // namespace gw::graph
