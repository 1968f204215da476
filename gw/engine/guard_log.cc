#include "gw/engine/guard_log.h"

#include <sys/stat.h>

#include <string_view>

#include <nlohmann/json.hpp>

#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/lines.h"
#include "gw/engine/project_files.h"

namespace gw::engine {

namespace {

std::string_view when_text(When w) {
  switch (w) {
    case When::Before: return "before";
    case When::After: return "after";
    case When::Aside: return "aside";
  }
  return "before";
}

// The lines of the log as they count for its length: split at LF, a CR
// before it dropped, a last line without LF counted, blank lines counted.
std::vector<std::string_view> log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  core::for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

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
  // Replaced whole, so a reader never sees a half-cut log. A line another
  // process appends between the read and the rename is lost with the old file.
  (void)core::write_file_atomic_below(root, file.lexically_relative(root), kept);
}

}  // namespace

std::filesystem::path guard_log_file(const std::filesystem::path& root) { return data_dir(root) / "guard.jsonl"; }

void write_note_json(const Note& note, std::string& out) {
  nlohmann::ordered_json j;
  j["at"] = note.at;
  j["when"] = when_text(note.when);
  j["answer"] = note.answer == GuardAnswer::Allow ? "allow" : "deny";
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
  std::filesystem::path file = guard_log_file(root);
  // No link is followed, neither a linked folder nor a linked log: a link
  // planted in the project must not turn the log into a writer of some other
  // file of the user's.
  if (core::append_file_below(root, file.lexically_relative(root), line)) trim_log(root, file);
}

}  // namespace gw::engine
