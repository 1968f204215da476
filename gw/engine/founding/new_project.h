// Laying out a blank project from a built-in template and a list of capabilities.
// A slice folder per capability in every sliced layer, a folder per plain layer
// folder, an entry file in each that says what it is for, then the template
// adopted and the new layout planned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gw/arch/templates.h"
#include "gw/core/error.h"
#include "gw/engine/founding/founding.h"

namespace gw::engine {

struct NewLayout {
  std::filesystem::path spec_path;
  std::vector<std::string> dirs;     // repository-relative, in creation order
  std::vector<std::string> entries;  // the entry file of each folder, same order
  /// (capability as given, its slice folder) per slice folder, in creation order.
  std::vector<std::pair<std::string, std::string>> parts;
  uint64_t regions = 0;       // regions of the new project's plan
  uint64_t max_parallel = 0;  // regions in the plan's largest wave
};

/// What a new project is made of.
struct NewProject {
  std::string name;
  std::string about;  // the project's description; blank keeps the template's
  std::string template_id;
  std::vector<std::string> capabilities;
  std::string src = "src";  // the source folder; empty: the root itself
  std::string ext = "ts";   // the entry files' extension, without the dot
};

/// The folder name of a capability: trimmed, every white-space character and
/// every one of / \ : * ? " < > | turned into '-', then '-' trimmed from both
/// ends. Nothing else changes; nothing is refused here.
std::string capability_slug(std::string_view capability);

/// The entry file name for a template and an extension: the first of the
/// template's slice entry names that ends with `ext` and holds no '/', else
/// "mod.rs" for rs and "__init__.py" for py, else "index." and `ext`.
std::string entry_file_name(const arch::Template& t, std::string_view ext);

/// The text of a new entry file: the entry note as a comment of the language
/// of `ext`, and for scripts an empty export so the file is a module.
std::string entry_note_text(std::string_view ext);

/// A change to the spec's text before it is first written, given the folders
/// laid so far (dirs, entries and parts are filled).
using LayoutTextEdit = std::function<std::string(std::string text, const NewLayout& laid)>;

/// Lays out the project at `root` and adopts the template over it, the
/// description (and, through `edit`, anything else of the spec's text) in
/// place before the spec is first written, so that it is approved and kept in
/// the chain once; over a chain whose spec file was removed the new spec is
/// stacked onto it. Refused before anything is written: a data folder that is
/// a symbolic link (Io error, before anything is read); then (Spec errors) a spec
/// already there (`new.already`), an unknown template, no capabilities, a
/// source folder that is absolute, climbs, or holds empty, "." or control
/// parts, an extension that is not 1 to 16 ASCII letters or digits, and a
/// capability whose folder is empty, "." or "..", holds a control character
/// or is another capability's folder. An entry file that exists is kept as it
/// is. Nothing is rolled back when a later step fails.
core::Result<NewLayout> new_spec(const std::filesystem::path& root, const NewProject& project,
                                 const LayoutTextEdit& edit = nullptr);

/// The layout as the command line prints it: spec, dirs, entries, regions,
/// max_parallel, parts ([capability, folder] pairs), in this order.
nlohmann::ordered_json layout_record(const NewLayout& layout);

/// The same as answer data, its keys in ascending byte order.
nlohmann::json encode_found_report(const NewLayout& layout);

/// A spec text cut into lines at line feeds, a carriage return before a line
/// feed dropped; joined again with a line feed after every line.
std::vector<std::string> spec_lines(std::string_view text);
std::string join_spec_lines(std::span<const std::string> lines);

}  // namespace gw::engine
