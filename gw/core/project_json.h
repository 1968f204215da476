// Reading the JSON files of a repository (package.json, tsconfig.json,
// composer.json): outside input, bounded before it is parsed. nlohmann's
// parser keeps its own stack, but a file of many megabytes, or one nested
// millions of levels deep, still costs seconds and hundreds of megabytes on
// every run; both are refused before the parser sees a byte, and the caller
// treats such a file as it treats a broken one, naming it to the person.
// The other JSON that comes from outside (hook events, MCP lines) is read
// with the same bound on nesting and the same mending of escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace gw::core {

/// The deepest a project's JSON file may nest: arrays and objects open at
/// once, the outermost one counted (the same bound as a TOML file's).
inline constexpr size_t kMaxJsonNesting = 256;

/// The largest project JSON file that is read, and the largest manifest of
/// any kind (Cargo.toml, pyproject.toml, requirements files, go.mod…): a
/// larger one is refused before its bytes are held and named to the person
/// as TooLarge.
inline constexpr size_t kMaxProjectJsonBytes = size_t{16} << 20;

/// The longest dependency name a manifest's line is read for: a line whose
/// name would be longer names no package and is passed over.
inline constexpr size_t kMaxDependencyNameBytes = 1024;

/// Why a project's JSON file gave no value.
enum class JsonRefusal : uint8_t {
  Unreadable,  // missing, no regular file, unreadable or not UTF-8
  Malformed,   // not JSON
  TooLarge,    // more than kMaxProjectJsonBytes
  TooDeep,     // nested deeper than kMaxJsonNesting
  ReadInPart,  // longer than its bound, and read up to it (an ignore file)
};

/// True for the refusals of a bound (TooLarge, TooDeep, ReadInPart), which
/// are named to the person; the others pass in silence.
inline bool past_bound(JsonRefusal why) {
  return why == JsonRefusal::TooLarge || why == JsonRefusal::TooDeep || why == JsonRefusal::ReadInPart;
}

/// A project file passed over because it is past a bound.
struct PassedOverFile {
  std::string path;  // as the reader names it: relative to the project, '/'-separated
  JsonRefusal why = JsonRefusal::TooLarge;
  friend bool operator==(const PassedOverFile&, const PassedOverFile&) = default;
};

/// True when `text` has more than `limit` arrays and objects open at once,
/// counted by one pass over the bytes that skips strings; it never counts
/// fewer levels than the parser would see.
bool json_too_deep(std::string_view text, size_t limit = kMaxJsonNesting);

/// The value of the four hexadecimal digits at `at` (those of a `\u`
/// escape), or -1 when there are not four.
int hex_quad(std::string_view text, size_t at);

/// Offsets of the `\u` escapes of lone surrogates in the JSON `text`, in
/// order: what JSON.stringify writes for a broken JavaScript string, valid
/// JSON text that the parser refuses. A backslash stands only inside strings
/// of valid JSON, so escapes are walked without tracking the strings.
std::vector<size_t> lone_surrogate_escapes(std::string_view text);

/// `text` with every escaped lone surrogate replaced by the escape `\ufffd`
/// (U+FFFD, as the same number of bytes); none when it holds none.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

/// The text of a project JSON file (links followed): TooLarge before its
/// bytes are held when it has more than kMaxProjectJsonBytes, Unreadable
/// when it cannot be read or is not UTF-8.
std::expected<std::string, JsonRefusal> read_project_json_text(const std::filesystem::path& path);

/// The value of `text`: TooLarge past kMaxProjectJsonBytes and TooDeep past
/// kMaxJsonNesting, both without parsing; Malformed when it is not JSON. A
/// leading byte order mark is passed over, as the parser does.
std::expected<nlohmann::json, JsonRefusal> parse_project_json(std::string_view text);

/// read_project_json_text, then parse_project_json.
std::expected<nlohmann::json, JsonRefusal> read_project_json(const std::filesystem::path& path);

}  // namespace gw::core
