// The guard log `.gantrywell/guard.jsonl`, the written memory of the write gate.
// It holds one compact JSON object per line and is only ever appended to.
// Besides the gate, a person setting findings aside leaves a line here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

/// Appends the note as one line and cuts the file back to its newest lines
/// when it has grown too long. Appends and cuts of every process take one
/// lock (the `.gantrywell` folder's), and a cut replaces the file by a
/// renamed temporary file, so no line is lost and a reader never sees a
/// half-cut log. Does nothing when the project has no `.gantrywell` folder;
/// reports no failure.
void append_guard_note(const std::filesystem::path& root, const Note& note);

/// Every readable note of the log, in file order; none when the file is
/// missing, unreadable or not UTF-8. A line is skipped when it is not one JSON
/// object, misses at, when or answer, holds a value of another type or
/// outside the enumerations, names a key twice or has text after the object.
/// Lines end at LF, a CR before it dropped.
std::vector<Note> read_guard_notes(const std::filesystem::path& root);

/// The count of a project's guard log.
struct GateTally {
  uint64_t calls = 0;  // every note
  uint64_t stops = 0;  // notes whose answer is deny
  std::string first;   // at of the first note; empty without notes
  std::string last;    // at of the last note
  bool operator==(const GateTally&) const = default;
};
GateTally gate_tally(const std::filesystem::path& root);

/// At most this many lines of a refused text are kept in its note.
inline constexpr size_t kRefusalLines = 12;

/// The lines of a refused text a note keeps: blank lines skipped, trailing
/// white space cut, indentation kept, the first kRefusalLines.
std::vector<std::string> refusal_lines(std::string_view text);

/// Appends a deny note stamped now; `text` is the text that was to be written.
void record_gate_refusal(const std::filesystem::path& root, When when, std::string_view tool, std::string_view path,
                         std::string_view why, const std::optional<std::string>& text, std::string_view session);

/// Appends an allow note (when before, no path, why or lines) stamped now.
void record_gate_pass(const std::filesystem::path& root, std::string_view tool, std::string_view session);

}  // namespace gw::engine
