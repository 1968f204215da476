/*
 * Each manifest format is flattened here into one shared Manifests record of dependencies, own
 * package names and entry paths. read_manifest picks the parser from the file name, builds a
 * Reader that knows the manifest's label and folder, and hands it the parsed document. The Reader
 * methods only append, so the record keeps discovery order and may hold repeats. clean_manifests
 * is therefore a last step, run once the manifests have been read.
 */
#include "gw/extract/manifest.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "gw/core/paths.h"
#include "gw/core/project_json.h"
#include "gw/core/white_space.h"
#include "gw/extract/folders.h"
#include "gw/extract/resolve.h"
#include "gw/extract/toml_file.h"

namespace gw::extract {

namespace fs = std::filesystem;

namespace {

// Letters and digits of any script, by the C.UTF-8 character classes.
bool is_alnum(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c));
  // The locale is made once, on the first non-ASCII character, and kept for the life of the
  // process, so the answer does not depend on the locale the program runs under.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return true;  // without the tables, take any non-ASCII as a letter
  return iswalnum_l(static_cast<wint_t>(c), utf8);
}

// Without the character the whole text comes back, so a caller can cut at an optional marker
// without testing for it. The result is a view into the caller's text.
std::string_view before(std::string_view s, char c) {
  size_t at = s.find(c);
  return at == std::string_view::npos ? s : s.substr(0, at);
}

std::string with_underscores(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// One manifest being read: its label, its folder and the record to fill.
struct Reader {
  // A reference to the caller's record: the Reader must not outlive it.
  Manifests& record;
  std::string label;
  std::string folder;

  void dependency(std::string name, std::string kind) {
    record.dependencies.push_back({std::move(name), label, std::move(kind)});
  }
  // Drops python itself, which Poetry lists among its dependencies as a version bound on the
  // interpreter. The test runs on the lowered name, so "Python" is dropped too.
  void python_dependency(std::string_view requirement, std::string kind) {
    std::string name = requirement_name(requirement);
    if (!name.empty() && name != "python") dependency(std::move(name), std::move(kind));
  }
  void entry(std::string_view path) { record.entries.push_back(join_to_folder(folder, path)); }

  // Accepts a null node or one that is no array and adds nothing. Elements that are not strings,
  // such as an include-group table, are skipped without losing the rest.
  void python_array(const toml::node* node, const std::string& kind) {
    const toml::array* arr = node ? node->as_array() : nullptr;
    if (arr == nullptr) return;
    for (const toml::node& v : *arr) {
      if (const auto* s = v.as_string()) python_dependency(s->get(), kind);
    }
  }

  void pyproject(const toml::table& doc) {
    const toml::table* project = doc.get_as<toml::table>("project");
    const toml::table* poetry = doc["tool"]["poetry"].as_table();
    // Either table may be null. A name goes in twice, as "my_tool" and "my-tool", because
    // clean_manifests compares whole strings and a dependency may use either spelling. A name
    // without hyphens gives a repeat, which clean_manifests removes.
    for (const toml::table* t : {project, poetry}) {
      if (const auto* name = t ? t->get_as<std::string>("name") : nullptr) {
        record.packages.push_back(with_underscores(name->get()));
        record.packages.push_back(name->get());
      }
    }
    if (project != nullptr) {
      python_array(project->get("dependencies"), "dependencies");
      if (const toml::table* groups = project->get_as<toml::table>("optional-dependencies")) {
        for (const auto& [key, value] : *groups) python_array(&value, "optional:" + std::string(key.str()));
      }
    }
    if (const toml::table* groups = doc.get_as<toml::table>("dependency-groups")) {
      for (const auto& [key, value] : *groups) python_array(&value, "group:" + std::string(key.str()));
    }
    if (const toml::table* deps = doc["tool"]["poetry"]["dependencies"].as_table()) {
      // Poetry declares dependencies as a table, so the key is the name and the value goes unread.
      for (const auto& [key, value] : *deps) python_dependency(key.str(), "dependencies");
    }
    if (project != nullptr) {
      if (const toml::table* scripts = project->get_as<toml::table>("scripts")) {
        for (const auto& [key, value] : *scripts) {
          const auto* target = value.as_string();
          if (target == nullptr) continue;
          // "pkg.cli:main" becomes "pkg.cli" and then "pkg/cli". It is recorded both as "pkg/cli"
          // and as "src/pkg/cli", since the script does not tell which layout the project has.
          // Neither path has an extension and neither is checked on disk.
          std::string module(before(target->get(), ':'));
          std::replace(module.begin(), module.end(), '.', '/');
          // A target such as ":main" has no module part; going on would record the manifest's
          // folder and its "src/" as entries.
          if (module.empty()) continue;
          entry(module);
          entry("src/" + module);
        }
      }
    }
  }

  // Dependencies under a [target...] table are not collected, and a workspace dependency gets the
  // kind "workspace" rather than its section's name.
  void cargo(const toml::table& doc) {
    if (const auto* name = doc["package"]["name"].as_string()) record.packages.push_back(name->get());
    for (const char* section : {"dependencies", "dev-dependencies", "build-dependencies"}) {
      if (const toml::table* deps = doc.get_as<toml::table>(section)) {
        for (const auto& [key, value] : *deps) dependency(std::string(key.str()), section);
      }
    }
    if (const toml::table* deps = doc["workspace"]["dependencies"].as_table()) {
      for (const auto& [key, value] : *deps) dependency(std::string(key.str()), "workspace");
    }
    const auto* lib = doc["lib"]["path"].as_string();
    // Cargo's default locations are recorded whether or not the files exist, so even a manifest
    // with only a [workspace] table gives two entries.
    entry(lib ? std::string_view(lib->get()) : std::string_view("src/lib.rs"));
    entry("src/main.rs");
    if (const toml::array* bins = doc.get_as<toml::array>("bin")) {
      for (const toml::node& b : *bins) {
        const toml::table* t = b.as_table();
        // A [[bin]] table without a path adds nothing.
        if (const auto* p = t ? t->get_as<std::string>("path") : nullptr) entry(p->get());
      }
    }
  }

  // Every string leaf of an "exports" value, objects in key order; arrays give nothing.
  void export_targets(const nlohmann::json& value) {
    // An explicit stack keeps deeply nested conditions off the call stack.
    std::vector<const nlohmann::json*> stack{&value};
    while (!stack.empty()) {
      const nlohmann::json* v = stack.back();
      stack.pop_back();
      if (v->is_string()) {
        entry(v->get_ref<const std::string&>());
      } else if (v->is_object()) {
        // Only the children just pushed are reversed, so the first key is popped first and older
        // siblings below the mark stay in place. With "import" and "require" under ".", the import
        // target is recorded first.
        size_t mark = stack.size();
        for (const nlohmann::json& child : *v) stack.push_back(&child);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
      }
    }
  }

  void package_json(const nlohmann::json& doc) {
    if (!doc.is_object()) return;
    if (auto name = doc.find("name"); name != doc.end() && name->is_string()) record.packages.push_back(name->get<std::string>());
    for (const char* section : {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies"}) {
      auto deps = doc.find(section);
      if (deps == doc.end() || !deps->is_object()) continue;
      for (const auto& [key, value] : deps->items()) dependency(key, section);
    }
    for (const char* key : {"source", "module", "main", "browser"}) {
      if (auto v = doc.find(key); v != doc.end() && v->is_string()) entry(v->get_ref<const std::string&>());
    }
    if (auto bin = doc.find("bin"); bin != doc.end()) {
      if (bin->is_string()) {
        entry(bin->get_ref<const std::string&>());
      } else if (bin->is_object()) {
        for (const nlohmann::json& v : *bin) {
          if (v.is_string()) entry(v.get_ref<const std::string&>());
        }
      }
    }
    if (auto exports = doc.find("exports"); exports != doc.end()) export_targets(*exports);
  }

  void requirements(std::string_view text) {
    while (!text.empty()) {
      size_t nl = text.find('\n');
      // With no newline left, nl is npos and substr takes the rest, so a last line without a line
      // end is still read.
      std::string_view line = text.substr(0, nl);
      text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = core::trim_white_space(before(line, '#'));
      // Lines starting with '-' are pip options such as "-r base.txt"; the files they name are not
      // followed.
      if (line.empty() || line.front() == '-') continue;
      // This path bypasses python_dependency, so a line saying "python" is kept here.
      std::string name = requirement_name(line);
      // A name longer than any package's is no requirement; it is never reported.
      if (!name.empty() && name.size() <= core::kMaxDependencyNameBytes) dependency(std::move(name), "dependencies");
    }
  }
};

bool is_requirements_name(std::string_view name) {
  return name.starts_with("requirements") && name.ends_with(".txt");
}

Reader reader_for(const fs::path& root, const fs::path& file, Manifests& record) {
  return Reader{record, relative_text(root, file).value_or(core::path_to_slash_string(file)),
                manifest_folder(root, file)};
}

}  // namespace

bool is_manifest_name(std::string_view name) {
  return name == "pyproject.toml" || name == "package.json" || name == "Cargo.toml" || is_requirements_name(name);
}

void add_package_json(const fs::path& root, const fs::path& file, const nlohmann::json& doc, Manifests& record) {
  // Set before the shape is examined: a document that parses but is no object still counts as
  // found.
  record.found = true;
  reader_for(root, file, record).package_json(doc);
}

void read_manifest(const fs::path& root, const fs::path& file, std::string_view name, Manifests& record,
                   std::vector<core::PassedOverFile>* passed_over) {
  if (name == "pyproject.toml" || name == "Cargo.toml") {
    core::JsonRefusal refused = core::JsonRefusal::Unreadable;
    auto doc = read_toml_file(file, &refused);
    if (!doc) {
      note_passed_over(root, file, refused, passed_over);
      return;
    }
    record.found = true;
    Reader reader = reader_for(root, file, record);
    if (name == "Cargo.toml") {
      reader.cargo(*doc);
    } else {
      reader.pyproject(*doc);
    }
    return;
  }
  if (name == "package.json") {
    if (auto doc = core::read_project_json(file)) add_package_json(root, file, *doc, record);
    return;
  }
  // Any name not handled above is read as requirements text, so callers filter with
  // is_manifest_name first.
  auto text = core::read_project_json_text(file);
  if (!text) {
    note_passed_over(root, file, text.error(), passed_over);
    return;
  }
  record.found = true;
  reader_for(root, file, record).requirements(*text);
}

void sort_declared_dependencies(std::vector<DeclaredDependency>& deps) {
  std::stable_sort(deps.begin(), deps.end(), [](const DeclaredDependency& a, const DeclaredDependency& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.manifest < b.manifest;
  });
}

void clean_manifests(Manifests& record) {
  sort_declared_dependencies(record.dependencies);
  auto& deps = record.dependencies;
  // std::unique compares neighbours on all three fields, so it relies on the sort above. A name
  // declared under two kinds stays twice.
  deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
  for (auto* list : {&record.entries, &record.packages}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  // The binary search needs packages sorted, so this must stay after the loop.
  std::erase_if(deps, [&](const DeclaredDependency& d) {
    return std::binary_search(record.packages.begin(), record.packages.end(), d.name);
  });
}

std::string requirement_name(std::string_view text) {
  // "Django[argon2]>=4.2; python_version>'3.9'" loses its marker at ';' and then its extras at
  // '[', leaving "Django". Without extras, as in "numpy==1.26", the loop below stops at the first
  // '='.
  std::string_view s = before(core::trim_white_space(before(text, ';')), '[');
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    // Steps by whole code points, so the cut cannot fall inside a multi-byte letter.
    auto [c, length] = core::code_point_at(s, i);
    if (!(c == '-' || c == '.' || c == '_' || is_alnum(c))) break;
    i += length;
    end = i;
  }
  std::string name(core::trim_white_space(s.substr(0, end)));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string manifest_folder(const fs::path& root, const fs::path& manifest) {
  if (!manifest.has_parent_path()) return {};
  return relative_text(root, manifest.parent_path()).value_or("");
}

std::string join_to_folder(std::string_view folder, std::string_view path) { return join_path(folder, path); }

}  // namespace gw::extract
