// `.gantrywell/baseline.toml`: the fingerprints of the problems that already
// existed when the design was adopted, set aside so that only new ones report.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gw/core/error.h"

namespace gw::spec {

struct Baseline {
  std::string recorded_at;            // UTC, e.g. 2026-01-02T03:04:05Z
  std::vector<std::string> accepted;  // fingerprints, in the order given
  bool operator==(const Baseline&) const = default;
};

/// The whole file: a fixed comment header (the same in every language), the
/// time, and one line per fingerprint. Neither sorts nor removes duplicates.
std::string write_baseline(const Baseline& baseline);

/// Reads a baseline file's text: `recorded_at` (string) and `accepted` (array
/// of strings), each empty when missing; other keys are ignored. Text that is
/// not TOML or a value of the wrong type is a Spec error with the located report.
core::Result<Baseline> parse_baseline_text(std::string text);

/// As parse_baseline_text, from a file; a file that cannot be read as UTF-8
/// text is an Io error.
core::Result<Baseline> read_baseline(const std::filesystem::path& path);

/// Writes write_baseline's text to `path` whole, atomically.
core::Result<void> save_baseline(const std::filesystem::path& path, const Baseline& baseline);

}  // namespace gw::spec
