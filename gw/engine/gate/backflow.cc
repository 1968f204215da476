// The design check of a file write: where it lands, and imports that reach into outer layers.
#include "gw/engine/gate/backflow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/project_json.h"
#include "gw/core/white_space.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/memory/decided.h"
#include "gw/extract/imports.h"
#include "gw/extract/lang.h"
#include "gw/extract/surface.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/crossing.h"
#include "gw/spec/globs.h"
#include "gw/spec/specificity.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const fs::path& part : path) {
    if (!part.empty()) out.push_back(part.native());
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    size_t at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

std::string_view trim_closing_braces(std::string_view s) {
  while (s.ends_with('}')) s.remove_suffix(1);
  return s;
}

// A name the crate root re-exports, with the module it comes from.
struct ReExport {
  std::string name;
  std::string module;
};

// The `pub use module::name;` and `pub use module::{a, b};` statements of a
// crate root whose module is one plain segment of this crate.
std::vector<ReExport> crate_root_reexports(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::vector<ReExport> out;
  constexpr std::string_view kPubUse = "pub use ";
  std::string_view rest = text;
  size_t at = rest.find(kPubUse);
  while (at != std::string_view::npos) {
    rest.remove_prefix(at + kPubUse.size());
    at = rest.find(kPubUse);
    std::string_view piece = rest.substr(0, at);
    std::string_view statement = piece.substr(0, piece.find(';'));
    std::string_view module, names;
    if (size_t group = statement.find("::{"); group != std::string_view::npos) {
      module = core::trim_white_space(statement.substr(0, group));
      names = trim_closing_braces(statement.substr(group + 3));
    } else {
      size_t last = statement.rfind("::");
      if (last == std::string_view::npos) continue;
      module = core::trim_white_space(statement.substr(0, last));
      names = statement.substr(last + 2);
    }
    if (module.empty() || module.find("::") != std::string_view::npos || module.starts_with("gw_")) continue;
    for (std::string_view item : split(names, ',')) {
      item = core::trim_white_space(trim_closing_braces(core::trim_white_space(item)));
      if (item.empty() || item == "self" || item.find(" as ") != std::string_view::npos) continue;
      out.push_back({std::string(item), std::string(module)});
    }
  }
  return out;
}

// The names of the modules a crate root declares with `mod name`.
std::vector<std::string> crate_root_modules(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : split(text, '\n')) {
    line = core::trim_white_space(line);
    while (line.starts_with("pub ")) line.remove_prefix(4);
    while (line.starts_with("pub(crate) ")) line.remove_prefix(11);
    if (!line.starts_with("mod ")) continue;
    line.remove_prefix(4);
    std::string_view name = line.substr(0, line.find_first_of(" {;"));
    if (!name.empty()) out.emplace_back(name);
  }
  return out;
}

// A Rust file that names a re-export of its own crate root through `crate::`
// makes the root and itself point at each other.
std::optional<std::string> round_trip(const fs::path& root, std::string_view rel, const std::string& text) {
  if (!rel.ends_with(".rs")) return std::nullopt;
  size_t src = rel.rfind("/src/");
  if (src == std::string_view::npos) return std::nullopt;
  std::string_view crate = rel.substr(0, src), inner = rel.substr(src + 5);
  if (inner == "lib.rs" || inner == "main.rs") return std::nullopt;
  auto lib = core::read_regular_file(root / fs::path(std::string(crate)) / "src" / "lib.rs", false,
                                     kMaxJudgedTextBytes);
  if (!lib || !core::is_utf8(*lib)) return std::nullopt;
  std::vector<std::string> declared = crate_root_modules(*lib);
  std::vector<ReExport> reexports = crate_root_reexports(*lib);
  auto tokens = extract::normalized_tokens(rel, text);
  if (!tokens) return std::nullopt;
  for (const ReExport& r : reexports) {
    if (std::find(declared.begin(), declared.end(), r.name) != declared.end()) continue;
    for (size_t i = 0; i + 2 < tokens->size(); ++i) {
      if ((*tokens)[i] == "crate" && (*tokens)[i + 1] == "::" && (*tokens)[i + 2] == r.name) {
        return i18n::message("gate.round-trip",
                             {{"path", std::string(rel)}, {"name", r.name}, {"direct", "crate::" + r.module + "::" + r.name}});
      }
    }
  }
  return std::nullopt;
}

std::string dashed(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::string joined(const std::vector<std::string_view>& segments) {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

// The folder segments of a repository path: none when it has no '/' or
// starts with one.
std::vector<std::string_view> folder_segments(std::string_view rel) {
  size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return split(rel.substr(0, slash), '/');
}

// A relative script or Rust specifier walked from the file's folder.
std::optional<std::string> relative_target(std::string_view rel, std::string_view specifier) {
  std::vector<std::string_view> segments = folder_segments(rel);
  for (std::string_view s : split(specifier, '/')) {
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else {
      segments.push_back(s);
    }
  }
  return joined(segments);
}

// A relative Python module ("..ui.button"): the first dot is the file's own
// package, each further one a package up, the rest dotted names below.
std::optional<std::string> python_relative_target(std::string_view rel, std::string_view module) {
  std::vector<std::string_view> segments = folder_segments(rel);
  size_t dots = module.find_first_not_of('.');
  if (dots == std::string_view::npos) dots = module.size();
  for (size_t i = 1; i < dots; ++i) {
    if (segments.empty()) return std::nullopt;
    segments.pop_back();
  }
  for (std::string_view s : split(module.substr(dots), '.')) {
    if (!s.empty()) segments.push_back(s);
  }
  return joined(segments);
}

// The folder of a module: its first path glob cut before the first wildcard
// and just after the last '/' of what remains.
std::optional<std::string> module_folder(const spec::Module& m) {
  if (m.paths.empty()) return std::nullopt;
  std::string_view glob = m.paths.front();
  glob = glob.substr(0, glob.find_first_of("*?["));
  size_t last = glob.rfind('/');
  if (last == std::string_view::npos) return std::nullopt;
  return std::string(glob.substr(0, last + 1));
}

const spec::Module* module_named(const spec::Spec& spec, std::string_view name) {
  std::string wanted = dashed(name);
  for (const spec::Module& m : spec.modules) {
    if (dashed(m.name) == wanted) return &m;
  }
  return nullptr;
}

// A workspace package.json is a small file; a larger one is no package's.
constexpr size_t kMaxPackageFileBytes = size_t{1} << 20;

// The name the package.json in `folder` under `root` gives its package.
std::optional<std::string> package_name(const fs::path& root, std::string_view folder) {
  auto text = core::read_regular_file(root / fs::path(std::string(folder)) / "package.json", false,
                                      kMaxPackageFileBytes);
  if (!text) return std::nullopt;
  auto manifest = core::parse_project_json(*text);
  if (!manifest || !manifest->is_object()) return std::nullopt;
  auto name = manifest->find("name");
  if (name == manifest->end() || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// A scoped package `@scope/name[/...]`: the module named `@scope/name`, else
// the module `name` when its folder holds that package.
std::optional<std::string> scoped_target(const spec::Spec& spec, const fs::path& root, std::string_view specifier) {
  size_t slash = specifier.find('/');
  if (slash == std::string_view::npos || slash == 1) return std::nullopt;
  std::string_view package = specifier.substr(0, specifier.find('/', slash + 1));
  if (const spec::Module* m = module_named(spec, package)) return module_folder(*m);
  const spec::Module* m = module_named(spec, package.substr(slash + 1));
  if (m == nullptr) return std::nullopt;
  auto folder = module_folder(*m);
  if (!folder || package_name(root, *folder) != package) return std::nullopt;
  return folder;
}

}  // namespace

std::optional<std::string> import_target(const spec::Spec& spec, const fs::path& root, std::string_view rel,
                                         std::string_view specifier) {
  std::string_view first;
  if (extract::language_of_path(rel) == extract::PathLanguage::Python) {
    // A from-import packs the module and its names: "a.b|a.b.c".
    std::string_view module = specifier.substr(0, specifier.find('|'));
    if (module.starts_with('.')) return python_relative_target(rel, module);
    first = module.substr(0, module.find('.'));
  } else {
    if (specifier.starts_with('.')) return relative_target(rel, specifier);
    if (specifier.starts_with('@')) return scoped_target(spec, root, specifier);
    first = specifier.substr(0, specifier.find("::"));
  }
  if (first.empty() || first == "std" || first == "self" || first == "core" || first == "crate" || first == "super" ||
      first == "alloc") {
    return std::nullopt;
  }
  const spec::Module* m = module_named(spec, first);
  if (m == nullptr) return std::nullopt;
  return module_folder(*m);
}

namespace {

// An import as its file writes it: a Python from-import by its module alone,
// not the packed names.
std::string shown_specifier(std::string_view rel, std::string_view specifier) {
  if (extract::language_of_path(rel) != extract::PathLanguage::Python) return std::string(specifier);
  return std::string(specifier.substr(0, specifier.find('|')));
}

// An import of the text that reaches into a layer listed before the file's own.
std::optional<std::string> upward_import(const spec::Spec& spec, const fs::path& root, std::string_view rel,
                                         size_t from, const std::string& text) {
  extract::FileFacts facts = extract::parse_file_imports(0, rel, text);
  for (const extract::RawImport& import : facts.imports) {
    auto target = import_target(spec, root, rel, import.specifier);
    if (!target) continue;
    auto to = layer_of_path(spec.layers, *target);
    if (!to || *to >= from) continue;
    return i18n::message("gate.backflow", {{"path", std::string(rel)},
                                           {"to", *target},
                                           {"from_layer", spec.layers[from].name},
                                           {"to_layer", spec.layers[*to].name},
                                           {"specifier", shown_specifier(rel, import.specifier)}});
  }
  return std::nullopt;
}

// The steps that read the text: the crate-root ring, then imports that climb
// to an outer layer. Only texts up to kMaxJudgedTextBytes are parsed; a larger
// source text in a layer is refused, since its imports go unseen.
std::optional<std::string> judge_text(const spec::Spec& spec, const fs::path& root, std::string_view rel,
                                      const std::string& text) {
  std::optional<size_t> layer;
  bool source = extract::language_of_path(rel) != extract::PathLanguage::None;
  if (source && !spec.layers.empty()) layer = layer_of_path(spec.layers, rel);
  if (text.size() > kMaxJudgedTextBytes) {
    if (!layer) return std::nullopt;
    return too_large_refusal(rel);
  }
  if (auto refusal = round_trip(root, rel, text)) return refusal;
  if (layer) return upward_import(spec, root, rel, *layer, text);
  return std::nullopt;
}

bool holds_toml_file(const fs::path& folder, bool look_into_folders) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    bool is_folder = it->is_directory(ec);
    if (is_folder) {
      if (look_into_folders && holds_toml_file(it->path(), false)) return true;
    } else if (it->path().extension() == ".toml") {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string too_large_refusal(std::string_view rel) {
  return i18n::message("gate.too-large",
                       {{"path", std::string(rel)}, {"limit", std::to_string(kMaxJudgedTextBytes >> 20) + " MiB"}});
}

std::optional<std::string> relative_slash_path(const fs::path& root, const fs::path& path) {
  std::vector<std::string> base = components(root), full = components(path);
  if (full.size() < base.size() || !std::equal(base.begin(), base.end(), full.begin())) return std::nullopt;
  std::string rel;
  for (size_t i = base.size(); i < full.size(); ++i) {
    if (i > base.size()) rel += '/';
    rel += core::path_to_slash_string(full[i]);
  }
  return rel;
}

std::optional<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  std::string start = path.is_absolute() ? path.native() : (fs::current_path(ec) / path).native();
  // The components still to walk, the next one last.
  std::vector<std::string> pending;
  auto push = [&pending](std::string_view text) {
    std::vector<std::string_view> parts = split(text, '/');
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      if (!it->empty() && *it != ".") pending.emplace_back(*it);
    }
  };
  push(start);
  std::string out;  // the folders reached, each "/" + name; "" is the root folder
  size_t hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "..") {
      size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    std::string next = out + "/" + part;
    struct stat st{};
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = std::move(next);
      continue;
    }
    if (++hops > kMaxLinkHops) return std::nullopt;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) == target.size()) {
      out = std::move(next);  // a link that cannot be read is taken as a name
      continue;
    }
    target.resize(static_cast<size_t>(n));
    if (target.starts_with('/')) out.clear();
    push(target);
  }
  return fs::path(out.empty() ? "/" : out);
}

std::optional<std::string> project_relative(const fs::path& root, const fs::path& path) {
  auto base = resolved_path(root), place = resolved_path(path);
  if (!base || !place) return std::nullopt;
  return relative_slash_path(*base, *place);
}

std::optional<std::string> place_in_project(const fs::path& root, const fs::path& place) {
  std::optional<fs::path> base = resolved_path(root);
  return relative_slash_path(base ? *base : root, place);
}

Bookkeeping bookkeeping_rule(std::string_view rel) {
  constexpr std::string_view kData = ".gantrywell/";
  using Kind = Bookkeeping::Kind;
  // A `.gantrywell` anywhere but at the top is another project's data folder
  // in the making, or one planted inside this one's: either would choose the
  // rules later writes are judged by.
  std::vector<std::string_view> parts = split(rel, '/');
  if (std::find(parts.begin() + 1, parts.end(), kDataFolderName) != parts.end()) {
    return {Kind::Refused, i18n::message("gate.own-record", {{"path", std::string(rel)}})};
  }
  if (!rel.starts_with(kData)) return {};
  std::string_view rest = rel.substr(kData.size());
  if (rest.starts_with("decisions/") || rest.starts_with("decided/") || rest.starts_with("handoff/")) {
    return {Kind::LetThrough, {}};
  }
  if (rest.starts_with("spec/") || rest.starts_with("spec.lock")) {
    return {Kind::Refused, i18n::message("gate.spec-approved", {{"path", std::string(rel)}})};
  }
  if (rest == "spec.toml") return {Kind::LetThrough, {}};
  return {Kind::Refused, i18n::message("gate.own-record", {{"path", std::string(rel)}})};
}

std::optional<size_t> layer_of_path(std::span<const spec::Layer> layers, std::string_view rel) {
  std::vector<std::vector<std::string>> entries;
  entries.reserve(layers.size());
  for (const spec::Layer& l : layers) entries.push_back(l.paths);
  for (size_t i : spec::modules_by_specificity(entries)) {
    auto set = spec::compile_globs(entries[i]);
    if (set && set->matches(rel)) return i;
  }
  return std::nullopt;
}

bool has_decided_records(const fs::path& root) { return holds_toml_file(decided_dir(root), true); }

std::optional<std::string> check_backflow(const spec::Spec& spec, std::span<const spec::DecisionDoc> decisions,
                                          const fs::path& root, const fs::path& path, bool exists,
                                          const std::optional<std::string>& text) {
  // Judged where the write lands, links followed: a link cannot make a file
  // in `.gantrywell` or in a layer look like another.
  std::optional<fs::path> target = resolved_path(path);
  if (!target) return i18n::message("gate.link-loop", {{"path", core::path_to_string(path)}});
  return check_backflow_at(spec, decisions, root, *target, place_in_project(root, *target), exists, text);
}

std::optional<std::string> check_backflow_at(const spec::Spec& spec, std::span<const spec::DecisionDoc> decisions,
                                             const fs::path& root, const fs::path& target,
                                             const std::optional<std::string>& rel, bool exists,
                                             const std::optional<std::string>& text) {
  std::optional<spec::Crossing> crossing;
  std::string place;  // the path the decisions are asked about
  if (rel) {
    Bookkeeping own = bookkeeping_rule(*rel);
    if (own.kind == Bookkeeping::Kind::LetThrough) return std::nullopt;
    if (own.kind == Bookkeeping::Kind::Refused) return own.refusal;
    if (text) {
      if (auto refusal = judge_text(spec, root, *rel, *text)) return refusal;
    }
    crossing = spec::classify_crossing(spec, *rel, exists);
    place = *rel;
  } else {
    // Outside the project only a new file that opens a distribution channel
    // is stopped; agents keep their scratch files out there.
    if (exists) return std::nullopt;
    place = core::path_to_string(target);
    crossing = spec::classify_crossing(spec, place, false);
    if (crossing && crossing->kind != spec::CrossingKind::Surface) return std::nullopt;
  }
  if (!crossing) return std::nullopt;
  if (!spec::decisions_covering(decisions, place).empty()) return std::nullopt;
  i18n::Slots slots = {{"path", crossing->path}};
  if (crossing->kind == spec::CrossingKind::Surface) slots.push_back({"what", crossing->what});
  std::string refusal = i18n::message(crossing->kind == spec::CrossingKind::Surface ? "gate.surface" : "gate.unspecified",
                                      slots);
  bool none = decisions.empty() && !has_decided_records(root);
  refusal += '\n';
  refusal += i18n::lookup_message(none ? "gate.next-none" : "gate.next");
  return refusal;
}

}  // namespace gw::engine
