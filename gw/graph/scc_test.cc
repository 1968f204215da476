/*
 * Tests the components, their numbering and the condensation, and then the reach counts computed
 * from them. Small graphs are checked against literal results, random ones against a closure found
 * by searching from every node, and long chains cover search depth and the split into blocks.
 * Expected reach values are looked up through the component array, because reach_counts is indexed
 * by component and not by node.
 */
#include "gw/graph/scc.h"

#include <random>

#include <gtest/gtest.h>

#include "gw/graph/reach.h"

namespace gw::graph {
namespace {

CsrGraph graph(uint32_t n, std::vector<std::pair<uint32_t, uint32_t>> pairs) {
  std::vector<Edge> edges;
  for (auto [a, b] : pairs) edges.push_back({a, b, 1, 0});
  return csr_from_edges(edges, n);
}

TEST(Scc, SmallCases) {
  Components empty = tarjan_scc(graph(0, {}));
  EXPECT_EQ(empty.count(), 0u);
  EXPECT_EQ(empty.condensation.offsets, (std::vector<uint32_t>{0}));

  Components loose = tarjan_scc(graph(3, {}));
  EXPECT_EQ(loose.component, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(loose.condensation.edge_count(), 0u);

  Components chain = tarjan_scc(graph(3, {{0, 1}, {1, 2}}));
  // The search goes 0, 1, 2 and finishes in reverse, so node 2 becomes component 0 and node 0
  // component 2. The condensation then has the edges 1→0 and 2→1, and row 0 is empty.
  EXPECT_EQ(chain.component, (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(chain.condensation.offsets, (std::vector<uint32_t>{0, 0, 1, 2}));
  EXPECT_EQ(chain.condensation.targets, (std::vector<uint32_t>{0, 1}));

  Components ring = tarjan_scc(graph(3, {{0, 1}, {1, 2}, {2, 0}}));
  EXPECT_EQ(ring.sizes, (std::vector<uint32_t>{3}));
  EXPECT_EQ(ring.component, (std::vector<uint32_t>{0, 0, 0}));

  // A self-loop stays inside its component, so it adds no condensation edge.
  Components self = tarjan_scc(graph(2, {{1, 1}}));
  EXPECT_EQ(self.sizes, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(self.condensation.edge_count(), 0u);

  // Two rings joined by three edges from ring A (0,1,2) to ring B (3,4).
  Components two = tarjan_scc(graph(5, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 3}, {0, 3}, {1, 4}, {2, 3}}));
  ASSERT_EQ(two.count(), 2u);
  // Ring B finishes first although the search starts in ring A, so B is component 0. The three
  // edges between the rings become one edge of weight 3.
  EXPECT_EQ(two.component[3], 0u);
  EXPECT_EQ(two.component[0], 1u);
  ASSERT_EQ(two.condensation.edge_count(), 1u);
  EXPECT_EQ(two.condensation.weights[0], 3);
}

// The search is a million frames deep here; they live in a vector, where as many nested calls
// would exhaust the usual thread stack.
TEST(Scc, MillionNodeChainNeedsNoRecursion) {
  const uint32_t n = 1'000'000;
  std::vector<Edge> edges;
  edges.reserve(n);
  for (uint32_t i = 0; i + 1 < n; ++i) edges.push_back({i, i + 1, 1, 0});
  Components c = tarjan_scc(csr_from_edges(std::move(edges), n));
  EXPECT_EQ(c.count(), n);
  EXPECT_EQ(c.component[0], n - 1);
  EXPECT_EQ(c.condensation.edge_count(), n - 1);
}

// Transitive closure by brute force: the oracle for components and reach.
std::vector<std::vector<bool>> closure(const CsrGraph& g) {
  uint32_t n = g.node_count;
  std::vector<std::vector<bool>> r(n, std::vector<bool>(n, false));
  for (uint32_t s = 0; s < n; ++s) {
    std::vector<uint32_t> todo{s};
    // A node reaches itself even without a cycle, in line with reach counts that include the
    // component itself.
    r[s][s] = true;
    while (!todo.empty()) {
      uint32_t v = todo.back();
      todo.pop_back();
      for (uint32_t p = g.row_begin(v); p < g.row_end(v); ++p) {
        uint32_t w = g.targets[p];
        if (!r[s][w]) {
          r[s][w] = true;
          todo.push_back(w);
        }
      }
    }
  }
  return r;
}

TEST(Scc, MatchesBruteForceOnRandomGraphs) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 20; ++round) {
    const uint32_t n = 200;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // The edge count grows from 150 to 435 for 200 nodes, so the rounds range from less than one
    // edge per node to more than two.
    int m = 150 + round * 15;
    for (int i = 0; i < m; ++i) pairs.emplace_back(rng() % n, rng() % n);
    CsrGraph g = graph(n, pairs);
    Components c = tarjan_scc(g);
    auto reach = closure(g);
    for (uint32_t a = 0; a < n; ++a) {
      for (uint32_t b = 0; b < n; ++b) {
        bool same = reach[a][b] && reach[b][a];
        ASSERT_EQ(c.component[a] == c.component[b], same) << a << " " << b;
        // Completion order: whatever a reaches completes no later.
        if (reach[a][b]) ASSERT_LE(c.component[b], c.component[a]);
      }
    }
    for (uint32_t d = 0; d < c.count(); ++d) {
      for (uint32_t p = c.condensation.row_begin(d); p < c.condensation.row_end(d); ++p) {
        EXPECT_LT(c.condensation.targets[p], d);
      }
    }
    ReachCounts rc = reach_counts(c);
    uint64_t reach_sum = 0, reached_sum = 0;
    for (uint32_t v = 0; v < n; ++v) {
      uint64_t out = 0, in = 0;
      for (uint32_t w = 0; w < n; ++w) {
        out += reach[v][w];
        in += reach[w][v];
      }
      ASSERT_EQ(rc.reach[c.component[v]], out) << "node " << v;
      ASSERT_EQ(rc.reached_by[c.component[v]], in) << "node " << v;
    }
    // Weighted by component size, both sums count the same pairs of nodes, once from the source
    // and once from the target, so they must agree.
    for (uint32_t d = 0; d < c.count(); ++d) {
      reach_sum += rc.reach[d] * c.sizes[d];
      reached_sum += rc.reached_by[d] * c.sizes[d];
    }
    EXPECT_EQ(reach_sum, reached_sum);
  }
}

TEST(Reach, SmallCases) {
  EXPECT_TRUE(reach_counts(tarjan_scc(graph(0, {}))).reach.empty());
  ReachCounts loose = reach_counts(tarjan_scc(graph(4, {})));
  EXPECT_EQ(loose.reach, (std::vector<uint64_t>{1, 1, 1, 1}));
  EXPECT_EQ(loose.reached_by, (std::vector<uint64_t>{1, 1, 1, 1}));

  Components chain = tarjan_scc(graph(3, {{0, 1}, {1, 2}}));
  ReachCounts r = reach_counts(chain);
  EXPECT_EQ(r.reach[chain.component[0]], 3u);
  EXPECT_EQ(r.reach[chain.component[1]], 2u);
  EXPECT_EQ(r.reach[chain.component[2]], 1u);
  EXPECT_EQ(r.reached_by[chain.component[0]], 1u);
  EXPECT_EQ(r.reached_by[chain.component[2]], 3u);

  ReachCounts ring = reach_counts(tarjan_scc(graph(3, {{0, 1}, {1, 2}, {2, 0}})));
  EXPECT_EQ(ring.reach, (std::vector<uint64_t>{3}));
  EXPECT_EQ(ring.reached_by, (std::vector<uint64_t>{3}));

  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // With 65 components there are two blocks. Node 0 is component 64, and its reach of 65 is 64
  // sources from the first block plus itself from the second.
  for (uint32_t i = 0; i + 1 < 65; ++i) pairs.emplace_back(i, i + 1);
  Components c65 = tarjan_scc(graph(65, pairs));
  ReachCounts r65 = reach_counts(c65);
  EXPECT_EQ(r65.reach[c65.component[0]], 65u);
  EXPECT_EQ(r65.reached_by[c65.component[64]], 65u);
}

// Large enough that the blocks are spread over the pool.
TEST(Reach, LongChainAcrossThreads) {
  // A chain of 12000 makes 188 blocks of 12000 components and 11999 edges, about 4.5 million
  // steps, which is above the serial limit of 2^21.
  const uint32_t n = 12000;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t i = 0; i + 1 < n; ++i) pairs.emplace_back(i, i + 1);
  Components c = tarjan_scc(graph(n, pairs));
  ReachCounts r = reach_counts(c);
  for (uint32_t v = 0; v < n; ++v) {
    // Node v reaches itself and the nodes after it, and is reached by itself and the nodes before
    // it.
    ASSERT_EQ(r.reach[c.component[v]], n - v) << v;
    ASSERT_EQ(r.reached_by[c.component[v]], v + 1) << v;
  }
}

}  // namespace
}  // namespace gw::graph
