// The plan as the data of the plan operation's answer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/engine/memory/plan.h"

namespace gw::engine {

/// available, depends, max_parallel, regions (files, label, name, prefixes,
/// source), unassigned, waves, and why only when set.
nlohmann::json encode_plan(const Plan& plan);

/// The waves as an array of arrays of names.
nlohmann::json encode_waves(const std::vector<std::vector<std::string>>& waves);

/// The dependencies as an array of [name, [names it depends on]] pairs,
/// never as objects.
nlohmann::json encode_depends(const std::vector<std::pair<std::string, std::vector<std::string>>>& depends);

}  // namespace gw::engine
