// The design check of a file write: where it lands, and imports that reach into outer layers.
#include "gw/engine/gate/backflow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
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

// Whether the tokens hold `crate::name`.
bool names_through_crate(std::span<const std::string> tokens, std::string_view name) {
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    if (tokens[i] == "crate" && tokens[i + 1] == "::" && tokens[i + 2] == name) return true;
  }
  return false;
}

// A Rust file that names a re-export of its own crate root through `crate::`
// makes the root and itself point at each other. A name `current` (the file
// before the write, when known) already uses that way is no new ring.
std::optional<std::string> round_trip(const fs::path& root, std::string_view rel, const std::string& text,
                                      const std::string* current) {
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
  std::optional<std::vector<std::string>> before;  // the tokens of `current`, cut at the first hit
  auto is_declared = [&declared](std::string_view name) {
    return std::find(declared.begin(), declared.end(), name) != declared.end();
  };
  for (const ReExport& r : reexports) {
    // A name that is a module of the root is reached through it anyway; an
    // item of another crate (`pub use futures_core::Stream;`) makes no ring,
    // and `crate::futures_core::Stream` would not even compile.
    if (is_declared(r.name) || !is_declared(r.module)) continue;
    if (!names_through_crate(*tokens, r.name)) continue;
    if (current && !before) before = extract::normalized_tokens(rel, *current).value_or(std::vector<std::string>{});
    if (before && names_through_crate(*before, r.name)) continue;
    return i18n::message("gate.round-trip",
                         {{"path", std::string(rel)}, {"name", r.name}, {"direct", "crate::" + r.module + "::" + r.name}});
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

// A dotted Python name as a path from the project root: "a.b" is "a/b".
std::string dotted_path(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '.', '/');
  return out;
}

bool not_a_module_name(std::string_view first) {
  return first.empty() || first == "std" || first == "self" || first == "core" || first == "crate" ||
         first == "super" || first == "alloc";
}

void add_target(std::vector<std::string>& targets, std::optional<std::string> target) {
  if (target && std::find(targets.begin(), targets.end(), *target) == targets.end()) {
    targets.push_back(std::move(*target));
  }
}

// A Python import packs a from-import's module and each name it imports:
// "a.b|a.b.c" for `from a.b import c`. The module and each module.name are
// targets, since a name may be a submodule; an absolute one also names the
// path from the project root.
std::vector<std::string> python_targets(const spec::Spec& spec, std::string_view rel, std::string_view specifier) {
  std::vector<std::string_view> packed = split(specifier, '|');
  std::vector<std::string> out;
  if (packed.front().starts_with('.')) {
    for (std::string_view module : packed) add_target(out, python_relative_target(rel, module));
    return out;
  }
  std::string_view first = packed.front().substr(0, packed.front().find('.'));
  if (!not_a_module_name(first)) {
    if (const spec::Module* m = module_named(spec, first)) add_target(out, module_folder(*m));
  }
  for (std::string_view module : packed) {
    if (!module.empty()) add_target(out, dotted_path(module));
  }
  return out;
}

}  // namespace

std::vector<std::string> import_targets(const spec::Spec& spec, const fs::path& root, std::string_view rel,
                                        std::string_view specifier) {
  if (extract::language_of_path(rel) == extract::PathLanguage::Python) return python_targets(spec, rel, specifier);
  std::vector<std::string> out;
  if (specifier.starts_with('.')) {
    add_target(out, relative_target(rel, specifier));
  } else if (specifier.starts_with('@')) {
    add_target(out, scoped_target(spec, root, specifier));
  } else if (std::string_view first = specifier.substr(0, specifier.find("::")); !not_a_module_name(first)) {
    if (const spec::Module* m = module_named(spec, first)) add_target(out, module_folder(*m));
  }
  return out;
}

namespace {

// The layers' globs, compiled once and tried most specific first; a layer
// whose globs do not compile is passed over.
class LayerMap {
 public:
  explicit LayerMap(std::span<const spec::Layer> layers) {
    std::vector<std::vector<std::string>> entries;
    entries.reserve(layers.size());
    for (const spec::Layer& l : layers) entries.push_back(l.paths);
    for (size_t i : spec::modules_by_specificity(entries)) {
      if (auto set = spec::compile_globs(entries[i])) sets_.emplace_back(i, std::move(*set));
    }
  }

  std::optional<size_t> of(std::string_view rel) const {
    for (const auto& [index, set] : sets_) {
      if (set.matches(rel)) return index;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::pair<size_t, spec::GlobSet>> sets_;
};

// The file an import of a folder reaches, by the importing file's language:
// the package initialiser, the module file, or the index of its extension.
std::string folder_probe(std::string_view rel) {
  switch (extract::language_of_path(rel)) {
    case extract::PathLanguage::Python:
      return "__init__.py";
    case extract::PathLanguage::Rust:
      return "mod.rs";
    default:
      return "index" + std::string(rel.substr(rel.rfind('.')));
  }
}

// A resolved target as it is compared: without a trailing '/' or the
// extension of its last segment, since "../ui/button", "../ui/button.js" and
// "src/ui/" name what the resolver finds for them.
std::string target_key(std::string_view target) {
  while (target.ends_with('/')) target.remove_suffix(1);
  size_t dot = target.rfind('.'), slash = target.rfind('/');
  size_t name = slash == std::string_view::npos ? 0 : slash + 1;
  if (dot != std::string_view::npos && dot > name) target = target.substr(0, dot);
  return std::string(target);
}

// A module specifier as it is compared: without a trailing '/' or the
// extension of a last segment below the package name ("@x/ui/button.js" is
// "@x/ui/button"; "lodash.debounce" stays itself).
std::string specifier_key(std::string_view specifier) {
  while (specifier.ends_with('/')) specifier.remove_suffix(1);
  size_t package_segments = specifier.starts_with('@') ? 2 : 1;
  size_t segments = 1 + static_cast<size_t>(std::count(specifier.begin(), specifier.end(), '/'));
  if (segments > package_segments) {
    size_t dot = specifier.rfind('.'), name = specifier.rfind('/') + 1;
    if (dot != std::string_view::npos && dot > name) specifier = specifier.substr(0, dot);
  }
  return std::string(specifier);
}

// What tells that the file before a write already reaches where one of its
// imports does (target, of `specifier`, in `rel`). A resolved target is
// compared as such, so a relative import spelled again adds nothing. A module
// name gives only its module's folder, which every import from that module
// shares: there the import itself is compared, a script specifier by
// specifier_key and a Python import by its module, not the names it takes
// from it. A Python dotted name also names a path from the project root,
// which is a resolved target too. Rust paths are compared by target. The
// kind plays no part: `check` tells a layer breach by its two files alone.
std::vector<std::string> reach_keys(std::string_view rel, std::string_view specifier, std::string_view target) {
  std::string resolved = "target " + target_key(target);
  switch (extract::language_of_path(rel)) {
    case extract::PathLanguage::Rust:
      return {resolved};
    case extract::PathLanguage::Python: {
      std::vector<std::string_view> packed = split(specifier, '|');
      if (packed.front().starts_with('.')) return {resolved};
      std::vector<std::string> keys = {"module " + std::string(packed.front())};
      bool from_root = std::any_of(packed.begin(), packed.end(),
                                   [&](std::string_view module) { return dotted_path(module) == target; });
      if (from_root) keys.push_back(std::move(resolved));
      return keys;
    }
    default:
      if (specifier.starts_with('.')) return {resolved};
      return {"specifier " + specifier_key(specifier)};
  }
}

// The size from which the file before a write is parsed first, and the text
// after it only where it differs.
constexpr size_t kParseEditedBytes = size_t{64} << 10;

// One import reaching into a layer listed before the file's own.
struct Reach {
  std::string target;
  size_t layer = 0;
  std::string specifier;
};

// What the checks of one source text in a layer need, formed once.
struct LayeredFile {
  const spec::Spec& spec;
  const fs::path& root;
  std::string_view rel;
  LayerMap layers;
  size_t layer;       // the file's own
  std::string probe;  // folder_probe of the file

  // The layer a target lies in: by its text, else, as a folder, by the file
  // an import of it reaches. A folder that no single layer holds the files
  // of (src, spanning ui and domain) lies in none.
  std::optional<size_t> layer_of_target(std::string_view target) const {
    if (auto by_text = layers.of(target)) return by_text;
    std::string inside(target);
    if (!inside.empty() && !inside.ends_with('/')) inside += '/';
    return layers.of(inside + probe);
  }

  // Each target of each import of `facts` that lies in an outer layer, in
  // extraction order.
  std::vector<Reach> upward(const extract::FileFacts& facts) const {
    std::vector<Reach> out;
    for (const extract::RawImport& import : facts.imports) {
      for (std::string& target : import_targets(spec, root, rel, import.specifier)) {
        auto to = layer_of_target(target);
        if (to && *to < layer) out.push_back({std::move(target), *to, std::string(import.specifier)});
      }
    }
    return out;
  }
};

// An import as its file writes it: a Python from-import by its module alone,
// not the packed names.
std::string shown_specifier(std::string_view rel, std::string_view specifier) {
  if (extract::language_of_path(rel) != extract::PathLanguage::Python) return std::string(specifier);
  return std::string(specifier.substr(0, specifier.find('|')));
}

// The first import of `text` that reaches into an outer layer where `current`
// (the file before the write, when known) reaches nowhere the same: a file
// keeps the imports it already has, however the write spells them again.
std::optional<std::string> upward_import(const LayeredFile& file, const std::string& text,
                                         const std::string* current) {
  // Most writes reach nowhere up, so a small file before them is parsed only
  // when needed. A large one is parsed first, and the text after it only
  // where the write changes it, so that the agent waits for about one parse,
  // not two.
  std::optional<extract::FileFacts> before;
  std::vector<Reach> reaches;
  if (current && current->size() >= kParseEditedBytes) {
    extract::EditedFacts both =
        extract::parse_edited_imports(0, file.rel, *current, text, [&](const extract::FileFacts& after) {
          reaches = file.upward(after);
          return !reaches.empty();
        });
    before = std::move(both.before);
  } else {
    reaches = file.upward(extract::parse_file_imports(0, file.rel, text));
    if (!reaches.empty() && current) before = extract::parse_file_imports(0, file.rel, *current);
  }
  std::set<std::pair<size_t, std::string>> held;
  if (before) {
    for (const Reach& r : file.upward(*before)) {
      for (std::string& key : reach_keys(file.rel, r.specifier, r.target)) held.emplace(r.layer, std::move(key));
    }
  }
  for (const Reach& r : reaches) {
    std::vector<std::string> keys = reach_keys(file.rel, r.specifier, r.target);
    if (std::any_of(keys.begin(), keys.end(), [&](std::string& key) { return held.contains({r.layer, key}); })) {
      continue;
    }
    return i18n::message("gate.backflow", {{"path", std::string(file.rel)},
                                           {"to", r.target},
                                           {"from_layer", file.spec.layers[file.layer].name},
                                           {"to_layer", file.spec.layers[r.layer].name},
                                           {"specifier", shown_specifier(file.rel, r.specifier)}});
  }
  return std::nullopt;
}

// The steps that read the text: the crate-root ring, then imports that climb
// to an outer layer, each counting only what the write adds to `current`.
// Only texts up to kMaxJudgedTextBytes are parsed; a larger source text in a
// layer is refused, since its imports go unseen.
std::optional<std::string> judge_text(const spec::Spec& spec, const fs::path& root, std::string_view rel,
                                      const JudgedText& judged) {
  const std::string& text = *judged.text;
  std::optional<LayeredFile> layered;
  bool source = extract::language_of_path(rel) != extract::PathLanguage::None;
  if (source && !spec.layers.empty()) {
    LayerMap layers(spec.layers);
    if (auto own = layers.of(rel)) layered.emplace(spec, root, rel, std::move(layers), *own, folder_probe(rel));
  }
  if (text.size() > kMaxJudgedTextBytes) {
    if (!layered) return std::nullopt;
    return too_large_refusal(rel);
  }
  // An edit of a layer file that is, or would grow, past the limit: the
  // file it leaves cannot be read, and judging the new strings alone would
  // let every later edit of it pass on its fragments.
  if (judged.too_large && layered) return too_large_refusal(rel);
  if (auto refusal = round_trip(root, rel, text, judged.current)) return refusal;
  if (layered) return upward_import(*layered, text, judged.current);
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
  return LayerMap(layers).of(rel);
}

bool has_decided_records(const fs::path& root) { return holds_toml_file(decided_dir(root), true); }

std::optional<std::string> check_backflow(const spec::Spec& spec, std::span<const spec::DecisionDoc> decisions,
                                          const fs::path& root, const fs::path& path, bool exists,
                                          const std::optional<std::string>& text,
                                          const std::optional<std::string>& current) {
  // Judged where the write lands, links followed: a link cannot make a file
  // in `.gantrywell` or in a layer look like another.
  std::optional<fs::path> target = resolved_path(path);
  if (!target) return i18n::message("gate.link-loop", {{"path", core::path_to_string(path)}});
  JudgedText judged{text ? &*text : nullptr, current ? &*current : nullptr};
  return check_backflow_at(spec, decisions, root, *target, place_in_project(root, *target), exists, judged);
}

std::optional<std::string> check_backflow_at(const spec::Spec& spec, std::span<const spec::DecisionDoc> decisions,
                                             const fs::path& root, const fs::path& target,
                                             const std::optional<std::string>& rel, bool exists,
                                             const JudgedText& judged) {
  std::optional<spec::Crossing> crossing;
  std::string place;  // the path the decisions are asked about
  if (rel) {
    Bookkeeping own = bookkeeping_rule(*rel);
    if (own.kind == Bookkeeping::Kind::LetThrough) return std::nullopt;
    if (own.kind == Bookkeeping::Kind::Refused) return own.refusal;
    if (judged.text) {
      if (auto refusal = judge_text(spec, root, *rel, judged)) return refusal;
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
