/*
 * Python and Rust imports are resolved to repository files through tables built once from the file
 * list. For Python, collect_python_roots orders the import roots, build_python_modules names each
 * file under them, and resolve_python_import looks the candidates up. For Rust, build_rust_modules
 * follows the mod declarations from each crate root, and resolve_rust_use searches the resulting
 * paths. The resolvers only read the tables, so these must be complete first. Answers separate a
 * file found, a name that should be in the repository but is not, and one from outside.
 */
#include "gw/extract/modules.h"

#include <algorithm>
#include <span>
#include <optional>

#include "gw/extract/toml_file.h"

namespace gw::extract {

namespace {

// Only a Resolved answer carries a real target. The others hold 0 there, which is also the id of
// the first file, so the kind must be checked before the id is used.
Resolution resolved(core::FileId t) { return {ResolutionKind::Resolved, t, 0}; }
Resolution unresolved() { return {ResolutionKind::Unresolved, 0, 1}; }
Resolution external() { return {ResolutionKind::External, 0, 0}; }

bool is_python_path(std::string_view p) { return p.ends_with(".py") || p.ends_with(".pyi"); }

// The result has at least one piece, and empty pieces are kept: "a||b" split at "|" gives "a", ""
// and "b". The separator must not be empty, or the loop would not advance.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

// Joins the first count parts; count must not exceed the number of parts.
std::string join(const std::vector<std::string>& parts, size_t count, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

void trim_trailing_slashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

// Collects source folders from the Poetry, setuptools and Hatch settings. A missing or unparsable
// pyproject.toml gives an empty list, so the roots found by other means still apply.
std::vector<std::string> declared_python_roots(const std::filesystem::path& root) {
  std::vector<std::string> found;
  std::optional<toml::table> parsed = read_toml_file(root / "pyproject.toml");
  if (!parsed) return found;
  const toml::table& doc = *parsed;
  if (const toml::array* packages = doc["tool"]["poetry"]["packages"].as_array()) {
    for (const toml::node& el : *packages) {
      if (const toml::table* t = el.as_table()) {
        if (auto from = (*t)["from"].value<std::string>()) {
          trim_trailing_slashes(*from);
          found.push_back(*from);
        }
      }
    }
  }
  if (const toml::table* dirs = doc["tool"]["setuptools"]["package-dir"].as_table()) {
    for (const auto& [k, v] : *dirs) {
      if (auto s = v.value<std::string>()) {
        trim_trailing_slashes(*s);
        found.push_back(*s);
      }
    }
  }
  if (const toml::array* wheel = doc["tool"]["hatch"]["build"]["targets"]["wheel"]["packages"].as_array()) {
    for (const toml::node& el : *wheel) {
      if (auto s = el.value<std::string>()) {
        trim_trailing_slashes(*s);
        // Hatch lists the packages themselves, so the root is the folder above: "src/pkg" gives
        // "src". An entry without a slash lies at the repository root, which needs no declaring.
        size_t slash = s->rfind('/');
        if (slash != std::string::npos) found.push_back(s->substr(0, slash));
      }
    }
  }
  // Both spellings mean the repository root, which collect_python_roots adds itself as "". A lone
  // "/" has also become empty by now through the trimming.
  std::erase_if(found, [](const std::string& s) { return s.empty() || s == "."; });
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// The NUL byte keeps crate and path apart, so crate "a" with path "b" cannot collide with crate
// "ab" with no path. module_key_into must produce the same bytes.
std::string module_key(std::string_view crate, std::string_view path) {
  std::string k(crate);
  k.push_back('\0');
  k.append(path);
  return k;
}

}  // namespace

std::vector<std::string> collect_python_roots(const std::filesystem::path& root, const core::Interner& files) {
  std::vector<std::string> roots{""};
  // One file under src/ is enough to make it a root, declared or not.
  for (core::FileId id = 0; id < files.length(); ++id) {
    if (files.text(id).starts_with("src/")) {
      roots.emplace_back("src");
      break;
    }
  }
  for (std::string& r : declared_python_roots(root)) {
    if (std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(std::move(r));
  }
  // Longest first, because build_python_modules takes a file's package from the first root that
  // fits. With "src" before "", the file src/pkg/a.py belongs to "pkg" and not to "src.pkg". The
  // empty root ends up last.
  std::stable_sort(roots.begin(), roots.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return roots;
}

PythonModules build_python_modules(const core::Interner& files, std::vector<std::string> roots) {
  PythonModules py;
  py.roots = std::move(roots);
  // A pass of its own, since a file may have a lower id than the __init__.py of its folder and the
  // next pass needs the complete set.
  for (core::FileId id = 0; id < files.length(); ++id) {
    std::string_view p = files.text(id);
    if (p.ends_with("/__init__.py") || p.ends_with("/__init__.pyi")) py.package_dirs.emplace(folder_of(p));
  }
  for (core::FileId id = 0; id < files.length(); ++id) {
    std::string_view p = files.text(id);
    if (!is_python_path(p)) continue;
    std::string_view stem = p.substr(0, p.size() - (p.ends_with(".pyi") ? 4 : 3));
    // An initialiser at the repository root has no folder to take a module name from.
    if (stem == "__init__") continue;
    bool initialiser = false;
    if (stem.ends_with("/__init__")) {
      // Nine is the length of "/__init__": "pkg/__init__" becomes "pkg", the name the package is
      // imported by.
      stem.remove_suffix(9);
      initialiser = true;
    }
    std::string_view folder = folder_of(p);
    if (p.find('/') != std::string_view::npos && py.package_dirs.contains(folder)) py.in_package.insert(id);
    bool first = true;
    // A file gets a name under each root that holds it: with roots "src" and "", src/pkg/a.py is
    // both "pkg.a" and "src.pkg.a".
    for (const std::string& r : py.roots) {
      std::string_view module_path;
      if (r.empty()) {
        module_path = stem;
      } else if (stem.size() > r.size() && stem.starts_with(r) && stem[r.size()] == '/') {
        module_path = stem.substr(r.size() + 1);
      } else {
        continue;
      }
      std::string name(module_path);
      std::replace(name.begin(), name.end(), '/', '.');
      // The first file to claim a name keeps it, so of a.py and a.pyi in one folder the one with
      // the lower id wins.
      py.modules.try_emplace(name, id);
      std::string_view package_folder =
          initialiser ? module_path : folder_of(module_path);
      if (!package_folder.empty()) {
        std::string dotted;
        // Each leading part is recorded: a/b/c.py makes "a" and "a.b" known, with or without an
        // __init__.py. resolve_python_import uses this to tell a missing module from an outside
        // one.
        for (const std::string& part : split(package_folder, "/")) {
          if (!dotted.empty()) dotted += '.';
          dotted += part;
          py.known_packages.insert(dotted);
        }
      }
      // Relative imports count from a single package, that of the first matching root. An
      // initialiser is its own package, another module drops its last segment ("pkg.cli" gives
      // "pkg"), and a top-level module gets an empty one.
      if (first) {
        first = false;
        if (initialiser) {
          py.file_package[id] = name;
        } else {
          size_t dot = name.rfind('.');
          py.file_package[id] = dot == std::string::npos ? std::string() : name.substr(0, dot);
        }
      }
    }
  }
  return py;
}

namespace {

// The dotted module name a candidate stands for in file `file`: itself when
// absolute, else counted from the file's package; nothing when a relative
// candidate climbs past the top or names nothing.
std::optional<std::string> python_name(const PythonModules& py, core::FileId file, std::string_view c) {
  if (!c.starts_with('.')) return std::string(c);
  size_t k = c.find_first_not_of('.');
  // A candidate made only of dots names the package itself.
  if (k == std::string_view::npos) k = c.size();
  std::string_view rest = c.substr(k);
  auto pkg = py.file_package.find(file);
  if (pkg == py.file_package.end()) return std::nullopt;
  std::vector<std::string> parts;
  if (!pkg->second.empty()) parts = split(pkg->second, ".");
  // One dot means the file's own package and each further dot climbs one level: "..x" in package
  // "a.b" drops "b" and gives "a.x".
  if (k >= 2) {
    if (parts.size() < k - 1) return std::nullopt;
    parts.resize(parts.size() - (k - 1));
  }
  if (!rest.empty()) {
    for (std::string& part : split(rest, ".")) parts.push_back(std::move(part));
  }
  if (parts.empty()) return std::nullopt;
  return join(parts, parts.size(), ".");
}

}  // namespace

// The text holds candidates separated by "|": first the module, then the imported names spelled as
// modules. For "pkg|pkg.a|pkg.b" where only pkg/a.py exists beside the package, the answer is
// pkg/a.py alone; the package's own file is used only when no imported name is a module.
PythonOutcomes resolve_python_import(const PythonModules& py, core::FileId file, std::string_view s) {
  if (s.starts_with('.') && !py.in_package.contains(file)) return {{external()}};
  std::vector<std::string> candidates = split(s, "|");
  std::vector<std::optional<std::string>> names;
  names.reserve(candidates.size());
  for (const std::string& c : candidates) names.push_back(python_name(py, file, c));
  auto module = [&](const std::optional<std::string>& name) -> const core::FileId* {
    if (!name) return nullptr;
    auto m = py.modules.find(*name);
    return m == py.modules.end() ? nullptr : &m->second;
  };
  // Each imported name that is a module of its own is an import of that file.
  std::vector<Resolution> out;
  for (size_t i = 1; i < names.size(); ++i) {
    if (const core::FileId* t = module(names[i])) out.push_back(resolved(*t));
  }
  if (!out.empty()) return {std::move(out), true};
  if (const core::FileId* t = module(names[0])) return {{resolved(*t)}};
  // Nothing matched. If the parent of a candidate is a package of this repository, the import
  // points inside it and is unresolved: "pkg.gone" with "pkg" known. "numpy.linalg" with no such
  // folder falls through to external.
  for (const std::optional<std::string>& name : names) {
    if (!name) continue;
    size_t dot = name->rfind('.');
    if (dot != std::string::npos && py.known_packages.contains(std::string_view(*name).substr(0, dot))) {
      return {{unresolved()}};
    }
  }
  return {{s.starts_with('.') ? unresolved() : external()}};
}

namespace {

// The folder that holds the child modules of a file.
std::string child_folder(const core::Interner& files, const RustModules& rust, core::FileId file) {
  std::string_view path = files.text(file);
  return rust.own_folder.contains(file) ? std::string(folder_of(path)) : module_dir(path);
}

// The file a declaration of `file` names. A `#[path]` at file level is taken
// from the declaring file's folder, one inside inline modules from their folder.
std::optional<core::FileId> mod_target(const core::Interner& files, const RustModules& rust, core::FileId file,
                                       const ModDecl& decl) {
  std::string folder = child_folder(files, rust, file);
  if (!decl.dir.empty()) folder = normalize_path(join_path(folder, decl.dir));  // a path attribute may hold ".."
  if (decl.path.empty()) return find_mod_file(files, folder, decl.name);
  std::string path = decl.path;
  // Backslashes are turned round because the file table is searched with '/'-separated paths.
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.starts_with('/')) return std::nullopt;
  std::string_view base = decl.dir.empty() ? folder_of(files.text(file)) : std::string_view(folder);
  bool climbed = false;
  // A path that climbs too far is given up rather than looked up in its shortened form, which
  // could match an unrelated file.
  std::string target = normalize_path(join_path(base, path), &climbed);
  if (climbed) return std::nullopt;
  return files.get(target);
}

}  // namespace

RustModules build_rust_modules(const core::Interner& files, const std::vector<FileFacts>& facts,
                               const std::vector<CrateRoot>& crates) {
  RustModules rust;
  std::unordered_map<core::FileId, std::vector<ModDecl>> declared;
  for (const FileFacts& f : facts) {
    if (f.language != FactsLanguage::Rust || f.mods.empty()) continue;
    // Declarations are gathered per file, so several facts for one file add up instead of
    // replacing each other.
    std::vector<ModDecl>& decls = declared[f.file];
    for (const std::string& m : f.mods) decls.push_back(decode_mod_decl(m));
  }
  // Roots go in before the loop below, because mod_target reads own_folder to place their
  // children.
  for (const CrateRoot& crate : crates) {
    if (auto r = files.get(crate.path)) rust.own_folder.insert(*r);
  }
  // A file named by `#[path]` keeps its children beside it. Where that
  // attribute sits inside an inline module, its target depends on whether the
  // declaring file keeps its children beside it: repeat until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [f, decls] : declared) {
      for (const ModDecl& d : decls) {
        if (d.path.empty()) continue;
        if (auto t = mod_target(files, rust, f, d); t && rust.own_folder.insert(*t).second) changed = true;
      }
    }
  }
  for (const CrateRoot& crate : crates) {
    auto r = files.get(crate.path);
    if (!r) continue;
    rust.crate_roots[crate.name] = *r;
    rust.table[module_key(crate.name, "")] = *r;
    rust.module_of_file[*r] = {crate.name, ""};
    std::vector<std::pair<core::FileId, std::string>> stack{{*r, ""}};
    // Kept per crate: it stops declarations that lead back to a visited file, yet lets two crates
    // share a file. For a shared file module_of_file keeps the crate handled last.
    std::unordered_set<core::FileId> reached{*r};
    while (!stack.empty()) {
      auto [f, p] = std::move(stack.back());
      stack.pop_back();
      auto d = declared.find(f);
      if (d == declared.end()) continue;
      for (const ModDecl& m : d->second) {
        auto t = mod_target(files, rust, f, m);
        if (!t || reached.contains(*t)) continue;
        reached.insert(*t);
        std::string q = p;
        // Scope is the inline module path around the declaration. From "net", scope "inner" and
        // name "tcp" give "net::inner::tcp"; an empty scope is skipped so that no empty segment
        // arises.
        for (const std::string* seg : {&m.scope, &m.name}) {
          if (seg->empty()) continue;
          if (!q.empty()) q += "::";
          q += *seg;
        }
        rust.table[module_key(crate.name, q)] = *t;
        rust.module_of_file[*t] = {crate.name, q};
        // The path is moved away here, so both tables must be filled before this step.
        stack.emplace_back(*t, std::move(q));
      }
    }
  }
  return rust;
}

Resolution resolve_rust_mod(const core::Interner& files, const RustModules& rust, core::FileId file,
                            std::string_view decl) {
  auto t = mod_target(files, rust, file, decode_mod_decl(decl));
  return t ? resolved(*t) : unresolved();
}

namespace {

// The segments of a "::" path, as views into it.
std::vector<std::string_view> split_views(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find("::", start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 2;
  }
}

// A module path made of the leading segments of the importing module and the
// trailing ones of the `use`, without copying either.
struct SegmentPath {
  std::span<const std::string_view> head;
  std::span<const std::string_view> tail;
  size_t size() const { return head.size() + tail.size(); }
};

// The table key of the crate and the first `n` segments of `path`, built in
// `key` (the text module_key makes of the joined segments).
void module_key_into(std::string& key, std::string_view crate, const SegmentPath& path, size_t n) {
  key.assign(crate);
  key.push_back('\0');
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) key += "::";
    key += i < path.head.size() ? path.head[i] : path.tail[i - path.head.size()];
  }
}

}  // namespace

// Works in two steps: the first segment decides the crate and the starting module, then the
// longest leading part that is a known module gives the file. The order of the tests is the
// precedence between local modules and crates.
Resolution resolve_rust_use(const RustModules& rust, core::FileId file, std::string_view s) {
  // Views and one key buffer: this runs once per `use` of every Rust file.
  std::vector<std::string_view> segs = split_views(s);
  auto home = rust.module_of_file.find(file);
  if (home == rust.module_of_file.end()) {
    // Outside every module tree the standard crates are still known to lie
    // outside the repository, unless the tree holds a crate of that name.
    std::string_view first = segs[0];
    bool standard = first == "std" || first == "core" || first == "alloc";
    return standard && !rust.crate_roots.contains(first) ? external() : unresolved();
  }
  const std::string& crate = home->second.crate;
  std::vector<std::string_view> here;
  // The crate root has an empty path, and splitting that would add an empty segment and spoil the
  // keys.
  if (!home->second.path.empty()) here = split_views(home->second.path);
  const std::span<const std::string_view> all(segs);
  std::string key;
  auto present = [&](std::string_view c, const SegmentPath& path) {
    module_key_into(key, c, path, path.size());
    return rust.table.contains(key);
  };
  std::string_view target_crate;
  SegmentPath path;
  if (segs[0] == "crate") {
    target_crate = crate;
    path = {{}, all.subspan(1)};
  } else if (segs[0] == "self") {
    target_crate = crate;
    path = {here, all.subspan(1)};
  } else if (segs[0] == "super") {
    // Each leading super drops one level: "super::super::x" in a::b::c starts from "a". More
    // supers than levels stop at the crate root instead of running below zero.
    size_t k = 0;
    while (k < segs.size() && segs[k] == "super") ++k;
    std::span<const std::string_view> base(here);
    base = base.first(base.size() > k ? base.size() - k : 0);
    target_crate = crate;
    path = {base, all.subspan(k)};
  } else if (present(crate, {here, all})) {
    target_crate = crate;
    path = {here, all};
  } else if (rust.crate_roots.contains(segs[0])) {
    target_crate = segs[0];
    path = {{}, all.subspan(1)};
  } else if (present(crate, {here, all.first(1)})) {
    target_crate = crate;
    path = {here, all};
  } else {
    return external();
  }
  // Trailing segments may be items rather than modules, so they are dropped one at a time:
  // "crate::net::tcp::Stream" tries three segments, then finds "net::tcp". The count goes down to
  // zero, the crate root itself, so "crate::Config" resolves to the root file. Testing before
  // decrementing keeps the unsigned counter from wrapping inside the loop.
  for (size_t n = path.size() + 1; n-- > 0;) {
    module_key_into(key, target_crate, path, n);
    auto it = rust.table.find(key);
    if (it != rust.table.end()) return resolved(it->second);
  }
  return unresolved();
}

}  // namespace gw::extract
