// The write gate: the answer to one hook event of an agent tool.
// Before a file write it refuses what would take the code out of the spec of
// record; after a shell command it names the blocking findings the command
// left, once per agent session. Every write it judges and every finding it
// names leaves a note in the guard log.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gw/engine/memory/decided.h"
#include "gw/spec/violation.h"

namespace gw::engine {

/// The answer text for the event `event` (the whole of standard input);
/// `fallback` is the working folder of an event without cwd. Never fails.
/// Empty input, events it does not handle and writes outside every project
/// are let through; an event it cannot read is refused when `fallback` lies
/// in a project, and so is a write there that cannot be judged for want of a
/// readable spec of record.
std::string gate_hook(std::string_view event, const std::filesystem::path& fallback);

/// A decided record that names a file, with its region's slug.
struct DecidedHit {
  std::string region;
  Decision decision;
};
/// The newest live decided record whose about names the file of `path` (its
/// last component, at least 4 bytes, or the whole text) or whose what holds
/// that name; regions in slug order.
std::optional<DecidedHit> find_decided_record(const std::filesystem::path& root, std::string_view path);

/// One finding as the gate names it.
struct FindingLine {
  std::string path;  // its first path, or empty
  std::string human;
  std::string instruction;
  bool operator==(const FindingLine&) const = default;
};
/// The lines of the first `n` Blocking findings, in the findings' order.
std::vector<FindingLine> blocking_finding_lines(std::span<const spec::Violation> findings, size_t n);

}  // namespace gw::engine
