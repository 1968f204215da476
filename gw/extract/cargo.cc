#include "gw/extract/cargo.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "gw/extract/folders.h"
#include "gw/extract/resolve.h"
#include "gw/extract/toml_file.h"

namespace gw::extract {

namespace fs = std::filesystem;

namespace {

// A workspace member as a normalised folder text; nothing when it is absolute
// or climbs out of the root.
std::optional<std::string> member_folder(std::string_view member) {
  bool climbed = false;
  std::string folder = normalize_path(member, &climbed);
  if (member.starts_with('/') || climbed) return std::nullopt;
  return folder;
}

// The crate folders that the root manifest's [workspace] members name; "dir/*"
// stands for every folder in dir, other members are taken literally.
void add_workspace_members(const fs::path& root, std::vector<std::string>& folders) {
  auto manifest = read_toml_file(root / "Cargo.toml");
  if (!manifest) return;
  const toml::array* members = (*manifest)["workspace"]["members"].as_array();
  if (members == nullptr) return;
  for (const toml::node& m : *members) {
    const toml::value<std::string>* text = m.as_string();
    if (text == nullptr) continue;
    std::string_view member = text->get();
    bool glob = member.size() >= 2 && member.ends_with("/*");
    auto folder = member_folder(glob ? member.substr(0, member.size() - 2) : member);
    if (!folder) continue;
    if (!glob) {
      if (stays_inside(root, root / *folder)) folders.push_back(std::move(*folder));
      continue;
    }
    fs::path listed = folder->empty() ? root : root / *folder;
    if (!stays_inside(root, listed)) continue;
    for (const std::string& name : list_folder_sorted(listed)) {
      if (folder_exists(listed / name) && stays_inside(root, listed / name)) folders.push_back(join_path(*folder, name));
    }
  }
}

bool is_rust_path(std::string_view path) { return path.ends_with(".rs"); }

// The file name of a target's path without its ".rs" ending.
std::string_view stem_of(std::string_view path) {
  std::string_view file = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
  if (is_rust_path(file)) file.remove_suffix(3);
  return file;
}

// The manifest's arrays of declared targets, in the order of the target
// folders, with the kind that names their roots and the [package] key that
// turns Cargo's discovery of that kind off.
struct TargetKind {
  std::string_view table;
  std::string_view kind;
  std::string_view auto_key;
};
constexpr TargetKind kTargetKinds[] = {
    {"test", "tests", "autotests"}, {"bench", "benches", "autobenches"}, {"example", "examples", "autoexamples"}};

// Whether Cargo finds targets of a kind on its own: unless the package sets
// its auto key to false.
bool discovers(const toml::table& package, std::string_view auto_key) {
  const auto* flag = package.get_as<bool>(auto_key);
  return flag == nullptr || flag->get();
}

std::string with_underscores(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// "{crate}__{kind}_{target}", the name of a test, bench or example root.
std::string target_root_name(std::string_view crate, std::string_view kind, std::string_view target) {
  return std::string(crate) + "__" + std::string(kind) + "_" + with_underscores(target);
}

class CrateReader {
 public:
  CrateReader(const fs::path& root, const core::Interner& files) : root_(root), files_(files) {
    files.for_each([&](core::FileId, std::string_view path) {
      if (!is_rust_path(path)) return;
      std::string_view folder = folder_of(path);
      rust_by_folder_[folder].push_back(path);
      if (path.ends_with("/main.rs") && !folder.empty()) mains_by_folder_[folder_of(folder)].push_back(path);
    });
  }

  // Adds the folders above each .rs file that hold a Cargo.toml.
  void add_manifest_folders(std::vector<std::string>& folders) {
    std::unordered_set<std::string, core::StringHash, std::equal_to<>> known(folders.begin(), folders.end());
    std::unordered_set<std::string, core::StringHash, std::equal_to<>> probed;
    files_.for_each([&](core::FileId, std::string_view path) {
      if (!is_rust_path(path)) return;
      for (std::string_view dir = folder_of(path); !dir.empty(); dir = folder_of(dir)) {
        if (known.contains(dir) || !probed.emplace(dir).second) continue;
        if (regular_file_exists(root_ / std::string(dir) / "Cargo.toml")) {
          known.emplace(dir);
          folders.emplace_back(dir);
        }
      }
    });
  }

  void read_crate(const std::string& d, std::vector<CrateRoot>& out) {
    auto manifest = read_toml_file((d.empty() ? root_ : root_ / d) / "Cargo.toml");
    if (!manifest) return;
    const toml::table* package = manifest->get_as<toml::table>("package");
    const toml::value<std::string>* name = package ? package->get_as<std::string>("name") : nullptr;
    if (name == nullptr) return;  // a workspace root without [package] is no crate
    std::string crate = with_underscores(name->get());

    std::string lib = "src/lib.rs";
    if (const toml::table* t = manifest->get_as<toml::table>("lib")) {
      if (const auto* p = t->get_as<std::string>("path")) lib = p->get();
    }
    add_root(crate, normalize_path(join_path(d, lib)), false, out);

    // Binaries: those the manifest declares, then what Cargo finds on its own
    // (src/main.rs, src/bin/*.rs, src/bin/*/main.rs) unless autobins is false.
    std::string bin_folder = join_path(d, "src/bin");
    if (const toml::array* arr = manifest->get_as<toml::array>("bin")) {
      for (const toml::node& b : *arr) {
        if (auto file = declared_target(b.as_table(), d, bin_folder, name->get())) {
          add_root(crate + "__bin", std::move(*file), true, out);
        }
      }
    }
    if (discovers(*package, "autobins")) {
      add_root(crate + "__bin", join_path(d, "src/main.rs"), true, out);
      for (const auto& [path, target] : discovered(bin_folder)) add_root(crate + "__bin", std::string(path), true, out);
    }

    // Targets the manifest declares: Cargo builds each as a crate of its own,
    // wherever the file lies (an examples package keeps them beside its
    // Cargo.toml). They come before the targets Cargo finds in the target
    // folders, so a declared target keeps its declared name.
    for (const TargetKind& k : kTargetKinds) {
      const toml::array* arr = manifest->get_as<toml::array>(k.table);
      if (arr == nullptr) continue;
      std::string kind_folder = join_path(d, k.kind);
      for (const toml::node& entry : *arr) {
        const toml::table* t = entry.as_table();
        auto file = declared_target(t, d, kind_folder);
        if (!file) continue;
        const auto* given = t->get_as<std::string>("name");
        std::string target = given && !given->get().empty() ? given->get() : std::string(stem_of(*file));
        add_root(target_root_name(crate, k.kind, target), std::move(*file), true, out);
      }
    }

    for (const TargetKind& k : kTargetKinds) {
      if (!discovers(*package, k.auto_key)) continue;
      for (const auto& [path, target] : discovered(join_path(d, k.kind))) {
        add_root(target_root_name(crate, k.kind, target), std::string(path), true, out);
      }
    }

    // The build script: build.rs beside the manifest unless package.build
    // names another file or is false.
    std::string build = "build.rs";
    if (const toml::node* b = package->get("build")) {
      if (const auto* p = b->as_string()) build = p->get();
      else if (const auto* flag = b->as_boolean(); flag && !flag->get()) build.clear();
    }
    if (!build.empty()) add_root(crate + "__build", normalize_path(join_path(d, build)), true, out);
  }

 private:
  // The file of a declared target table: its path in crate folder `d`, else,
  // for a target named without a path, where Cargo looks for it: src/main.rs
  // for a binary named `package` (the package's name), else in `kind_folder`
  // "{name}.rs", then "{name}/main.rs". Nothing for an entry that is no table
  // or has neither.
  std::optional<std::string> declared_target(const toml::table* t, const std::string& d, const std::string& kind_folder,
                                             std::string_view package = {}) const {
    if (t == nullptr) return std::nullopt;
    if (const auto* p = t->get_as<std::string>("path")) return normalize_path(join_path(d, p->get()));
    const auto* name = t->get_as<std::string>("name");
    if (name == nullptr || name->get().empty()) return std::nullopt;
    if (!package.empty() && name->get() == package) {
      std::string main = join_path(d, "src/main.rs");
      if (files_.get(main)) return main;
    }
    std::string file = join_path(kind_folder, name->get() + ".rs");
    if (files_.get(file)) return file;
    return join_path(kind_folder, name->get() + "/main.rs");
  }

  // The targets Cargo finds on its own in a target folder: each .rs file
  // directly in it, named by its stem, and each "{name}/main.rs", named by its
  // folder; in path order.
  std::vector<std::pair<std::string_view, std::string_view>> discovered(const std::string& folder) const {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    if (auto it = rust_by_folder_.find(folder); it != rust_by_folder_.end()) {
      for (std::string_view path : it->second) out.emplace_back(path, stem_of(path));
    }
    if (auto it = mains_by_folder_.find(folder); it != mains_by_folder_.end()) {
      for (std::string_view path : it->second) {
        std::string_view sub = folder_of(path);
        out.emplace_back(path, sub.substr(sub.rfind('/') + 1));  // npos + 1 is 0
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  void add_root(std::string name, std::string path, bool once, std::vector<CrateRoot>& out) {
    if (!files_.get(path)) return;
    if (once && taken_.contains(path)) return;
    taken_.insert(path);
    out.push_back({std::move(name), std::move(path)});
  }

  const fs::path& root_;
  const core::Interner& files_;
  // The .rs files directly in each folder, and the "{name}/main.rs" files one
  // folder below it; each in FileId order.
  std::unordered_map<std::string_view, std::vector<std::string_view>> rust_by_folder_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> mains_by_folder_;
  std::unordered_set<std::string> taken_;  // paths of the roots recorded so far
};

}  // namespace

std::vector<CrateRoot> read_cargo_workspace(const fs::path& root, const core::Interner& files) {
  std::vector<std::string> folders{std::string()};
  add_workspace_members(root, folders);
  CrateReader reader(root, files);
  reader.add_manifest_folders(folders);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<CrateRoot> roots;
  for (const std::string& d : folders) reader.read_crate(d, roots);
  return roots;
}

std::string module_dir(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file == "main.rs" || file == "lib.rs" || file == "mod.rs") return std::string(folder);
  if (file.ends_with(".rs")) file.remove_suffix(3);
  return folder.empty() ? std::string(file) : std::string(folder) + "/" + std::string(file);
}

std::optional<core::FileId> find_mod_file(const core::Interner& files, std::string_view folder, std::string_view name) {
  std::string base = folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
  if (auto id = files.get(base + ".rs")) return id;
  return files.get(base + "/mod.rs");
}

std::string encode_mod_decl(const ModDecl& decl) {
  if (decl.scope.empty() && decl.dir.empty() && decl.path.empty()) return decl.name;
  std::string out = decl.name;
  for (const std::string* field : {&decl.scope, &decl.dir, &decl.path}) {
    out += '\t';
    out += *field;
  }
  return out;
}

ModDecl decode_mod_decl(std::string_view text) {
  ModDecl decl;
  std::string* fields[] = {&decl.name, &decl.scope, &decl.dir, &decl.path};
  size_t n = 0;
  for (;;) {
    size_t tab = text.find('\t');
    if (tab == std::string_view::npos || n == 3) {
      fields[n]->assign(text);
      return decl;
    }
    fields[n++]->assign(text.substr(0, tab));
    text.remove_prefix(tab + 1);
  }
}

namespace {

std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// `path = "..."` (or a raw string) and nothing else: the value.
std::optional<std::string> path_assignment(std::string_view s) {
  s = trim_blanks(s);
  if (!s.starts_with("path")) return std::nullopt;
  s = trim_blanks(s.substr(4));
  if (!s.starts_with('=')) return std::nullopt;
  s = trim_blanks(s.substr(1));
  std::string value;
  if (s.starts_with('r')) {  // r"..." or r#"..."#
    size_t quote = s.find_first_not_of('#', 1);
    if (quote == std::string_view::npos || s[quote] != '"') return std::nullopt;
    std::string close(quote, '#');  // the quote, then as many '#' as opened the string
    close[0] = '"';
    if (!s.ends_with(close) || s.size() < quote + 1 + close.size()) return std::nullopt;
    value.assign(s.substr(quote + 1, s.size() - quote - 1 - close.size()));
  } else {
    if (!s.starts_with('"')) return std::nullopt;
    size_t i = 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      value += s[i];
    }
    if (i + 1 != s.size()) return std::nullopt;  // unterminated, or more after the string
  }
  if (value.empty()) return std::nullopt;
  return value;
}

// The parts of `s` between its top-level commas; strings and brackets kept whole.
std::vector<std::string_view> top_level_parts(std::string_view s) {
  std::vector<std::string_view> parts;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

}  // namespace

std::optional<std::string> path_attribute(std::string_view s) {
  s = trim_blanks(s);
  if (!s.starts_with('[') || !s.ends_with(']')) return std::nullopt;
  std::string_view inner = trim_blanks(s.substr(1, s.size() - 2));
  if (!inner.starts_with("cfg_attr")) return path_assignment(inner);
  // cfg_attr(predicate, attributes...): a path among the attributes counts,
  // whichever configuration picks it.
  std::string_view args = trim_blanks(inner.substr(8));
  if (!args.starts_with('(') || !args.ends_with(')')) return std::nullopt;
  std::vector<std::string_view> parts = top_level_parts(args.substr(1, args.size() - 2));
  for (size_t i = 1; i < parts.size(); ++i) {
    if (auto value = path_assignment(parts[i])) return value;
  }
  return std::nullopt;
}

std::vector<std::string_view> rust_files_in_folder(const core::Interner& files, std::string_view prefix) {
  std::vector<std::string_view> out;
  files.for_each([&](core::FileId, std::string_view path) {
    if (path.starts_with(prefix) && is_rust_path(path) && path.find('/', prefix.size()) == std::string_view::npos) {
      out.push_back(path);
    }
  });
  return out;
}

}  // namespace gw::extract
