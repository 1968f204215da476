// The write gate: the answer to one hook event of an agent tool. Before a
// file write it refuses what would take the code out of the spec of record;
// after a shell command it names the blocking findings the command left, once
// per agent session. Every write it judges and every finding it names leaves
// a note in the guard log.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/engine/decided.h"
#include "gw/spec/violation.h"

namespace gw::engine {

/// The answer text for the event `event` (the whole of standard input);
/// `fallback` is the working folder of an event without cwd. Never fails:
/// what it cannot read lets the call through.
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

/// Whether an agent's write of `text` to the decision document `file` (a
/// name under `.gantrywell/decisions`) would make it an accepted decision:
/// the text reads as an accepted document while the current text, `current`
/// (none for a new or unreadable file), does not.
bool accepts_decision(std::string_view file, std::string_view text, const std::optional<std::string>& current);

/// Whether a text sets `status = "accepted"` on a line of its own: what an
/// Edit's replacement is judged by when the edited text cannot be formed.
bool sets_accepted_status(std::string_view text);

/// The text an Edit leaves: `current` with old_string replaced by new_string
/// (every occurrence with replace_all, else the one occurrence); none when
/// the input lacks them, old_string is not found, or is found more than once
/// without replace_all. A new file (no current text) is formed only from an
/// empty old_string.
std::optional<std::string> edited_text(const std::optional<std::string>& current, const nlohmann::json& tool_input);

}  // namespace gw::engine
