// Handoff notes: what an agent stepping away from a region leaves for the next one there.
// Notes are short-lived TOML files, one per region under `.gantrywell/handoff`,
// replaced by each park and removed when a ticket of the region passes.
// Readers treat a missing or broken note as none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/core/error.h"

namespace gw::engine {

/// One note. A note a person wrote may lack fields (they read as empty) or
/// hold more than three `done` entries.
struct Handoff {
  std::string region;
  std::vector<std::string> done;  // written: at most three, trimmed, none blank
  std::string next;               // trimmed; may be empty
  std::string by;                 // "ai" when an agent parks
  std::optional<int64_t> task;    // the ticket open when it was left
  std::string at;                 // UTC with microseconds
  bool operator==(const Handoff&) const = default;
};

/// The most `done` entries a written note keeps.
inline constexpr size_t kMaxHandoffDone = 3;

/// A note file larger than this reads as none.
inline constexpr size_t kMaxHandoffFileBytes = size_t{1} << 20;

/// `.gantrywell/handoff` under the root.
std::filesystem::path handoff_dir(const std::filesystem::path& root);

/// The region's note: the handoff folder joined with the region's slug and
/// ".toml" (an empty region gives ".toml").
std::filesystem::path handoff_path(const std::filesystem::path& root, std::string_view region);

/// The region's note, or none when it is missing, unreadable, not UTF-8, not
/// valid TOML, or a known key holds a value of the wrong type. Line ends are
/// normalised first; unknown keys are ignored. A region whose name cannot
/// name a file (region_name_unusable) has none.
std::optional<Handoff> read_handoff(const std::filesystem::path& root, std::string_view region);

/// The file text of a note: the header comment in the current language, then
/// region, done, next, by, task (only when present) and at.
std::string handoff_file_text(const Handoff& note);

/// Leaves the region's note, replacing any earlier one, and gives its path.
/// Blank `done` entries are dropped, then the first three kept, each trimmed;
/// `next` is trimmed; by is "ai", at is now. The file is written whole through
/// a temporary file. Refused with an Io error, before anything is written:
/// a region whose name cannot name a file, and a note that would say nothing
/// (no done entry and a blank next). A folder or file that cannot be written
/// is an Io error.
core::Result<std::filesystem::path> write_handoff(const std::filesystem::path& root, std::string_view region,
                                                  const std::vector<std::string>& done, std::string_view next,
                                                  std::optional<int64_t> task);

/// The note as read_handoff gives it, after its file was deleted (a failure to
/// delete is ignored); none when there was no readable note.
std::optional<Handoff> take_handoff(const std::filesystem::path& root, std::string_view region);

/// The note as an arriving agent reads it, each line ended by a line feed:
/// the head with region and author ("?" when empty), one "  ・entry" line per
/// done entry, and the next move when there is one.
std::string handoff_text(const Handoff& note);

/// The Io error that refuses a region whose name cannot name a note's file.
core::CoreError unusable_handoff_region();

/// The note's JSON object: at, by, done, next, region, task (null when none).
nlohmann::json encode_handoff(const Handoff& note);

}  // namespace gw::engine
