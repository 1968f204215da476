// Helper shared by the tests that resolve against a list of paths.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "gw/core/interner.h"

namespace gw::extract {

/// The paths interned in byte order, as the walk gives them.
inline core::Interner intern_sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  core::Interner files(paths.size());
  for (const std::string& p : paths) files.intern(p);
  return files;
}

}  // namespace gw::extract
