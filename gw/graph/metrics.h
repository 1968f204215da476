// Whole-graph figures: k-core by peeling and the Molloy-Reed ratio.
#pragma once

#include <cstdint>

#include "gw/core/csr.h"

namespace gw::graph {

using core::CsrGraph;

struct KCore {
  uint32_t max_k_core = 0;
  uint32_t max_k_core_size = 0;
};

/// The largest core of the graph read as an undirected multigraph (a pair of
/// files importing each other adds 2 to each degree), by the bucket method.
KCore k_core(const CsrGraph& g);

/// Sum over nodes of in-degree × out-degree, divided by the edge count; 0 without edges.
double molloy_reed(const CsrGraph& g);

}  // namespace gw::graph
