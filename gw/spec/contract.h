// The work contract: the Markdown an AI agent receives before it changes
// anything. What it is asked to do, what the project is for, which findings
// it must fix and which it must not make worse, how heavy the places are, the
// layers and module duties of the spec, how to propose a change to the spec,
// what is forbidden and when the work is done.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gw/spec/model.h"
#include "gw/spec/texts.h"
#include "gw/spec/violation.h"

namespace gw::spec {

/// One file named by findings, weighed by its change history.
struct PlaceWeight {
  std::string path;
  double median_width = 0;  // median number of other files changed with it
  uint32_t commits = 0;     // counted commits that touched it
  bool operator==(const PlaceWeight&) const = default;
};

/// The contract text in the current language. Findings are used in the given
/// order; Info findings appear nowhere. An empty task asks for the default
/// task text. The spec's words, paths and the task enter it as `shown` asks.
/// Never fails.
std::string work_contract(const Spec& spec, std::span<const Violation> findings, std::string_view task,
                          std::span<const PlaceWeight> weights, Shown shown = Shown::Exact);

/// A median width as the contract prints it: no decimal places, a half going
/// to the even neighbour (2.5 gives 2, 3.5 gives 4).
std::string whole_width(double width);

}  // namespace gw::spec
