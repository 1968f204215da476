/*
 * Checks the graph builder on small hand-written edge lists, then on a random graph. The small
 * cases compare exact offsets, targets, weights and kinds. The random case has no fixed result: it
 * checks that rows are strictly ascending and that csr_from_edges, transpose and in_degrees agree
 * with each other.
 */
#include "gw/core/csr.h"

#include <random>

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(Csr, EmptyGraphs) {
  CsrGraph g = csr_from_edges({}, 3);
  EXPECT_EQ(g.offsets, (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(g.targets.empty());
  CsrGraph z = csr_from_edges({}, 0);
  EXPECT_EQ(z.offsets, (std::vector<uint32_t>{0}));
  EXPECT_EQ(z.node_count, 0u);
}

TEST(Csr, MergesRepeatedEdges) {
  CsrGraph g = csr_from_edges({{2, 1, 1, 0}, {0, 1, 2, 1}, {0, 1, 3, 2}}, 3);
  // Node 1 has no edges, so its row is empty and the offset 1 appears twice.
  EXPECT_EQ(g.offsets, (std::vector<uint32_t>{0, 1, 1, 2}));
  EXPECT_EQ(g.targets, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(g.weights[0], 5);
  EXPECT_EQ(g.kinds[0], 2);  // Dynamic outranks TypeOnly
}

TEST(Csr, MergeRankTable) {
  struct Case {
    uint8_t a, b, want;
  };
  // Pairs appear in both orders to show that the rank decides and not the position; only the tie
  // between 9 and 0 depends on which came first.
  const Case cases[] = {{1, 4, 4}, {4, 1, 4}, {0, 2, 0}, {2, 0, 0}, {0, 3, 3}, {3, 0, 3},
                        {9, 0, 9},  // unknown kinds rank like Import; the earlier stays on a tie
                        {0, 9, 0}, {1, 1, 1}};
  for (const Case& c : cases) {
    CsrGraph g = csr_from_edges({{0, 1, 1, c.a}, {0, 1, 1, c.b}}, 2);
    ASSERT_EQ(g.kinds.size(), 1u);
    EXPECT_EQ(g.kinds[0], c.want) << int(c.a) << "+" << int(c.b);
  }
}

TEST(Csr, WeightSaturates) {
  CsrGraph g = csr_from_edges({{0, 1, 65000, 0}, {0, 1, 1000, 0}}, 2);
  EXPECT_EQ(g.weights[0], 65535);
}

TEST(Csr, EdgesFromOutsideAreDropped) {
  // With three nodes, 3 is the first number outside, so only the edge from node 2 stays.
  CsrGraph g = csr_from_edges({{3, 0, 1, 0}, {2, 0, 1, 0}, {5, 1, 1, 0}}, 3);
  EXPECT_EQ(g.offsets, (std::vector<uint32_t>{0, 0, 0, 1}));
  EXPECT_EQ(g.targets, (std::vector<uint32_t>{0}));
}

TEST(Csr, SortsSmallAndLargeLists) {
  for (uint32_t count : {20u, 21u}) {
    std::vector<Edge> edges;
    // Edges go in from the last node to the first, so the builder has to reorder all the rows.
    for (uint32_t i = count; i-- > 0;) edges.push_back({i, count - 1 - i, 1, 0});
    CsrGraph g = csr_from_edges(edges, count);
    for (uint32_t v = 0; v < count; ++v) {
      ASSERT_EQ(g.row_end(v) - g.row_begin(v), 1u);
      EXPECT_EQ(g.targets[g.row_begin(v)], count - 1 - v);
    }
  }
}

TEST(Csr, TransposeAndInDegrees) {
  // The fixed seed gives the same graph on every run.
  std::mt19937 rng(7);
  std::vector<Edge> edges;
  for (int i = 0; i < 500; ++i) {
    edges.push_back({static_cast<uint32_t>(rng() % 60), static_cast<uint32_t>(rng() % 60), static_cast<uint16_t>(1 + rng() % 5), static_cast<uint8_t>(rng() % 5)});
  }
  edges.push_back({4, 4, 1, 0});  // a self-edge stays an ordinary edge
  CsrGraph g = csr_from_edges(edges, 60);
  for (uint32_t v = 0; v < 60; ++v) {
    // Strictly less, not less or equal: this also shows that no repeated target was left unmerged.
    for (uint32_t p = g.row_begin(v) + 1; p < g.row_end(v); ++p) EXPECT_LT(g.targets[p - 1], g.targets[p]);
  }
  CsrGraph t = transpose(g);
  // The rows of g are already sorted and merged, so reversing twice must give back exactly g,
  // weights and kinds included.
  EXPECT_EQ(transpose(t), g);
  std::vector<uint32_t> deg = in_degrees(g);
  for (uint32_t v = 0; v < 60; ++v) {
    EXPECT_EQ(deg[v], t.row_end(v) - t.row_begin(v));
    for (uint32_t p = t.row_begin(v) + 1; p < t.row_end(v); ++p) EXPECT_LT(t.targets[p - 1], t.targets[p]);
  }
}

}  // namespace
}  // namespace gw::core
