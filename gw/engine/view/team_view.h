// The agent team as the screen shows it.
// It holds the regions and waves of the work plan, and for each region its
// entries, what it may use and uses, the ticket worked on, the agent runs,
// tokens and cost recorded against it, its live decisions and its seat on the
// board. Reads; writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gw/look/analysis.h"
#include "gw/spec/model.h"

namespace gw::engine {

/// What is going on in a region: its ticket (the first not done, failed ones
/// first, then the newest) and the runs counted under its name.
struct LiveWork {
  std::optional<int64_t> ticket;
  std::string task;  // the ticket's text; empty without one
  bool failed = false;
  int64_t attempts = 0;
  uint32_t runs = 0;
  int64_t tokens = 0;  // input plus output
  int64_t cost_micro = 0;
  bool operator==(const LiveWork&) const = default;
};

/// A region's seat on the board; x and y are both set or both absent.
struct TeamSeat {
  std::string name;
  std::string agent;
  std::string task;
  std::string group;
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const TeamSeat&) const = default;
};

struct TeamRegion {
  std::string name;
  std::string label;
  std::vector<std::string> prefixes;
  uint64_t files = 0;
  std::vector<std::string> entries;  // from the region's brief; empty without a spec
  std::vector<std::string> may_use;  // likewise
  std::vector<std::string> uses;     // the regions it depends on today
  uint64_t wave = 0;                 // the first wave listing it; 0 when none does
  std::optional<LiveWork> live;      // absent without a ticket and without runs
  uint64_t decisions = 0;            // recorded for it and superseded by none
  TeamSeat seat;
  bool operator==(const TeamRegion&) const = default;
};

struct TeamView {
  bool available = false;
  std::optional<std::string> why;  // the plan's reason when not available
  std::vector<TeamRegion> regions;
  std::vector<std::vector<std::string>> waves;
  uint64_t max_parallel = 0;
  uint64_t unassigned = 0;
  bool arranged = false;  // some seat has both x and y
  bool operator==(const TeamView&) const = default;
};

/// The team of the project at `root`. Never fails: a ledger that does not
/// open, a failed read or an unreadable board leave out what they would have
/// given.
TeamView build_team_view(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                         const spec::Spec* spec);

}  // namespace gw::engine
