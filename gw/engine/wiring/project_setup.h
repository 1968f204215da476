// Putting a project in order in one step, as the screen's two buttons do.
// Repair wires what is missing around an existing spec; begin raises and
// approves a spec first when there is none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/core/error.h"
#include "gw/engine/wiring/connect.h"

namespace gw::engine {

struct RepairResult {
  bool baseline = false;                   // a baseline was written
  std::optional<std::string> commit_hook;  // the file that runs the commit check, when it is in place
  bool gate = false;                       // the agent hook settings were written
  std::vector<std::string> left;           // what could not be done, in step order
  std::vector<ConnectOutcome> wired;
};

/// Agent hooks, the pre-commit hook, the AI tools' connections and, when the
/// project has none, a baseline of the current findings. Never fails: what
/// goes wrong is said in `left` (a missing spec or a failed check only keeps
/// the baseline from being written), and so is the line to add where git
/// runs hooks from a folder that is not its own.
RepairResult repair_project(const std::filesystem::path& root);

/// The repair answer: baseline, commit_hook (text or null), gate, left, wired.
nlohmann::json encode_repair(const RepairResult& result);

struct BeginResult {
  bool existed = false;  // a spec of record was there before
  bool gate = false;
  std::optional<std::string> hook;  // the file that runs the commit check, when it is in place
  uint64_t modules = 0;
  std::string spec;
  std::vector<ConnectOutcome> wired;
};

/// Raises a first spec when there is none, approves the spec as it stands,
/// makes the data folder, installs the pre-commit hook, connects the AI tools
/// and installs the agent hooks. A failure to raise, read or approve the spec
/// or to install the pre-commit hook ends it (what was done before stays);
/// the agent hooks' failure only leaves `gate` false.
core::Result<BeginResult> begin_project(const std::filesystem::path& root);

/// The begin answer: existed, gate, hook (text or null), modules, spec, wired.
nlohmann::json encode_begin(const BeginResult& result);

}  // namespace gw::engine
