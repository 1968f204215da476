// Decided records: what agents decided per region, kept as files under `.gantrywell/decided`.
// They are small TOML files that travel with the code; they are memory, not
// permission. This file owns their format and their reading: every reader goes
// through load_decisions, which never fails; what cannot be read simply does
// not count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace gw::engine {

/// One recorded decision. The fields are in the order of the keys of a file;
/// a key missing from a file leaves its field at the value given here.
struct Decision {
  uint32_t id = 0;  // its number within the region
  std::string what;
  std::string why;
  std::vector<std::string> about;  // names it is about, compared byte for byte
  std::vector<uint32_t> supersedes;
  /// Filled in while loading from the region's other records (or kept as a
  /// file states it); never written by the decided operation.
  std::optional<uint32_t> superseded_by;
  std::string at;  // UTC with microseconds; compared as text, never parsed
  std::string by;
  std::optional<int64_t> task;  // the ticket open when it was recorded
  std::string kind;             // empty, or kDeadEnd
  bool operator==(const Decision&) const = default;
};

/// The kind of a dead end: an approach tried and given up.
inline constexpr std::string_view kDeadEnd = "deadend";

/// A decided file larger than this is skipped like an unreadable one.
inline constexpr size_t kMaxDecidedFileBytes = size_t{1} << 20;

/// A region whose record texts come to less than this is parsed on the
/// caller's thread alone: 500 records of a few lines, some 200 to 300 KiB,
/// parse faster there than the pool's threads start and finish.
inline constexpr size_t kParallelDecidedBytes = size_t{1} << 20;

/// The region name with every '/', '\' and ':' replaced by '-'; nothing else
/// changes. Names that differ only there share their records.
std::string region_file_slug(std::string_view region);

/// True when a region name holds a control character (U+0000–U+001F, U+007F)
/// or bytes that are not UTF-8: it could not name a file faithfully (a NUL
/// cuts the name, a line break in a header starts new TOML), so nothing is
/// read or written for it.
bool region_name_unusable(std::string_view region);

/// Whether decisions can be kept for the region: a usable name whose slug is
/// not empty, "." or "..", any of which would make the region's folder the
/// decided folder itself or lead out of it.
bool decided_region_usable(std::string_view region);

/// `.gantrywell/decided` under the root.
std::filesystem::path decided_dir(const std::filesystem::path& root);
/// The region's folder: the decided folder joined with the slug.
std::filesystem::path decided_region_dir(const std::filesystem::path& root, std::string_view region);

/// The id with at least four digits, a hyphen and the first eight lower-case
/// hex digits of the BLAKE3 hash of what, why, at, by and kind, each followed
/// by the byte 0x01: "0007-3f2a9c01".
std::string decision_file_stem(const Decision& decision);

/// The text of a decided file holding one record: the two header comment
/// lines in the current language (naming `region` as given, not its slug), a
/// blank line and the `[[decision]]` table. Any TOML reader reads every value
/// back unchanged.
std::string decided_file_text(std::string_view region, const Decision& decision);

/// The records of one decided file's text in file order; none when the text is
/// not valid TOML or any `decision` entry does not fit a record (a wrong type,
/// an id out of range, ...). A text without `decision` holds no records.
std::optional<std::vector<Decision>> parse_decided_file(std::string_view text);

/// Every record of the region (its single file beside the folder, then the
/// folder's `.toml` files by name), in load order: by id, then `at`, then
/// stem, stable. `superseded_by` is filled in from the records that name an
/// id in `supersedes`. Never fails; an unusable region has no records. Only
/// the root's own path may hold links: a record file that is a link, and the
/// records below a linked data, decided or region folder, are not read.
std::vector<Decision> load_decisions(const std::filesystem::path& root, std::string_view region);

/// The records of load_decisions that nothing supersedes, highest id first.
std::vector<Decision> live_decisions(const std::filesystem::path& root, std::string_view region);

/// Sorts by id, highest first; stable, so equal ids keep their order.
void sort_decisions(std::vector<Decision>& decisions);

/// The decision record of an answer: about, at, by, id, kind (left out when
/// empty), superseded_by (null when none), supersedes, task (null when none),
/// what, why.
nlohmann::json encode_decision(const Decision& decision);

}  // namespace gw::engine
