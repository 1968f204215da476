// The agent-team file for the docker-agent runner, written for one wave of the work plan.
// It names one coordinating root agent and one assignee per region of the
// chosen wave, each told where it may write. Region names come from folder and
// module names of the repository, so every value that is not our own catalogue
// text is written as a quoted YAML string, and no value can add keys, agents or
// toolsets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gw/engine/memory/plan.h"

namespace gw::engine {

/// The agent key of each name of a wave, in order: the name with every '/',
/// '-' and '.' turned into '_'. A key already given out (to the root agent or
/// an earlier name) gets "_2", "_3", … appended, the first free one.
std::vector<std::string> team_agent_keys(const std::vector<std::string>& names);

/// The whole team file for wave `wave` (0-based) of the plan, naming `model`
/// for every agent. A wave past the last, or an empty one, gives the root
/// agent alone and a comment saying the wave is empty. Never fails.
std::string render_docker_agent_team(const Plan& plan, size_t wave, std::string_view model);

}  // namespace gw::engine
