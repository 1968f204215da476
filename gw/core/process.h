// Starting other programs: found through PATH and started directly with their
// arguments, never through a shell, so nothing in an argument is ever read as
// a command.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"

namespace gw::core {

/// What a finished program printed, and how it ended (the wait status).
struct ProgramRun {
  std::string out;
  std::string err;
  int status = 0;
};

/// Where a program runs and what it reads.
struct ProgramOptions {
  std::filesystem::path cwd;              // empty: this process's working folder
  std::optional<std::string_view> input;  // its standard input; none: /dev/null
};

/// Starts `program` (searched in PATH when it holds no '/') with `args`,
/// collects its standard output and standard error and waits for it to end.
/// A program that cannot be started (not found, not executable, a working
/// folder that cannot be entered) is the error.
Result<ProgramRun> run_program(const std::string& program, const std::vector<std::string>& args,
                               const ProgramOptions& options = {});

/// Starts `program` like run_program, its standard input inherited and its
/// standard output and standard error discarded, and does not wait for it: a
/// detached thread collects its end so it leaves no zombie behind. A program
/// that cannot be started is the error.
Result<void> start_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace gw::core
