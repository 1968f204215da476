/*
 * Checks k_core on small graphs and against a slow reference that recounts every degree from the
 * edge lists, and molloy_reed against ratios worked by hand. In the random comparison both sides
 * read the same CsrGraph, so a mismatch points at the peeling and not at the input. The generator
 * has a fixed seed, so a failing round fails again on the next run.
 */
#include "gw/graph/metrics.h"

#include <random>

#include <gtest/gtest.h>

namespace gw::graph {
namespace {

CsrGraph graph(uint32_t n, std::vector<std::pair<uint32_t, uint32_t>> pairs) {
  std::vector<core::Edge> edges;
  for (auto [a, b] : pairs) edges.push_back({a, b, 1, 0});
  return core::csr_from_edges(edges, n);
}

// Naive peeling: repeatedly remove nodes of degree < k.
KCore naive_k_core(const CsrGraph& g) {
  uint32_t n = g.node_count;
  KCore best;
  // Cores are nested, so the first k that leaves no node ends the search and the previous k is the
  // answer. Without edges that is k = 1, and the size stays 0 where k_core gives the node count;
  // compare the two only on graphs with an edge.
  for (uint32_t k = 1;; ++k) {
    std::vector<bool> alive(n, true);
    bool changed = true;
    while (changed) {
      changed = false;
      for (uint32_t v = 0; v < n; ++v) {
        if (!alive[v]) continue;
        uint32_t d = 0;
        for (uint32_t u = 0; u < n; ++u) {
          if (!alive[u]) continue;
          for (uint32_t p = g.offsets[u]; p < g.offsets[u + 1]; ++p) {
            // An edge counts once at each end, so the pair 0→1, 1→0 gives node 0 degree 2, one
            // from its own row and one from row 1.
            if (u == v && g.targets[p] != v && alive[g.targets[p]]) ++d;
            if (u != v && g.targets[p] == v) ++d;
            if (u == v && g.targets[p] == v) d += 2;
          }
        }
        if (d < k) {
          alive[v] = false;
          changed = true;
        }
      }
    }
    uint32_t size = static_cast<uint32_t>(std::count(alive.begin(), alive.end(), true));
    if (size == 0) return best;
    best = {k, size};
  }
}

TEST(KCore, SmallCases) {
  EXPECT_EQ(k_core(graph(0, {})).max_k_core, 0u);
  KCore loose = k_core(graph(4, {}));
  EXPECT_EQ(loose.max_k_core, 0u);
  EXPECT_EQ(loose.max_k_core_size, 4u);
  KCore pair = k_core(graph(2, {{0, 1}, {1, 0}}));
  EXPECT_EQ(pair.max_k_core, 2u);
  EXPECT_EQ(pair.max_k_core_size, 2u);
}

TEST(KCore, MatchesNaivePeelingOnRandomGraphs) {
  std::mt19937 rng(99);
  for (int round = 0; round < 30; ++round) {
    uint32_t n = 12 + rng() % 20;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    int m = static_cast<int>(n) * (1 + round % 4);
    for (int i = 0; i < m; ++i) {
      uint32_t a = rng() % n, b = rng() % n;
      if (a != b) pairs.emplace_back(a, b);
    }
    CsrGraph g = graph(n, pairs);
    KCore got = k_core(g), want = naive_k_core(g);
    EXPECT_EQ(got.max_k_core, want.max_k_core) << "round " << round;
    EXPECT_EQ(got.max_k_core_size, want.max_k_core_size) << "round " << round;
  }
}

TEST(MolloyReed, HandComputed) {
  EXPECT_EQ(molloy_reed(graph(3, {})), 0.0);
  // Each node has 1 × 1, so the sum is 2 over 2 edges.
  EXPECT_DOUBLE_EQ(molloy_reed(graph(2, {{0, 1}, {1, 0}})), 1.0);
  // Chain a→b→c: only b has both an in- and an out-edge.
  EXPECT_DOUBLE_EQ(molloy_reed(graph(3, {{0, 1}, {1, 2}})), 0.5);
}

}  // namespace
}  // namespace gw::graph
