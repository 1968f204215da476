// The guard log kept on disk: notes appended under a lock, the log cut back, read and tallied.
#include "gw/engine/files/guard_log.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/json_node.h"
#include "gw/core/lines.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/time_text.h"

namespace gw::engine {

namespace {

// The lines of the log as they count for its length: split at LF, a CR
// before it dropped, a last line without LF counted, blank lines counted.
std::vector<std::string_view> log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  core::for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

// Cuts the log back to its newest lines once it has passed the limit. The
// caller holds the log's lock, so no append comes between the read and the
// rename; the rename lets a reader see the old log or the cut one, never a
// half-written file.
void trim_log(const std::filesystem::path& root, const std::filesystem::path& file) {
  auto text = core::read_regular_file(file, /*no_follow=*/true);
  if (!text) return;
  std::vector<std::string_view> lines = log_lines(*text);
  if (lines.size() <= kGuardLogMaxLines) return;
  std::string kept;
  for (size_t i = lines.size() - kGuardLogKeptLines; i < lines.size(); ++i) {
    kept += lines[i];
    kept += '\n';
  }
  (void)core::write_file_atomic_below(root, file.lexically_relative(root), kept);
}

template <typename E, size_t N>
bool read_enum(const core::JsonNode* node, const std::array<std::string_view, N>& names, E& out) {
  std::string text;
  if (!node || !core::read_json_value(*node, text)) return false;
  for (size_t i = 0; i < N; ++i) {
    if (text == names[i]) {
      out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

constexpr std::array<std::string_view, 3> kWhenTexts = {"before", "after", "aside"};
constexpr std::array<std::string_view, 2> kAnswerTexts = {"allow", "deny"};
constexpr std::array<std::string_view, 8> kNoteFields = {"at", "when", "answer", "tool",
                                                         "path", "why", "lines", "session"};

// One line of the log as a note, or none when it is not a readable note.
std::optional<Note> read_note_line(std::string_view line) {
  auto node = core::parse_json_node(line);
  if (!node || node->type != core::JsonNode::Type::Object) return std::nullopt;
  auto fields = core::json_record(*node, kNoteFields, 3);
  if (!fields) return std::nullopt;
  const std::vector<const core::JsonNode*>& f = *fields;
  Note note;
  if (!core::read_json_value(*f[0], note.at)) return std::nullopt;
  if (!read_enum(f[1], kWhenTexts, note.when) || !read_enum(f[2], kAnswerTexts, note.answer)) return std::nullopt;
  std::string* texts[] = {&note.tool, &note.path, &note.why};
  for (size_t i = 0; i < 3; ++i) {
    if (f[3 + i] && !core::read_json_value(*f[3 + i], *texts[i])) return std::nullopt;
  }
  if (f[6] && !core::read_json_value(*f[6], note.lines)) return std::nullopt;
  if (f[7] && !core::read_json_value(*f[7], note.session)) return std::nullopt;
  return note;
}

}  // namespace

std::filesystem::path guard_log_file(const std::filesystem::path& root) { return data_dir(root) / "guard.jsonl"; }

void write_note_json(const Note& note, std::string& out) {
  nlohmann::ordered_json j;
  j["at"] = note.at;
  j["when"] = kWhenTexts[static_cast<size_t>(note.when)];
  j["answer"] = kAnswerTexts[static_cast<size_t>(note.answer)];
  j["tool"] = note.tool;
  if (!note.path.empty()) j["path"] = note.path;
  if (!note.why.empty()) j["why"] = note.why;
  if (!note.lines.empty()) j["lines"] = note.lines;
  if (!note.session.empty()) j["session"] = note.session;
  out += core::json_compact(j);
}

void append_guard_note(const std::filesystem::path& root, const Note& note) {
  // The folder is never created here: a project without it keeps no log.
  struct stat st{};
  if (::stat(data_dir(root).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::string line;
  write_note_json(note, line);
  line += '\n';
  // Every writer holds the folder's lock from its append to the end of its
  // cut: a cut then never drops a line appended after its read.
  auto lock = core::lock_folder_below(root, data_dir(root).lexically_relative(root));
  if (!lock) return;
  std::filesystem::path file = guard_log_file(root);
  // No link is followed, neither a linked folder nor a linked log: a link
  // planted in the project must not turn the log into a writer of some other
  // file of the user's.
  if (core::append_file_below(root, file.lexically_relative(root), line)) trim_log(root, file);
}

std::vector<Note> read_guard_notes(const std::filesystem::path& root) {
  std::vector<Note> notes;
  auto text = core::read_regular_file(guard_log_file(root), /*no_follow=*/true);
  if (!text || !core::is_utf8(*text)) return notes;
  core::for_each_line(*text, [&](std::string_view line) {
    if (auto note = read_note_line(line)) notes.push_back(std::move(*note));
  });
  return notes;
}

GateTally gate_tally(const std::filesystem::path& root) {
  GateTally tally;
  std::vector<Note> notes = read_guard_notes(root);
  for (const Note& n : notes) tally.stops += n.answer == GuardAnswer::Deny ? 1 : 0;
  tally.calls = notes.size();
  if (!notes.empty()) {
    tally.first = notes.front().at;
    tally.last = notes.back().at;
  }
  return tally;
}

std::vector<std::string> refusal_lines(std::string_view text) {
  std::vector<std::string> lines;
  core::for_each_line(text, [&](std::string_view line) {
    if (lines.size() == kRefusalLines || core::is_blank(line)) return;
    while (size_t n = core::trailing_white_space_length(line)) line.remove_suffix(n);
    lines.emplace_back(line);
  });
  return lines;
}

void record_gate_refusal(const std::filesystem::path& root, When when, std::string_view tool, std::string_view path,
                         std::string_view why, const std::optional<std::string>& text, std::string_view session) {
  Note note{utc_now_text(), when, GuardAnswer::Deny, std::string(tool), std::string(path), std::string(why), {},
            std::string(session)};
  if (text) note.lines = refusal_lines(*text);
  append_guard_note(root, note);
}

void record_gate_pass(const std::filesystem::path& root, std::string_view tool, std::string_view session) {
  append_guard_note(root, {utc_now_text(), When::Before, GuardAnswer::Allow, std::string(tool), {}, {}, {},
                           std::string(session)});
}

}  // namespace gw::engine
