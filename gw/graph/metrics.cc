/*
 * Computes two whole-graph measures on directed CSR graphs: k_core peels nodes in ascending order
 * of degree, counting in- and out-edges alike, and molloy_reed divides the sum of in-degree times
 * out-degree by the edge count.
 */
#include "gw/graph/metrics.h"

#include <algorithm>
#include <vector>

namespace gw::graph {

KCore k_core(const CsrGraph& g) {
  const uint32_t n = g.node_count;
  if (n == 0) return {};
  CsrGraph t = core::transpose(g);
  std::vector<uint32_t> deg(n);
  uint32_t max_deg = 0;
  for (uint32_t v = 0; v < n; ++v) {
    deg[v] = (g.offsets[v + 1] - g.offsets[v]) + (t.offsets[v + 1] - t.offsets[v]);
    max_deg = std::max(max_deg, deg[v]);
  }
  // Counting sort into buckets; equal degrees keep ascending node order.
  std::vector<uint32_t> bucket_start(size_t{max_deg} + 1, 0);
  for (uint32_t v = 0; v < n; ++v) ++bucket_start[deg[v]];
  uint32_t start = 0;
  for (uint32_t d = 0; d <= max_deg; ++d) {
    uint32_t count = bucket_start[d];
    bucket_start[d] = start;
    start += count;
  }
  std::vector<uint32_t> order(n), pos(n);
  {
    std::vector<uint32_t> next(bucket_start);
    for (uint32_t v = 0; v < n; ++v) {
      pos[v] = next[deg[v]]++;
      order[pos[v]] = v;
    }
  }
  std::vector<uint32_t> core(n, 0);
  // Takes one edge off u by swapping it to the front of its degree bucket and moving the bucket's
  // start past it, which leaves u at the end of the next lower bucket. The guard skips peeled
  // nodes and self-loops and keeps degrees from falling below the current level.
  auto lower = [&](uint32_t v, uint32_t u) {
    if (deg[u] <= deg[v]) return;
    uint32_t du = deg[u];
    uint32_t first_pos = bucket_start[du];
    uint32_t w = order[first_pos];
    if (w != u) {
      std::swap(order[pos[u]], order[first_pos]);
      pos[w] = pos[u];
      pos[u] = first_pos;
    }
    ++bucket_start[du];
    --deg[u];
  };
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = order[i];
    core[v] = deg[v];
    for (uint32_t p = g.offsets[v]; p < g.offsets[v + 1]; ++p) lower(v, g.targets[p]);
    for (uint32_t p = t.offsets[v]; p < t.offsets[v + 1]; ++p) lower(v, t.targets[p]);
  }
  KCore out;
  for (uint32_t v = 0; v < n; ++v) {
    if (core[v] > out.max_k_core) {
      // A new maximum restarts the count: core numbers 1, 2, 2 end with maximum 2 and size 2.
      out.max_k_core = core[v];
      out.max_k_core_size = 0;
    }
    if (core[v] == out.max_k_core) ++out.max_k_core_size;
  }
  return out;
}

double molloy_reed(const CsrGraph& g) {
  if (g.edge_count() == 0) return 0.0;
  std::vector<uint32_t> in = core::in_degrees(g);
  double sum = 0.0;
  for (uint32_t v = 0; v < g.node_count; ++v) {
    // Only b contributes in a->b->c: 1 * 1 over 2 edges gives 0.5.
    sum += static_cast<double>(in[v]) * static_cast<double>(g.offsets[v + 1] - g.offsets[v]);
  }
  return sum / static_cast<double>(g.edge_count());
}

}  // namespace gw::graph
