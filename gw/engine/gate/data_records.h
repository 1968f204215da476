// The records of the data folder a write lands on, by the paths their readers follow.
// The readers of the approval lock, the revision chain, the baseline and the
// decision documents follow a link whose target lies in the project, so a
// repository may keep them elsewhere (a `governance/` folder, `docs/adr`) and
// link them from `.gantrywell`. A write landing where such a link leads is a
// write to that record, whatever path the agent names. The decided records
// and handoff notes are not followed: their readers refuse links.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gw::engine {

/// A record of the data folder that a write lands on.
struct RecordWrite {
  std::string path;     // as the project names it: ".gantrywell/spec.lock", ".gantrywell/decisions/0001-x.md"
  bool listed = false;  // directly in the record's folder, or where a link listed there leads; not deeper
};

/// The record `name` of the data folder of `root` (a file, or a folder with
/// what lies in it) that a write landing at `place`, a path as resolved_path
/// gives it, writes: the place the record's own path leads to, a place inside
/// it, or the place a link listed directly in the folder leads to when
/// `listed_name` (if given) accepts the link's name. None for any other place.
std::optional<RecordWrite> record_written(const std::filesystem::path& root, std::string_view name,
                                          const std::filesystem::path& place,
                                          bool (*listed_name)(std::string_view) = nullptr);

/// The approval lock, the revision chain or the baseline that a write landing
/// at `place` writes, as its path under `.gantrywell/`: the place
/// `spec.lock` or `baseline.toml` leads to, a place inside the folder `spec`
/// leads to, or where a revision file listed in it leads. None for any other
/// place.
std::optional<std::string> kept_record_written(const std::filesystem::path& root, const std::filesystem::path& place);

}  // namespace gw::engine
