#include "gw/extract/packages.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "gw/extract/folders.h"
#include "gw/extract/resolve.h"

namespace gw::extract {

namespace fs = std::filesystem;

namespace {

// Keys of an "exports" object that lead to the package's own entry; subpaths
// ("./feature") and other conditions (require, node, browser) are not followed.
constexpr std::array<std::string_view, 4> kEntryConditions = {".", "default", "import", "types"};

void add_entry(const std::string& folder, std::string_view text, std::vector<std::string>& entries) {
  while (text.starts_with("./")) text.remove_prefix(2);
  entries.push_back(normalize_path(join_path(folder, text)));
}

// Every string in `value`, depth first, objects in key order (the JSON
// reader's, ascending bytes): an object is gone into by the keys `follow`
// takes, an array only when `arrays` is set. An explicit stack, since the
// nesting depth is chosen by whoever wrote the file.
template <typename Follow, typename OnString>
void each_string(const nlohmann::json& value, bool arrays, Follow follow, OnString on_string) {
  std::vector<const nlohmann::json*> stack{&value};
  while (!stack.empty()) {
    const nlohmann::json* v = stack.back();
    stack.pop_back();
    if (v->is_string()) {
      on_string(v->get_ref<const std::string&>());
      continue;
    }
    size_t mark = stack.size();
    if (v->is_object()) {
      for (const auto& [key, child] : v->items()) {
        if (follow(key)) stack.push_back(&child);
      }
    } else if (v->is_array() && arrays) {
      for (const auto& child : *v) stack.push_back(&child);
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
}

// The main entry's targets in "exports": only its conditions are followed.
void package_exports_paths(const nlohmann::json& value, const std::string& folder, std::vector<std::string>& entries) {
  each_string(
      value, false,
      [](std::string_view key) {
        return std::find(kEntryConditions.begin(), kEntryConditions.end(), key) != kEntryConditions.end();
      },
      [&](const std::string& text) { add_entry(folder, text, entries); });
}

bool is_declaration_file(std::string_view path) {
  return path.ends_with(".d.ts") || path.ends_with(".d.mts") || path.ends_with(".d.cts");
}

// Every target of an "exports" value (a path, an object of conditions, an
// array of fallbacks), each added as an entry of `folder`; type declarations
// (a "types" condition, a declaration file) are no code that runs.
std::vector<std::string> export_targets(const nlohmann::json& value, const std::string& folder) {
  std::vector<std::string> targets;
  each_string(
      value, true, [](std::string_view key) { return key != "types"; },
      [&](const std::string& text) {
        if (!is_declaration_file(text)) add_entry(folder, text, targets);
      });
  return targets;
}

// Reads what reachability starts from besides the main entry: "main" and
// "module", the subpaths of "exports" and the commands of "bin", and the
// subpaths kept closed (null). A key that is not "." and does not start with
// "./", holds more than one '*' or ends in '/' (the folder form Node no
// longer reads) names nothing.
class PublishedReader {
 public:
  explicit PublishedReader(JsPackage& pkg) : pkg_(pkg) {}

  // Their targets often lie in a build folder, so the files they are built
  // from are found as an "exports" target's are.
  void main_fields(const nlohmann::json& doc) {
    nlohmann::json targets = nlohmann::json::array();
    for (const char* key : {"main", "module"}) {
      auto v = doc.find(key);
      if (v != doc.end() && v->is_string()) targets.push_back(*v);
    }
    if (!targets.empty()) add(".", targets, false);
  }

  void exports(const nlohmann::json& value) {
    if (!value.is_string() && !value.is_object() && !value.is_array()) return;
    bool subpaths = false;
    if (value.is_object()) {
      for (const auto& [key, target] : value.items()) subpaths = subpaths || key.starts_with('.');
    }
    if (!subpaths) {
      // A path, an array or an object of conditions: all of it is ".".
      add(".", value, false);
      return;
    }
    for (const auto& [key, target] : value.items()) {
      if (key != "." && !key.starts_with("./")) continue;
      if (std::count(key.begin(), key.end(), '*') > 1 || key.ends_with('/')) continue;
      add(key, target, false);
    }
  }

  void bin(const nlohmann::json& value) {
    if (value.is_string()) add(value.get_ref<const std::string&>(), value, true);
    if (!value.is_object()) return;
    for (const auto& [name, target] : value.items()) {
      if (target.is_string()) add(target.get_ref<const std::string&>(), target, true);
    }
  }

 private:
  void add(std::string_view key, const nlohmann::json& target, bool command) {
    if (pkg_.published.size() + pkg_.closed.size() >= kMaxPublishedEntries) return;
    bool pattern = !command && key.find('*') != std::string_view::npos;
    if (pattern && patterns_ >= kMaxPublishedPatterns) return;
    patterns_ += pattern ? 1 : 0;
    std::string subpath = command ? normalize_path(key) : std::string(key.starts_with("./") ? key.substr(2) : "");
    if (target.is_null()) {
      pkg_.closed.push_back(std::move(subpath));
    } else {
      pkg_.published.push_back({std::move(subpath), export_targets(target, pkg_.folder), command});
    }
  }

  JsPackage& pkg_;
  size_t patterns_ = 0;
};

}  // namespace

void add_js_package(const fs::path& root, const fs::path& folder, const nlohmann::json& doc,
                    std::vector<JsPackage>& out) {
  if (!doc.is_object()) return;
  auto name = doc.find("name");
  if (name == doc.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return;
  std::optional<std::string> rel = relative_text(root, folder);
  if (!rel) return;
  JsPackage pkg{name->get<std::string>(), std::move(*rel), {}};
  for (const char* key : {"source", "module", "main"}) {
    auto v = doc.find(key);
    if (v != doc.end() && v->is_string()) add_entry(pkg.folder, v->get_ref<const std::string&>(), pkg.entries);
  }
  PublishedReader published(pkg);
  published.main_fields(doc);
  if (auto exports = doc.find("exports"); exports != doc.end()) {
    package_exports_paths(*exports, pkg.folder, pkg.entries);
    published.exports(*exports);
  }
  if (auto bin = doc.find("bin"); bin != doc.end()) published.bin(*bin);
  for (const char* fallback : {"src/index", "index", "src/main"}) add_entry(pkg.folder, fallback, pkg.entries);
  out.push_back(std::move(pkg));
}

void sort_packages_by_name_length(std::vector<JsPackage>& packages) {
  std::stable_sort(packages.begin(), packages.end(),
                   [](const JsPackage& a, const JsPackage& b) { return a.name.size() > b.name.size(); });
}

}  // namespace gw::extract
