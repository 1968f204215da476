/*
 * Runs Tarjan's algorithm with its own stack of frames instead of recursion, then builds the
 * condensation from the edges whose ends lie in different components. A component gets its number
 * when its root finishes, and by then everything it reaches outside itself is numbered, so cross
 * edges run from higher to lower numbers. reach_counts depends on that order.
 */
#include "gw/graph/scc.h"

#include <algorithm>
#include <limits>

namespace gw::graph {

Components tarjan_scc(const CsrGraph& g) {
  constexpr uint32_t kUnvisited = std::numeric_limits<uint32_t>::max();
  const uint32_t n = g.node_count;
  std::vector<uint32_t> index(n, kUnvisited);
  std::vector<uint32_t> lowlink(n, 0);
  std::vector<uint8_t> on_stack(n, 0);
  Components out;
  out.component.assign(n, kUnvisited);
  std::vector<uint32_t> stack;
  stack.reserve(std::min<uint32_t>(n, 1024));
  struct Frame {
    uint32_t node;
    uint32_t next_edge;
  };
  std::vector<Frame> frames;
  frames.reserve(64);
  uint32_t counter = 0;

  auto visit = [&](uint32_t v) {
    index[v] = lowlink[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    frames.push_back({v, g.offsets[v]});
  };

  for (uint32_t r = 0; r < n; ++r) {
    if (index[r] != kUnvisited) continue;
    visit(r);
    while (!frames.empty()) {
      Frame& f = frames.back();
      uint32_t v = f.node;
      if (f.next_edge < g.offsets[v + 1]) {
        uint32_t w = g.targets[f.next_edge++];
        if (w >= n) internal_fault("edge target outside the graph");
        if (index[w] == kUnvisited) {
          visit(w);  // may reallocate `frames`; `f` is not used after this
        } else if (on_stack[w]) {
          // Only nodes still on the stack count. A node already popped belongs to a finished
          // component, and its smaller index would hide that v is a root.
          lowlink[v] = std::min(lowlink[v], index[w]);
        }
        continue;
      }
      // Nothing below v leads to an older node on the stack, so v and all above it form one
      // component.
      if (lowlink[v] == index[v]) {
        auto number = static_cast<uint32_t>(out.sizes.size());
        uint32_t size = 0;
        while (true) {
          if (stack.empty()) internal_fault("tarjan stack underflow");
          uint32_t x = stack.back();
          stack.pop_back();
          on_stack[x] = 0;
          out.component[x] = number;
          ++size;
          if (x == v) break;
        }
        out.sizes.push_back(size);
      }
      frames.pop_back();
      // This is the return step of the recursion: the parent inherits what its child could reach.
      if (!frames.empty()) {
        uint32_t u = frames.back().node;
        lowlink[u] = std::min(lowlink[u], lowlink[v]);
      }
    }
  }

  std::vector<Edge> cross;
  for (uint32_t v = 0; v < n; ++v) {
    for (uint32_t p = g.offsets[v]; p < g.offsets[v + 1]; ++p) {
      uint32_t cv = out.component[v], cw = out.component[g.targets[p]];
      if (cv != cw) cross.push_back({cv, cw, 1, 0});
    }
  }
  out.condensation = csr_from_edges(std::move(cross), out.count());
  return out;
}

}  // namespace gw::graph
