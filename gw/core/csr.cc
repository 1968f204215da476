/*
 * Builds compressed-row graphs from loose edge lists, and derives in-degree counts and reversed
 * graphs from them. Row v of a graph is the stretch from offsets[v] up to offsets[v + 1] of three
 * parallel arrays, so targets, weights and kinds must grow in step. csr_from_edges checks only
 * where an edge starts; in_degrees and transpose stop the program through internal_fault when a
 * target is not below node_count.
 */
#include "gw/core/csr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace gw::core {

namespace {

// The kind numbers are not in order of strength, so merging compares these ranks instead; an
// unknown kind ranks with Import.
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


}  // namespace

void internal_fault(const char* message) {
  std::fprintf(stderr, "gantrywell: internal fault: %s\n", message);
  std::abort();
}

CsrGraph csr_from_edges(std::vector<Edge> edges, uint32_t node_count) {
  // A counting sort by `from` (edges from nodes at or beyond n are dropped),
  // then each row by `to`: linear in the edges, where a comparison sort of the
  // whole list was most of the cost of building a graph.
  std::vector<uint32_t> start(size_t{node_count} + 1, 0);
  for (const Edge& e : edges) {
    if (e.from < node_count) ++start[e.from + 1];
  }
  // Counts were put one slot to the right, so the running sum leaves each row's start: edges from
  // 0, 0 and 2 with three nodes count as 0, 2, 0, 1 and sum to 0, 2, 2, 3.
  for (uint32_t v = 0; v < node_count; ++v) start[v + 1] += start[v];
  std::vector<Edge> rows(start[node_count]);
  {
    // A copy serves as the write positions, because `start` must still give the row bounds below.
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (const Edge& e : edges) {
      if (e.from < node_count) rows[next[e.from]++] = e;
    }
  }
  // Swapping with an empty vector frees the input before the result is allocated; clear() would
  // keep its memory.
  std::vector<Edge>().swap(edges);
  auto to_less = [](const Edge& a, const Edge& b) { return a.to < b.to; };

  CsrGraph g;
  g.node_count = node_count;
  g.offsets.assign(size_t{node_count} + 1, 0);
  g.targets.reserve(rows.size());
  g.weights.reserve(rows.size());
  g.kinds.reserve(rows.size());
  for (uint32_t v = 0; v < node_count; ++v) {
    Edge* first = rows.data() + start[v];
    Edge* last = rows.data() + start[v + 1];
    if (last - first > 16) {
      std::sort(first, last, to_less);
    } else {
      for (Edge* i = first + 1; i < last; ++i) {
        Edge e = *i;
        Edge* j = i;
        for (; j > first && to_less(e, *(j - 1)); --j) *j = *(j - 1);
        *j = e;
      }
    }
    // Repeated edges become one: weights add up, the strongest kind stays.
    const size_t row_begin = g.targets.size();
    for (Edge* e = first; e < last; ++e) {
      // The size check keeps a row's first edge from merging into the last edge of the row before,
      // which may have the same target.
      if (g.targets.size() > row_begin && g.targets.back() == e->to) {
        // Added in 32 bits, since 65000 + 1000 would wrap in 16; the result stops at 65535.
        g.weights.back() = static_cast<uint16_t>(std::min<uint32_t>(65535u, uint32_t{g.weights.back()} + e->weight));
        if (merge_rank(e->kind) > merge_rank(g.kinds.back())) g.kinds.back() = e->kind;
      } else {
        g.targets.push_back(e->to);
        g.weights.push_back(e->weight);
        g.kinds.push_back(e->kind);
      }
    }
    g.offsets[v + 1] = static_cast<uint32_t>(g.targets.size());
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
      // Sources are visited in ascending order, so each reversed row comes out sorted without a
      // sort.
      uint32_t slot = next[g.targets[p]]++;
      r.targets[slot] = v;
      r.weights[slot] = g.weights[p];
      r.kinds[slot] = g.kinds[p];
    }
  }
  return r;
}

}  // namespace gw::core
