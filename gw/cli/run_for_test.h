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

/// The shortest command line that reaches `sub`: its required arguments as "1",
/// and `log` for the spec family.
inline std::vector<std::string> minimal_argv(const CommandSpec& sub) {
  std::vector<std::string> argv{sub.name};
  for (const ArgSpec& a : sub.args) {
    if (a.required) {
      if (!a.positional) argv.push_back(a.option_name());
      argv.push_back("1");
    }
  }
  if (sub.name == "spec") argv.push_back("log");
  return argv;
}

}  // namespace gw::cli
