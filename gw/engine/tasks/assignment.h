// The assignment: what an agent that works on one region of the plan receives.
// It takes the place of the whole work contract: its own paths, what it promises
// to the others, what was decided there, what it may use, the blocking findings
// and the weight of its files, how many work beside it, what is forbidden and
// how to finish.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gw/core/error.h"
#include "gw/engine/memory/decided.h"
#include "gw/engine/memory/plan.h"
#include "gw/engine/memory/region_brief.h"
#include "gw/spec/contract.h"
#include "gw/spec/violation.h"

namespace gw::engine {

/// The weight rows of the region an assignment lists, at most.
inline constexpr size_t kAssignmentWeightRows = 5;

/// The labels of all regions, in plan order.
std::vector<std::string> region_labels(std::span<const PlanRegion> regions);

/// One (what, why) pair per decision, in the given order; a dead end's what
/// is "⊘ " and the dead-end line naming it.
std::vector<std::pair<std::string, std::string>> decision_lines(std::span<const Decision> decisions);

/// True when `path` lies in the region: under one of its prefixes (the text
/// before any "**", trailing '/' removed) by whole path components. A prefix
/// that comes to nothing takes every path.
bool path_in_region(std::string_view path, const RegionBrief& brief);

/// The findings, in order, of which at least one path lies in the region.
std::vector<spec::Violation> region_violations(std::span<const spec::Violation> findings, const RegionBrief& brief);

/// The assignment text in the current language, from the project's
/// description (its first line), the findings (the region's Blocking ones are
/// listed), the task (empty: the default task), the brief with its decided
/// pairs and ticket, and the weight rows (the region's first five). Never fails.
std::string assignment_text(std::string_view description, std::span<const spec::Violation> findings,
                            std::string_view task, const RegionBrief& brief,
                            std::span<const spec::PlaceWeight> weights);

/// The assignment of one region as the assign operation gives it.
struct Assignment {
  std::string text;              // with the region's handoff note appended, when it has one
  std::optional<int64_t> ticket;  // the ticket opened for it
  std::optional<std::string> store_problem;
};

/// A text saying why no assignment could be made (no spec, no plan, no such
/// region), or the assignment.
using AssignOutcome = std::variant<std::string, Assignment>;

/// Finds the region `region` names (its name, else a label only one region
/// has), opens a ticket for `task` in it when `ticket` is set (it stays open
/// whatever happens after), and composes its assignment from the current
/// findings, their file history, the region's live decisions and its handoff.
core::Result<AssignOutcome> assign_region(const std::filesystem::path& root, std::string_view region,
                                          std::string_view task, bool ticket);

}  // namespace gw::engine
