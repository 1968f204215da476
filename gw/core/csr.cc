#include "gw/core/csr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace gw::core {

namespace {

int merge_rank(uint8_t kind) {
  switch (kind) {
    case 0: return 3;  // Import
    case 1: return 0;  // TypeOnly
    case 2: return 2;  // Dynamic
    case 3: return 4;  // RuntimeObserved
    case 4: return 1;  // Contains
    default: return 3;
  }
}

bool edge_less(const Edge& a, const Edge& b) { return a.from != b.from ? a.from < b.from : a.to < b.to; }

}  // namespace

void internal_fault(const char* message) {
  std::fprintf(stderr, "gantrywell: internal fault: %s\n", message);
  std::abort();
}

CsrGraph csr_from_edges(std::vector<Edge> edges, uint32_t node_count) {
  if (edges.size() > 1) {
    if (edges.size() <= 20) {
      for (size_t i = 1; i < edges.size(); ++i) {
        Edge e = edges[i];
        size_t j = i;
        for (; j > 0 && edge_less(e, edges[j - 1]); --j) edges[j] = edges[j - 1];
        edges[j] = e;
      }
    } else {
      std::sort(edges.begin(), edges.end(), edge_less);
    }
  }
  size_t m = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (m > 0 && edges[m - 1].from == edges[i].from && edges[m - 1].to == edges[i].to) {
      Edge& run = edges[m - 1];
      run.weight = static_cast<uint16_t>(std::min<uint32_t>(65535u, uint32_t{run.weight} + edges[i].weight));
      if (merge_rank(edges[i].kind) > merge_rank(run.kind)) run.kind = edges[i].kind;
    } else {
      edges[m++] = edges[i];
    }
  }
  edges.resize(m);
  // Edges from nodes at or beyond n are never reached by the row pass below.
  size_t kept = static_cast<size_t>(std::lower_bound(edges.begin(), edges.end(), node_count,
                                                     [](const Edge& e, uint32_t n) { return e.from < n; }) -
                                    edges.begin());
  CsrGraph g;
  g.node_count = node_count;
  g.offsets.assign(size_t{node_count} + 1, 0);
  g.targets.resize(kept);
  g.weights.resize(kept);
  g.kinds.resize(kept);
  size_t pos = 0;
  for (uint32_t v = 0; v < node_count; ++v) {
    while (pos < kept && edges[pos].from == v) {
      g.targets[pos] = edges[pos].to;
      g.weights[pos] = edges[pos].weight;
      g.kinds[pos] = edges[pos].kind;
      ++pos;
    }
    g.offsets[v + 1] = static_cast<uint32_t>(pos);
  }
  return g;
}

std::vector<uint32_t> in_degrees(const CsrGraph& g) {
  std::vector<uint32_t> deg(g.node_count, 0);
  for (uint32_t t : g.targets) {
    if (t >= g.node_count) internal_fault("edge target outside the graph");
    ++deg[t];
  }
  return deg;
}

CsrGraph transpose(const CsrGraph& g) {
  const uint32_t n = g.node_count;
  CsrGraph r;
  r.node_count = n;
  r.offsets.assign(size_t{n} + 1, 0);
  for (uint32_t t : g.targets) {
    if (t >= n) internal_fault("edge target outside the graph");
    ++r.offsets[t + 1];
  }
  for (uint32_t i = 0; i < n; ++i) r.offsets[i + 1] += r.offsets[i];
  std::vector<uint32_t> next(r.offsets.begin(), r.offsets.end() - 1);
  r.targets.resize(g.targets.size());
  r.weights.resize(g.targets.size());
  r.kinds.resize(g.targets.size());
  for (uint32_t v = 0; v < n; ++v) {
    for (uint32_t p = g.offsets[v]; p < g.offsets[v + 1]; ++p) {
      uint32_t slot = next[g.targets[p]]++;
      r.targets[slot] = v;
      r.weights[slot] = g.weights[p];
      r.kinds[slot] = g.kinds[p];
    }
  }
  return r;
}

}  // namespace gw::core
