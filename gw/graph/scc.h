// Strongly connected components (iterative Tarjan) and the condensation.
#pragma once

#include <cstdint>
#include <vector>

#include "gw/graph/csr.h"

namespace gw::graph {

struct Components {
  std::vector<uint32_t> component;  // per node, numbered in completion order
  std::vector<uint32_t> sizes;      // per component
  CsrGraph condensation;            // edges run from higher to lower numbers

  uint32_t count() const { return static_cast<uint32_t>(sizes.size()); }
};

/// The components of `g`; a component completes only after all it reaches.
Components tarjan_scc(const CsrGraph& g);

}  // namespace gw::graph
