// The agent-team board: where each seat stands on the screen and who takes
// which region. It carries no authority over what may run at once.
#pragma once

#include <optional>
#include <string>

namespace gw::engine {

struct Seat {
  std::string region;  // required
  std::string name;
  std::string agent;
  std::string task;
  std::string group;
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const Seat&) const = default;
};

}  // namespace gw::engine
