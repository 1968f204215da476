// Test helpers for files compared byte for byte with golden copies, time aside.
// The golden copies are under gw/engine/memory/testdata; only the time of
// writing may differ.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "gw/core/fs.h"

namespace gw::engine::testing {

/// The bytes of gw/engine/memory/testdata/`name`.
inline std::string golden(const std::string& name) {
  const char* top = std::getenv("GW_SOURCE_DIR");
  return core::read_regular_file(std::filesystem::path(top ? top : ".") / "gw/engine/memory/testdata" / name)
      .value_or("missing golden file " + name);
}

/// `text` with the time of its `at` line set to the golden files' time.
inline std::string time_aside(const std::string& text) {
  static const std::regex at(R"(\nat = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z"\n)");
  return std::regex_replace(text, at, "\nat = \"2026-03-04T05:06:07.123456Z\"\n");
}

}  // namespace gw::engine::testing
