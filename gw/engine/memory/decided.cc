// Decided record files: names and stems, their TOML text, and loading a region's records.
#include "gw/engine/memory/decided.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <toml++/toml.h>

#include "gw/core/digest.h"
#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/toml_array.h"
#include "gw/core/toml_parse.h"
#include "gw/core/toml_text.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/toml_fields.h"
#include "gw/engine/files/toml_files.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

// Reads one `[[decision]]` table; none when a known key holds a value that
// does not fit its field. Unknown keys are ignored.
std::optional<Decision> read_decision(const toml::table& table) {
  Decision d;
  bool fits = read_key(table, "id", d.id) && read_key(table, "what", d.what) && read_key(table, "why", d.why) &&
              read_key(table, "about", d.about) && read_key(table, "supersedes", d.supersedes) &&
              read_key(table, "superseded_by", d.superseded_by) && read_key(table, "at", d.at) &&
              read_key(table, "by", d.by) && read_key(table, "task", d.task) && read_key(table, "kind", d.kind);
  if (!fits) return std::nullopt;
  return d;
}

// A record with the stem it is ordered by.
struct Keyed {
  std::string stem;
  Decision decision;
};

// The text of one record file, opened in its folder (reached without links
// already) with a link in its own place refused; none when it cannot be read
// or is no UTF-8.
std::optional<std::string> read_decided_text(const core::Fd& folder, const fs::path& path) {
  auto text = core::read_regular_file_at(folder, path, kMaxDecidedFileBytes);
  if (!text || !core::is_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// The records of one file's text, each with its stem; none when it does not
// parse or holds one table that does not fit.
std::vector<Keyed> keyed_records(std::string_view text) {
  std::vector<Keyed> out;
  auto records = parse_decided_file(text);
  if (!records) return out;
  for (Decision& d : *records) {
    std::string stem = decision_file_stem(d);
    out.push_back({std::move(stem), std::move(d)});
  }
  return out;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string decimal_item(uint32_t id) { return std::to_string(id); }

}  // namespace

std::string region_file_slug(std::string_view region) {
  std::string slug(region);
  for (char& c : slug) {
    if (c == '/' || c == '\\' || c == ':') c = '-';
  }
  return slug;
}

bool region_name_unusable(std::string_view region) {
  return std::any_of(region.begin(), region.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); }) ||
         !core::is_utf8(region);
}

bool decided_region_usable(std::string_view region) {
  if (region_name_unusable(region)) return false;
  std::string slug = region_file_slug(region);
  return !slug.empty() && slug != "." && slug != "..";
}

fs::path decided_dir(const fs::path& root) { return data_dir(root) / "decided"; }

fs::path decided_region_dir(const fs::path& root, std::string_view region) {
  return decided_dir(root) / region_file_slug(region);
}

std::string decision_file_stem(const Decision& decision) {
  core::Blake3 hasher;
  for (const std::string* field : {&decision.what, &decision.why, &decision.at, &decision.by, &decision.kind}) {
    hasher.update(*field);
    hasher.update("\x01");
  }
  // The first four bytes of the digest, as eight hex digits.
  core::Digest digest = hasher.finish();
  return fmt::format("{:04}-{}", decision.id, core::to_hex(core::digest_bytes(digest).substr(0, 4)));
}

std::string decided_file_text(std::string_view region, const Decision& d) {
  std::string out;
  out += "# " + i18n::message("decided.head", {{"region", std::string(region)}}) + "\n";
  out += "# " + std::string(i18n::lookup_message("decided.note")) + "\n";
  out += "\n[[decision]]\n";
  out += fmt::format("id = {}\n", d.id);
  out += "what = " + core::toml_string(d.what) + "\n";
  out += "why = " + core::toml_string(d.why) + "\n";
  std::vector<std::string> items;
  for (const std::string& name : d.about) items.push_back(core::toml_string(name));
  out += "about = " + core::toml_block_array(items) + "\n";
  items.clear();
  std::transform(d.supersedes.begin(), d.supersedes.end(), std::back_inserter(items), decimal_item);
  out += "supersedes = " + core::toml_block_array(items) + "\n";
  if (d.superseded_by) out += fmt::format("superseded_by = {}\n", *d.superseded_by);
  out += "at = " + core::toml_string(d.at) + "\n";
  out += "by = " + core::toml_string(d.by) + "\n";
  if (d.task) out += fmt::format("task = {}\n", *d.task);
  if (!d.kind.empty()) out += "kind = " + core::toml_string(d.kind) + "\n";
  return out;
}

std::optional<std::vector<Decision>> parse_decided_file(std::string_view text) {
  auto parsed = core::parse_toml(text);
  if (!parsed) return std::nullopt;
  const toml::table& doc = *parsed;
  std::vector<Decision> out;
  const toml::node* decisions = doc.get("decision");
  if (decisions == nullptr) return out;
  const toml::array* tables = decisions->as_array();
  if (tables == nullptr) return std::nullopt;
  for (const toml::node& item : *tables) {
    const toml::table* table = item.as_table();
    if (table == nullptr) return std::nullopt;
    auto d = read_decision(*table);
    if (!d) return std::nullopt;
    out.push_back(std::move(*d));
  }
  return out;
}

std::vector<Decision> load_decisions(const fs::path& root, std::string_view region) {
  if (!decided_region_usable(region)) return {};
  std::string slug = region_file_slug(region);
  // Each folder is reached once, below the root and without following a link
  // (a linked data, decided or region folder holds no records of this
  // project); each file is then opened in its folder, a link in its place
  // refused.
  const fs::path decided_path = decided_dir(root);
  auto decided = core::open_folder_below(root, decided_path.lexically_relative(root), false);
  if (!decided) return {};
  std::vector<std::optional<std::string>> texts;
  texts.push_back(read_decided_text(*decided, decided_path / (slug + ".toml")));
  if (auto region_folder = core::open_folder_below(*decided, decided_path, slug, false)) {
    if (auto listed = list_toml_files_at(*region_folder, decided_region_dir(root, region))) {
      for (const fs::path& path : *listed) texts.push_back(read_decided_text(*region_folder, path));
    }
  }
  size_t bytes = 0;
  for (const std::optional<std::string>& text : texts) bytes += text ? text->size() : 0;
  // The write gate loads a region on every agent write. Only a very large
  // region's texts are parsed in parallel, each into its own slot, gathered
  // in order: for hundreds of records starting the pool's threads costs more
  // than they save.
  std::vector<std::vector<Keyed>> per_file(texts.size());
  auto parse_one = [&](size_t i) {
    if (texts[i]) per_file[i] = keyed_records(*texts[i]);
  };
  if (bytes < kParallelDecidedBytes) {
    for (size_t i = 0; i < texts.size(); ++i) parse_one(i);
  } else {
    tbb::parallel_for(size_t{0}, texts.size(), parse_one);
  }
  std::vector<Keyed> keyed;
  for (std::vector<Keyed>& part : per_file) {
    for (Keyed& k : part) keyed.push_back(std::move(k));
  }

  // Load order: id, then `at`, then the stem computed from the record, each
  // ascending byte by byte; the stable sort keeps read order among equals.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.decision.id != b.decision.id) return a.decision.id < b.decision.id;
    if (a.decision.at != b.decision.at) return a.decision.at < b.decision.at;
    return a.stem < b.stem;
  });

  // The first record in load order that names an id (other than its own)
  // replaces it. There is no chain walk: a replaced record stays replaced.
  std::map<uint32_t, uint32_t> replaced_by;
  for (const Keyed& k : keyed) {
    for (uint32_t id : k.decision.supersedes) {
      if (id != k.decision.id) replaced_by.emplace(id, k.decision.id);
    }
  }
  std::vector<Decision> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) {
    Decision& d = k.decision;
    if (!d.superseded_by) {
      if (auto it = replaced_by.find(d.id); it != replaced_by.end()) d.superseded_by = it->second;
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<Decision> live_decisions(const fs::path& root, std::string_view region) {
  std::vector<Decision> out = load_decisions(root, region);
  std::erase_if(out, [](const Decision& d) { return d.superseded_by.has_value(); });
  sort_decisions(out);
  return out;
}

void sort_decisions(std::vector<Decision>& decisions) {
  std::stable_sort(decisions.begin(), decisions.end(), [](const Decision& a, const Decision& b) { return a.id > b.id; });
}

nlohmann::json encode_decision(const Decision& d) {
  nlohmann::json out = nlohmann::json::object();
  out["about"] = d.about;
  out["at"] = d.at;
  out["by"] = d.by;
  out["id"] = d.id;
  if (!d.kind.empty()) out["kind"] = d.kind;
  out["superseded_by"] = d.superseded_by ? nlohmann::json(*d.superseded_by) : nlohmann::json(nullptr);
  out["supersedes"] = d.supersedes;
  out["task"] = d.task ? nlohmann::json(*d.task) : nlohmann::json(nullptr);
  out["what"] = d.what;
  out["why"] = d.why;
  return out;
}

}  // namespace gw::engine
