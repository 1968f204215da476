// Strongly connected components (iterative Tarjan) and the condensation.
#pragma once

#include <cstdint>
#include <vector>

#include "gw/core/csr.h"

namespace gw::graph {

using core::CsrGraph;
using core::Edge;
using core::csr_from_edges;
using core::in_degrees;
using core::transpose;
using core::internal_fault;

struct Components {
  std::vector<uint32_t> component;  // per node, numbered in completion order
  std::vector<uint32_t> sizes;      // per component
  CsrGraph condensation;            // edges run from higher to lower numbers

  uint32_t count() const { return static_cast<uint32_t>(sizes.size()); }
};

/// The components of `g`; a component completes only after all it reaches.
Components tarjan_scc(const CsrGraph& g);

}  // namespace gw::graph
