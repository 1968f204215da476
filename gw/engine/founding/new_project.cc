// Laying out a new project's folders and entry files from a template, and the found report.
#include "gw/engine/founding/new_project.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/toml_text.h"
#include "gw/core/white_space.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/memory/plan.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

// Turns a template, a source folder and a list of capabilities into folders, entry files and a
// spec below a root. new_spec drives the work: it refuses unusable input first, lays the folders
// with names from capability_slug and entry_file_name, adopts the template with the spec's text
// edited on the way, and plans the result last. One NewLayout gathers the outcome along that path,
// so the text edit sees the laid folders but no plan figures yet. The two encoders turn the
// finished layout into JSON.
core::CoreError refusal(std::string_view key, const i18n::Slots& slots = {}) {
  return core::CoreError::spec(i18n::message(key, slots));
}

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // char may be signed, so without the cast a UTF-8 byte such as the 0xC3 that opens "Ä" would
    // be negative, fall below 0x20 and count as a control character.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

/// A source folder is a relative path whose every '/'-separated part is a
/// plain name, so that it stays below the root once joined to it. Empty: the
/// root itself.
bool usable_source_folder(std::string_view src) {
  if (src.empty()) return true;
  if (has_control(src) || src.find('\\') != std::string_view::npos) return false;
  // One part is tested per turn: "app/src" gives "app", then "src", and is accepted at the last
  // part. The empty-part test covers the leading slash of "/x", the doubled one of "a//b" and the
  // trailing one of "a/".
  size_t start = 0;
  while (true) {
    size_t slash = src.find('/', start);
    std::string_view part = src.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool usable_extension(std::string_view ext) {
  // The dot lies outside these ranges, so ".ts" is refused and the name built later as "index."
  // plus the extension holds a single dot.
  return !ext.empty() && ext.size() <= 16 && std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

/// The refusal of the first capability whose folder cannot be made, or none.
std::optional<core::CoreError> unusable_capability(std::span<const std::string> capabilities) {
  // The pointers refer to strings in the caller's span, which must outlive this call; they let a
  // refusal name the earlier capability as it was given.
  std::vector<std::pair<std::string, const std::string*>> seen;  // folder, capability
  for (const std::string& c : capabilities) {
    std::string folder = capability_slug(c);
    // capability_slug leaves dots alone, so "." and ".." arrive here unchanged and would mean the
    // layer folder itself or its parent.
    if (folder.empty() || folder == "." || folder == ".." || has_control(folder)) {
      return refusal("new.bad-capability", {{"name", c}, {"folder", folder}});
    }
    // "sign in" and "sign/in" both become "sign-in". Since an existing entry file is kept without
    // an error, the two would otherwise silently share one slice.
    auto same = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == folder; });
    if (same != seen.end()) {
      return refusal("new.same-folder", {{"first", *same->second}, {"second", c}, {"folder", folder}});
    }
    seen.emplace_back(std::move(folder), &c);
  }
  return std::nullopt;
}

std::string prefixed(std::string_view src, std::string_view folder) {
  // With an empty src no slash goes in front, because "/app" would be an absolute path.
  return src.empty() ? std::string(folder) : std::string(src) + "/" + std::string(folder);
}

/// The description put in place of the template's: the first line that
/// begins with "description = " takes it.
std::string with_description(std::string text, std::string_view about) {
  std::vector<std::string> lines = spec_lines(text);
  for (std::string& line : lines) {
    if (line.starts_with("description = ")) {
      // Quoting turns a line feed in the description into an escape, so the value still fills
      // exactly one line.
      line = "description = " + core::toml_quote(about);
      break;
    }
  }
  return join_spec_lines(lines);
}

}  // namespace

std::string capability_slug(std::string_view capability) {
  std::string_view trimmed = core::trim_white_space(capability);
  std::string out;
  for (size_t at = 0; at < trimmed.size();) {
    // White space can be several bytes long and is skipped whole, so the three bytes of U+3000
    // give one '-'. Runs are not merged: "a / b" becomes "a---b".
    if (size_t n = core::white_space_length(trimmed.substr(at)); n > 0) {
      out += '-';
      at += n;
      continue;
    }
    char c = trimmed[at++];
    out += std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos ? c : '-';
  }
  // A capability such as "|" is nothing but '-' by now and yields an empty name, which
  // unusable_capability then refuses.
  size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

std::string entry_file_name(const arch::Template& t, std::string_view ext) {
  for (std::string_view name : t.slice_entry) {
    // A name with '/' lies in a subfolder of the slice, while the entry file must sit directly in
    // the folder being laid.
    if (name.ends_with(ext) && name.find('/') == std::string_view::npos) return std::string(name);
  }
  if (ext == "rs") return "mod.rs";
  if (ext == "py") return "__init__.py";
  return "index." + std::string(ext);
}

std::string entry_note_text(std::string_view ext) {
  std::string note(i18n::lookup_message("new.entry-note"));
  if (ext == "py") return "# " + note + "\n";
  std::string out = "// " + note + "\n";
  // A Go file needs a package clause, while a Rust module may consist of comments alone.
  if (ext == "go") return out + "package main\n";
  if (ext == "rs") return out;
  return out + "export {};\n";
}

std::vector<std::string> spec_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A closing line feed adds no empty last line, as start then equals the size: "a\r\nb\n" gives
  // "a" and "b".
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

std::string join_spec_lines(std::span<const std::string> lines) {
  std::string out;
  // Text that passes through spec_lines and back ends in a line feed even if it had none before;
  // no lines give an empty text.
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

core::Result<NewLayout> new_spec(const fs::path& root, const NewProject& project, const LayoutTextEdit& edit) {
  // Through a linked data folder even the spec found there is not ours to read.
  if (auto refused = refuse_linked_data_dir(root); !refused) return std::unexpected(std::move(refused.error()));
  std::error_code ec;
  // symlink_status looks at the link itself, so a link that points nowhere still counts as a spec
  // being there.
  if (fs::exists(fs::symlink_status(spec_file(root), ec))) return std::unexpected(refusal("new.already"));
  const arch::Template* t = arch::template_by_id(project.template_id);
  if (t == nullptr) return std::unexpected(refusal("place.unknown-template", {{"id", project.template_id}}));
  if (project.capabilities.empty()) return std::unexpected(refusal("new.no-features"));
  // Everything that decides where files go is checked before the first folder.
  if (!usable_source_folder(project.src)) return std::unexpected(refusal("new.bad-src", {{"src", project.src}}));
  if (!usable_extension(project.ext)) return std::unexpected(refusal("new.bad-ext", {{"ext", project.ext}}));
  if (auto refused = unusable_capability(project.capabilities)) return std::unexpected(std::move(*refused));

  std::string entry = entry_file_name(*t, project.ext);
  std::string content = entry_note_text(project.ext);
  NewLayout layout;
  // Folders and entry files are made below the root without following links;
  // an entry file already there is kept as it is.
  auto lay = [&](const std::string& folder) -> core::Result<void> {
    std::string rel = prefixed(project.src, folder);
    auto made = core::create_file_exclusive_below(root, fs::path(rel) / entry, content);
    if (!made) return std::unexpected(std::move(made.error()));
    // Recorded only after success, for new and kept entry files alike, so dirs and entries match
    // index by index.
    layout.dirs.push_back(rel);
    layout.entries.push_back(rel + "/" + entry);
    return {};
  };
  for (const arch::TemplateLayer& layer : t->layers) {
    bool sliced = std::find(t->slices.begin(), t->slices.end(), layer.name) != t->slices.end();
    for (std::string_view dir : layer.dirs) {
      if (!sliced) {
        if (auto laid = lay(std::string(dir)); !laid) return std::unexpected(std::move(laid.error()));
        continue;
      }
      // Capabilities vary fastest: "sign in" and "Cart" both get their folder below pages before
      // the next layer folder starts.
      for (const std::string& capability : project.capabilities) {
        std::string folder = std::string(dir) + "/" + capability_slug(capability);
        if (auto laid = lay(folder); !laid) return std::unexpected(std::move(laid.error()));
        layout.parts.emplace_back(capability, prefixed(project.src, folder));
      }
    }
  }

  // Blank text becomes empty, which compose takes as keeping the template's description; other
  // text stays untrimmed.
  std::string about(core::trim_white_space(project.about).empty() ? std::string_view() : project.about);
  // compose holds references to locals and must not be kept beyond this call. The description goes
  // in first, so edit receives it and can still change it.
  SpecTextEdit compose = [&](std::string text) {
    if (!about.empty()) text = with_description(std::move(text), about);
    return edit ? edit(std::move(text), layout) : text;
  };
  look::RepoAnalysis analysis;
  auto adopted = adopt_template(root, project.template_id, project.name, compose, &analysis);
  if (!adopted) return std::unexpected(std::move(adopted.error()));
  layout.spec_path = adopted->spec_path;

  // The plan uses the spec read back after adoption, so it reflects whatever edit changed.
  auto spec = load_spec(root);
  if (!spec) return std::unexpected(std::move(spec.error()));
  Plan plan = build_plan(analysis, *spec ? &**spec : nullptr);
  layout.regions = plan.regions.size();
  layout.max_parallel = plan.max_parallel;
  return layout;
}

nlohmann::ordered_json layout_record(const NewLayout& layout) {
  // Starting from an array makes an empty list print as [] and not as null.
  nlohmann::ordered_json parts = nlohmann::ordered_json::array();
  for (const auto& [capability, folder] : layout.parts) parts.push_back({capability, folder});
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["spec"] = core::path_to_string(layout.spec_path);
  out["dirs"] = layout.dirs;
  out["entries"] = layout.entries;
  out["regions"] = layout.regions;
  out["max_parallel"] = layout.max_parallel;
  out["parts"] = std::move(parts);
  return out;
}

// ordered_json keeps insertion order while nlohmann::json sorts its keys, so the conversion alone
// does the reordering.
nlohmann::json encode_found_report(const NewLayout& layout) { return nlohmann::json(layout_record(layout)); }

}  // namespace gw::engine
