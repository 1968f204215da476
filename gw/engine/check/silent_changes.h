// Silent changes: public items whose body changed in files no test reaches.
// They are functions and constants whose visible shape stayed; they become
// warnings of the check and of the behavior operation.
#pragma once

#include <vector>

#include "gw/look/behavior.h"
#include "gw/spec/violation.h"

namespace gw::engine {

/// The body-changed function and constant items that no test guards, in the
/// analysis's order; none at all when the project has no tests.
std::vector<const look::ItemChange*> silent_changes(const look::BehaviorAnalysis& behavior);

/// One Warning of kind silent-change per file with silent changes, in the
/// order each file first occurs: its item names in order, the analysis's base
/// label, and the impact of its first item.
std::vector<spec::Violation> silent_change_warnings(const look::BehaviorAnalysis& behavior);

}  // namespace gw::engine
