/*
 * Keeps a short most-recent-first list of folders as a JSON array of strings. remember_folder
 * reads the old list through read_recent_folders, changes it in memory and writes the whole file
 * back, so whatever the reader rejects is dropped at the next write. The reader takes its input
 * from a SAX handler that stops at the first unexpected value, and its result is used only if the
 * entire text parses.
 */
#include "gw/serve/recent_folders.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/engine/wiring/tool_files.h"

namespace gw::serve {
namespace fs = std::filesystem;

namespace {

// Takes one array of strings and nothing else: any other value, at any
// depth, stops the reading at once, so a damaged file costs nothing.
class RecentReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> folders;

  // The first "[" finds opened_ false and is accepted; a second one, as in [["/a"]], finds it true
  // and ends the parse.
  bool start_array(std::size_t) override { return !std::exchange(opened_, true); }
  bool end_array() override { return true; }
  bool string(string_t& s) override {
    // A bare top-level string is valid JSON too, but arrives before any array was opened.
    if (!opened_) return false;
    folders.push_back(std::move(s));
    return true;
  }
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool opened_ = false;
};

}  // namespace

std::optional<fs::path> recent_folders_file() {
  std::optional<fs::path> home = engine::home_folder();
  if (!home) return std::nullopt;
  return *home / ".gantrywell" / "recent";
}

std::vector<std::string> read_recent_folders(const std::optional<fs::path>& file) {
  if (!file) return {};
  core::Result<std::string> text = core::read_regular_file(*file);
  // The JSON reader would pass over a byte order mark, which JSON does not allow.
  if (!text || !core::is_utf8(*text) || text->starts_with("\xef\xbb\xbf")) return {};
  RecentReader reader;
  // The last argument makes the parser refuse text after the array, such as ["/a"] x. On failure,
  // strings already collected are discarded with the reader.
  if (!nlohmann::json::sax_parse(*text, &reader, nlohmann::json::input_format_t::json, true)) return {};
  return std::move(reader.folders);
}

void remember_folder(const std::optional<fs::path>& file, const fs::path& folder) {
  if (!file) return;
  std::string entry = core::path_to_slash_string(folder);
  std::vector<std::string> list = read_recent_folders(file);
  // Erasing before inserting moves a known folder instead of doubling it: "/a" added to
  // ["/c","/b","/a"] gives ["/a","/c","/b"]. Comparison is by exact text.
  std::erase(list, entry);
  list.insert(list.begin(), std::move(entry));
  if (list.size() > kRecentFoldersKept) list.resize(kRecentFoldersKept);
  std::error_code ec;
  // With the error code this does not throw for a file system error; the write is tried
  // regardless.
  fs::create_directories(file->parent_path(), ec);
  (void)core::write_file_atomic(*file, core::json_compact(nlohmann::json(list)));
}

}  // namespace gw::serve
