// Directed graphs in compressed sparse rows: the file dependency graph and
// every graph derived from it.
#pragma once

#include <cstdint>
#include <vector>

namespace gw::core {

struct Edge {
  uint32_t from = 0;
  uint32_t to = 0;
  uint16_t weight = 1;
  uint8_t kind = 0;  // the import kind of the edge
  friend bool operator==(const Edge&, const Edge&) = default;
};

struct CsrGraph {
  std::vector<uint32_t> offsets{0};  // n + 1 entries
  std::vector<uint32_t> targets;
  std::vector<uint16_t> weights;
  std::vector<uint8_t> kinds;
  uint32_t node_count = 0;

  uint32_t edge_count() const { return static_cast<uint32_t>(targets.size()); }
  uint32_t row_begin(uint32_t v) const { return offsets[v]; }
  uint32_t row_end(uint32_t v) const { return offsets[v + 1]; }
  friend bool operator==(const CsrGraph&, const CsrGraph&) = default;
};

/// Sorts the edges by (from, to), merges repeats (weights summed, saturating;
/// the kind of highest merge rank kept) and builds the rows. Edges whose
/// `from` is n or more are dropped.
CsrGraph csr_from_edges(std::vector<Edge> edges, uint32_t node_count);

/// For each node, the number of merged edges that end in it.
std::vector<uint32_t> in_degrees(const CsrGraph& g);

/// The reversed graph; each row lists its sources in ascending order.
CsrGraph transpose(const CsrGraph& g);

/// Stops the program: a fault no input can cause.
[[noreturn]] void internal_fault(const char* message);

}  // namespace gw::core
