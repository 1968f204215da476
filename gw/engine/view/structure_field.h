// The structure field: the design drawn as terraces, one per layer of the spec of record.
// Each terrace holds the modules that live in it; with them come the imports
// running between modules as flows, the files no module claims, and the files
// the rest of the code leans on most. Part of the view model of the web screen.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "gw/look/analysis.h"
#include "gw/spec/model.h"
#include "gw/spec/violation.h"

namespace gw::engine {

struct ViewModule {
  std::string id;  // the module's name; flows and problems refer to it
  std::string name;
  std::string responsibility;
  uint64_t files = 0;  // files this module claims
  std::vector<std::string> gates;  // its public entries, as the spec lists them
  uint32_t inflow = 0;   // not counted yet: always 0
  uint32_t outflow = 0;  // likewise
  bool trouble = false;  // a finding names one of its files
  bool operator==(const ViewModule&) const = default;
};

struct Terrace {
  std::string name;
  std::string description;
  std::vector<ViewModule> modules;
  bool operator==(const Terrace&) const = default;
};

/// How a flow relates to the design: from a higher layer to a lower one,
/// against that, within one layer (or touching a module on no terrace), or
/// past a gated module's public entries.
enum class FlowKind : uint8_t { Down, Up, Side, Gate };

/// "down", "up", "side", "gate".
std::string_view flow_kind_text(FlowKind kind);

struct Flow {
  std::string from;  // module names
  std::string to;
  uint32_t weight = 0;  // file graph edges from a file of `from` to a file of `to`
  FlowKind kind = FlowKind::Side;
  bool operator==(const Flow&) const = default;
};

struct Contributor {
  std::string path;
  std::string module;  // empty when no module claims the file
  uint32_t fan_in = 0;
  uint32_t fan_out = 0;
  uint32_t reach = 0;  // files that depend on it, directly or not
  double share = 0;    // fan_in over the largest in-degree
  bool operator==(const Contributor&) const = default;
};

inline constexpr size_t kMaxContributors = 8;

struct StructureField {
  std::vector<Terrace> terraces;    // one per layer, in spec order
  std::vector<ViewModule> unplaced;  // modules on no terrace, in spec order
  std::vector<std::string> orphans;  // files no module claims, ascending by bytes
  std::vector<Flow> flows;           // heaviest first
  std::vector<Contributor> contributors;
  /// Per FileId: the index in spec.modules of the module that claims the
  /// file, or kNoModule.
  std::vector<uint32_t> module_of;
  static constexpr uint32_t kNoModule = std::numeric_limits<uint32_t>::max();
};

/// The structure field of an analysed repository. Without a spec, only the
/// contributors are filled. Never fails.
///
/// Each file belongs to the most specific layer and the most specific module
/// whose globs match it (equal specificity: the first in spec order); a layer
/// or module whose globs do not compile claims nothing. A module sits on the
/// terrace of the layer holding most of its files; equal votes go to the layer
/// first in spec order. Flows of equal weight are ordered by `from`, then
/// `to`, ascending by bytes.
StructureField build_structure_field(const look::RepoAnalysis& analysis, const spec::Spec* spec,
                                     const std::vector<spec::Violation>* findings);

}  // namespace gw::engine
