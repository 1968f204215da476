/*
 * Decides whether a file about to be written must be stopped, and answers with the refusal text or
 * with none to let it through. check_backflow makes the path relative to the project, lets
 * bookkeeping_rule settle anything in the data folder, then searches the new text for a detour
 * through the crate root and for an import into an earlier layer. Only then is the path itself
 * classified against the spec, and only that last refusal can be lifted by a decision covering the
 * place. Text that cannot be judged is not refused. Nothing is kept between calls.
 */
#include "gw/engine/backflow.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/engine/decided.h"
#include "gw/extract/imports.h"
#include "gw/extract/surface.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/crossing.h"
#include "gw/spec/globs.h"
#include "gw/spec/specificity.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

// Paths are compared part by part. The empty part that a trailing slash yields is dropped, so
// "/w/shop/" and "/w/shop" give the same list.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const fs::path& part : path) {
    if (!part.empty()) out.push_back(part.native());
  }
  return out;
}

// The pieces are views into `text`, which has to outlive them. Empty pieces are kept: "a//b" gives
// three, and an empty text gives one.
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
  // A group may run over several lines; with newlines turned into spaces it reads as one
  // statement. The text is taken by value because it is changed here and the views below point
  // into it.
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::vector<ReExport> out;
  constexpr std::string_view kPubUse = "pub use ";
  std::string_view rest = text;
  size_t at = rest.find(kPubUse);
  while (at != std::string_view::npos) {
    rest.remove_prefix(at + kPubUse.size());
    // The next start is found before any `continue`, so a skipped statement still moves the loop
    // on. The piece ends there, so a statement without its semicolon cannot run into the next one.
    at = rest.find(kPubUse);
    std::string_view piece = rest.substr(0, at);
    std::string_view statement = piece.substr(0, piece.find(';'));
    std::string_view module, names;
    // "orders::{Order, Line};" gives the module "orders" and the names "Order, Line".
    if (size_t group = statement.find("::{"); group != std::string_view::npos) {
      module = core::trim_white_space(statement.substr(0, group));
      names = trim_closing_braces(statement.substr(group + 3));
    } else {
      size_t last = statement.rfind("::");
      if (last == std::string_view::npos) continue;
      // The split is at the last "::", so "a::b::C" has the module "a::b", which the next check
      // drops as nested.
      module = core::trim_white_space(statement.substr(0, last));
      names = statement.substr(last + 2);
    }
    if (module.empty() || module.find("::") != std::string_view::npos || module.starts_with("gw_")) continue;
    for (std::string_view item : split(names, ',')) {
      // Trimmed on both sides of the brace removal: "Line } " becomes "Line }", then "Line ", then
      // "Line".
      item = core::trim_white_space(trim_closing_braces(core::trim_white_space(item)));
      // "self" stands for the module itself, and a renamed item goes by another name at the root,
      // so neither is recorded.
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
    // Visibility words are taken off first: "pub(crate) mod cart;" becomes "mod cart;" and yields
    // "cart".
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
  // "crates/shop/src/cart/mod.rs" splits into the crate "crates/shop" and the inner path
  // "cart/mod.rs". The last "/src/" counts, and a path with no folder before src is not checked.
  size_t src = rel.rfind("/src/");
  if (src == std::string_view::npos) return std::nullopt;
  std::string_view crate = rel.substr(0, src), inner = rel.substr(src + 5);
  // A crate's root files are not checked against the root's own re-exports.
  if (inner == "lib.rs" || inner == "main.rs") return std::nullopt;
  // Without a readable lib.rs in UTF-8 there are no re-exports to compare with, so the file is let
  // through.
  auto lib = core::read_regular_file(root / fs::path(std::string(crate)) / "src" / "lib.rs");
  if (!lib || !core::is_utf8(*lib)) return std::nullopt;
  std::vector<std::string> declared = crate_root_modules(*lib);
  std::vector<ReExport> reexports = crate_root_reexports(*lib);
  auto tokens = extract::normalized_tokens(rel, text);
  if (!tokens) return std::nullopt;
  for (const ReExport& r : reexports) {
    // When the root also declares a module of that name, `crate::name` may mean the module, so it
    // is no proof of a detour.
    if (std::find(declared.begin(), declared.end(), r.name) != declared.end()) continue;
    // Written as `i + 2 < size` because `size - 2` would wrap round for a list of fewer than two
    // tokens.
    for (size_t i = 0; i + 2 < tokens->size(); ++i) {
      // Whole tokens are compared, so a longer name that merely begins with the re-exported one
      // does not match.
      if ((*tokens)[i] == "crate" && (*tokens)[i + 1] == "::" && (*tokens)[i + 2] == r.name) {
        return i18n::message("gate.round-trip",
                             {{"path", std::string(rel)}, {"name", r.name}, {"direct", "crate::" + r.module + "::" + r.name}});
      }
    }
  }
  return std::nullopt;
}

// Both sides of a comparison go through this, so an import written `shop_core` finds a module
// named "shop-core".
std::string dashed(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The repository text an import points at, or none when it cannot be told:
// a relative specifier walked from the file's folder, a bare one through the
// folder of the spec module it names.
std::optional<std::string> import_target(const spec::Spec& spec, std::string_view rel, std::string_view specifier) {
  // From "src/app/a.ts", "../domain/b" starts with the segments src and app, drops app, and ends
  // as "src/domain/b". This works on the text alone; the target is not looked up on disk and gets
  // no extension.
  if (specifier.starts_with('.')) {
    std::vector<std::string_view> segments;
    size_t slash = rel.rfind('/');
    if (slash != std::string_view::npos && slash != 0) segments = split(rel.substr(0, slash), '/');
    for (std::string_view s : split(specifier, '/')) {
      if (s.empty() || s == ".") continue;
      if (s == "..") {
        // The specifier climbs out of the project, so there is no repository path to judge.
        if (segments.empty()) return std::nullopt;
        segments.pop_back();
      } else {
        segments.push_back(s);
      }
    }
    std::string target;
    for (size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) target += '/';
      target += segments[i];
    }
    return target;
  }
  // "shop_core::orders" is looked up as "shop_core"; a specifier without "::" is taken whole.
  std::string_view first = specifier.substr(0, specifier.find("::"));
  // These name the language's own crates or a place relative to the current code, not a module of
  // the spec.
  if (first.empty() || first == "std" || first == "self" || first == "core" || first == "crate" || first == "super" ||
      first == "alloc") {
    return std::nullopt;
  }
  std::string name = dashed(first);
  for (const spec::Module& m : spec.modules) {
    if (dashed(m.name) != name) continue;
    if (m.paths.empty()) return std::nullopt;
    std::string_view glob = m.paths.front();
    glob = glob.substr(0, glob.find_first_of("*?["));
    size_t last = glob.rfind('/');
    if (last == std::string_view::npos) return std::nullopt;
    return std::string(glob.substr(0, last + 1));
  }
  return std::nullopt;
}

// An import of the text that reaches into a layer listed before the file's own.
std::optional<std::string> upward_import(const spec::Spec& spec, std::string_view rel, const std::string& text) {
  if (spec.layers.empty()) return std::nullopt;
  auto from = layer_of_path(spec.layers, rel);
  if (!from) return std::nullopt;
  extract::FileFacts facts = extract::parse_file_imports(0, rel, text);
  for (const extract::RawImport& import : facts.imports) {
    auto target = import_target(spec, rel, import.specifier);
    if (!target) continue;
    auto to = layer_of_path(spec.layers, *target);
    // Imports into the same layer or one listed later are fine. With app at 0 and domain at 1, a
    // domain file importing from app has 0 < 1 and is refused; the first such import is the one
    // reported.
    if (!to || *to >= *from) continue;
    return i18n::message("gate.backflow", {{"path", std::string(rel)},
                                           {"to", *target},
                                           {"from_layer", spec.layers[*from].name},
                                           {"to_layer", spec.layers[*to].name},
                                           {"specifier", import.specifier}});
  }
  return std::nullopt;
}

// Looks in the folder and, when asked, one level below it; the inner call passes false, so it goes
// no deeper. A missing or unreadable folder counts as holding nothing.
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

// Whole parts are compared, so "/w/shop-old/a" is not inside "/w/shop". The root itself gives an
// empty string, which is different from none for a path outside.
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

// The end of the path need not exist, which matters for a file about to be created. If resolving
// fails, the path is only made absolute and tidied as text.
fs::path resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  if (!ec) return out;
  fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

// Both sides are resolved, so a project reached through a symbolic link still contains its own
// files.
std::optional<std::string> project_relative(const fs::path& root, const fs::path& path) {
  return relative_slash_path(resolved_path(root), resolved_path(path));
}

// An empty answer means the path is not in the data folder, and check_backflow goes on with its
// other checks.
Bookkeeping bookkeeping_rule(std::string_view rel) {
  constexpr std::string_view kData = ".gantrywell/";
  if (!rel.starts_with(kData)) return {};
  std::string_view rest = rel.substr(kData.size());
  using Kind = Bookkeeping::Kind;
  if (rest.starts_with("decisions/") || rest.starts_with("decided/") || rest.starts_with("handoff/")) {
    return {Kind::LetThrough, {}};
  }
  // Matching by prefix also refuses any name that merely begins with "spec.lock".
  if (rest.starts_with("spec/") || rest.starts_with("spec.lock")) {
    return {Kind::Refused, i18n::message("gate.spec-approved", {{"path", std::string(rel)}})};
  }
  if (rest == "spec.toml") return {Kind::LetThrough, {}};
  // Everything else in the data folder is refused, so a new kind of record that may be written by
  // hand needs a rule above.
  return {Kind::Refused, i18n::message("gate.own-record", {{"path", std::string(rel)}})};
}

// Layers are tried in the order modules_by_specificity gives, and the first match wins. The answer
// is still the index in `layers`, because upward_import compares listing order. A layer whose
// globs do not compile is skipped.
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

// Without `text` the checks on content are skipped and only the path is judged.
std::optional<std::string> check_backflow(const spec::Spec& spec, std::span<const spec::DecisionDoc> decisions,
                                          const fs::path& root, const fs::path& path, bool exists,
                                          const std::optional<std::string>& text) {
  std::optional<spec::Crossing> crossing;
  std::string place;  // the path the decisions are asked about
  if (auto rel = project_relative(root, path)) {
    Bookkeeping own = bookkeeping_rule(*rel);
    // Returns before the path is classified, so the spec or a decision record needs no decision to
    // cover it.
    if (own.kind == Bookkeeping::Kind::LetThrough) return std::nullopt;
    if (own.kind == Bookkeeping::Kind::Refused) return own.refusal;
    if (text) {
      // These two refusals return at once, so no decision can lift them.
      if (auto refusal = round_trip(root, *rel, *text)) return refusal;
      if (auto refusal = upward_import(spec, *rel, *text)) return refusal;
    }
    crossing = spec::classify_crossing(spec, *rel, exists);
    place = *rel;
  } else {
    // Outside the project only a new file that opens a distribution channel
    // is stopped; agents keep their scratch files out there.
    if (exists) return std::nullopt;
    // There is no relative path out here, so the full path is what gets classified and what a
    // decision has to cover.
    place = core::path_to_string(resolved_path(path));
    crossing = spec::classify_crossing(spec, place, false);
    if (crossing && crossing->kind != spec::CrossingKind::Surface) return std::nullopt;
  }
  if (!crossing) return std::nullopt;
  // A decision that covers this place lifts the refusal.
  if (!spec::decisions_covering(decisions, place).empty()) return std::nullopt;
  i18n::Slots slots = {{"path", crossing->path}};
  // The text for a surface also names what was opened; the other text has no slot for it.
  if (crossing->kind == spec::CrossingKind::Surface) slots.push_back({"what", crossing->what});
  std::string refusal = i18n::message(crossing->kind == spec::CrossingKind::Surface ? "gate.surface" : "gate.unspecified",
                                      slots);
  // The advice differs for a project that has no decisions yet. The folder on disk is searched
  // only when none were passed in.
  bool none = decisions.empty() && !has_decided_records(root);
  refusal += '\n';
  refusal += i18n::lookup_message(none ? "gate.next-none" : "gate.next");
  return refusal;
}

}  // namespace gw::engine
