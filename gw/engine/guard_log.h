// The guard log `.gantrywell/guard.jsonl`: the written memory of the write
// gate, one compact JSON object per line, only ever appended to. Besides the
// gate, a person setting findings aside leaves a line here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gw::engine {

/// The moment of a decision: before a write, after a shell command, or a
/// person setting findings aside.
enum class When : uint8_t { Before, After, Aside };
enum class GuardAnswer : uint8_t { Allow, Deny };

/// One line of the log; path, why, lines and session are left out of the
/// line when empty.
struct Note {
  std::string at;  // UTC time text
  When when = When::Before;
  GuardAnswer answer = GuardAnswer::Allow;
  std::string tool;
  std::string path;
  std::string why;
  std::vector<std::string> lines;
  std::string session;
};

/// The log grows to this many lines before it is cut back...
inline constexpr size_t kGuardLogMaxLines = 4000;
/// ...to its newest this many.
inline constexpr size_t kGuardLogKeptLines = 3000;

std::filesystem::path guard_log_file(const std::filesystem::path& root);

/// Appends the note's compact JSON (keys at, when, answer, tool, path, why,
/// lines, session) to `out`, without a line end.
void write_note_json(const Note& note, std::string& out);

/// Appends the note as one line with a single write in append mode, so that
/// lines of processes writing at once never interleave; then cuts the file
/// back when it has grown too long. Does nothing when the project has no
/// `.gantrywell` folder; reports no failure.
void append_guard_note(const std::filesystem::path& root, const Note& note);

}  // namespace gw::engine
