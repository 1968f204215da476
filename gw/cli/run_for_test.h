// Test helper: runs a command line in memory and captures what it prints.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gw/cli/run.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

/// Runs `gantrywell` with `args` and an empty environment; the process
/// language is put back to English afterwards.
inline RunResult run(std::vector<std::string> args) {
  args.insert(args.begin(), "gantrywell");
  std::ostringstream out, err;
  int status = run_cli(args, env_of({}), out, err);
  i18n::set_process_language(i18n::Language::En);
  return {status, out.str(), err.str()};
}

}  // namespace gw::cli
