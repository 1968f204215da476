// Test helper: runs a shell command, as tests run their real peers (git,
// python3, b3sum), and gives what it printed on standard output.
#pragma once

#include <stdio.h>

#include <string>

namespace gw::core::testing {

/// The standard output of `command` run by the shell; `status`, when given,
/// receives the wait status (0 when the command succeeded).
inline std::string command_output(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int done = ::pclose(p);
  if (status != nullptr) *status = done;
  return out;
}

}  // namespace gw::core::testing
