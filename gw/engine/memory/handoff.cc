// Handoff note files: read leniently, written whole, taken once, and told to the next agent.
#include "gw/engine/memory/handoff.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/text_file.h"
#include "gw/core/toml_array.h"
#include "gw/core/toml_parse.h"
#include "gw/core/toml_text.h"
#include "gw/core/white_space.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/files/toml_fields.h"
#include "gw/engine/memory/decided.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/newlines.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

// The note of a parsed document; none when a known key has the wrong type.
std::optional<Handoff> read_note(const toml::table& doc) {
  // The keys are read in turn and the first one of a wrong type ends the chain, so a half-filled
  // note is never returned. A missing key counts as fitting and leaves its field at the default: a
  // file holding only a region still gives a note.
  Handoff note;
  bool fits = read_key(doc, "region", note.region) && read_key(doc, "done", note.done) &&
              read_key(doc, "next", note.next) && read_key(doc, "by", note.by) && read_key(doc, "task", note.task) &&
              read_key(doc, "at", note.at);
  if (!fits) return std::nullopt;
  return note;
}

// read_handoff refuses a file that is not UTF-8, so a caller's text goes through utf8_lossy before
// it can reach one.
std::string trimmed(std::string_view text) { return core::utf8_lossy(core::trim_white_space(text)); }

}  // namespace

core::CoreError unusable_handoff_region() {
  return core::CoreError::io_message(std::string(i18n::lookup_message("handoff.bad-region")));
}

fs::path handoff_dir(const fs::path& root) { return data_dir(root) / "handoff"; }

// The slug puts '-' for separators, so web/app:ui\core gives web-app-ui-core.toml. The name is not
// checked here; the functions that touch the file test region_name_unusable first.
fs::path handoff_path(const fs::path& root, std::string_view region) {
  return handoff_dir(root) / (region_file_slug(region) + ".toml");
}

std::optional<Handoff> read_handoff(const fs::path& root, std::string_view region) {
  if (region_name_unusable(region)) return std::nullopt;
  auto text = core::read_project_text(handoff_path(root, region), kMaxHandoffFileBytes);
  if (!text) return std::nullopt;
  // Carriage returns go before parsing, so a note saved with CRLF line ends reads the same as one
  // with line feeds.
  auto doc = core::parse_toml(spec::normalize_newlines(std::move(*text)));
  if (!doc) return std::nullopt;
  return read_note(*doc);
}

std::string handoff_file_text(const Handoff& note) {
  // The header is a TOML comment, so its language has no effect on reading the note back.
  std::string out = "# " + std::string(i18n::lookup_message("handoff.header")) + "\n";
  out += "region = " + core::toml_string(note.region) + "\n";
  std::vector<std::string> items;
  for (const std::string& entry : note.done) items.push_back(core::toml_string(entry));
  // Up to one entry stays on the key's line; two or more get a line each.
  out += "done = " + core::toml_block_array(items) + "\n";
  out += "next = " + core::toml_string(note.next) + "\n";
  out += "by = " + core::toml_string(note.by) + "\n";
  // TOML has no null, so a note without a task leaves the key out.
  if (note.task) out += fmt::format("task = {}\n", *note.task);
  out += "at = " + core::toml_string(note.at) + "\n";
  return out;
}

core::Result<fs::path> write_handoff(const fs::path& root, std::string_view region,
                                     const std::vector<std::string>& done, std::string_view next,
                                     std::optional<int64_t> task) {
  if (region_name_unusable(region)) {
    return std::unexpected(unusable_handoff_region());
  }
  Handoff note;
  note.region = std::string(region);
  // Blank entries go before the first three are kept: three blanks ahead of a
  // real entry must not leave an empty note over a real one.
  for (const std::string& entry : done) {
    // The limit counts entries kept, not entries seen: "1", "", "2", "3", "4" keeps 1, 2 and 3.
    if (note.done.size() == kMaxHandoffDone) break;
    std::string text = trimmed(entry);
    if (!text.empty()) note.done.push_back(std::move(text));
  }
  note.next = trimmed(next);
  // Returning here, before the file is touched, leaves an earlier note as it was.
  if (note.done.empty() && note.next.empty()) {
    return std::unexpected(core::CoreError::io_message(std::string(i18n::lookup_message("handoff.empty"))));
  }
  note.by = "ai";
  note.task = task;
  note.at = utc_timestamp_text();

  fs::path path = handoff_path(root, region);
  // The path is handed over relative to the root, which the writer takes separately as the folder
  // to stay below.
  auto written = core::write_file_atomic_below(root, path.lexically_relative(root), handoff_file_text(note));
  if (!written) return std::unexpected(std::move(written.error()));
  return path;
}

std::optional<Handoff> take_handoff(const fs::path& root, std::string_view region) {
  // Reading comes first because the file is gone afterwards. A note that cannot be read returns
  // early and stays on disk, and so does one whose region name is unusable.
  std::optional<Handoff> note = read_handoff(root, region);
  if (!note) return std::nullopt;
  ::unlink(handoff_path(root, region).c_str());
  return note;
}

std::string handoff_text(const Handoff& note) {
  std::string out = i18n::message("handoff.head", {{"region", note.region}, {"by", note.by.empty() ? "?" : note.by}});
  out += "\n";
  for (const std::string& entry : note.done) out += "  \u30FB" + entry + "\n";
  if (!note.next.empty()) out += "  " + i18n::message("handoff.next", {{"next", note.next}}) + "\n";
  return out;
}

// Unlike the file text, the object always has a task key, null when there is none.
nlohmann::json encode_handoff(const Handoff& note) {
  nlohmann::json out = nlohmann::json::object();
  out["at"] = note.at;
  out["by"] = note.by;
  out["done"] = note.done;
  out["next"] = note.next;
  out["region"] = note.region;
  out["task"] = note.task ? nlohmann::json(*note.task) : nlohmann::json(nullptr);
  return out;
}

}  // namespace gw::engine
