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

// Depth first, keys in ascending byte order; an explicit stack, since the
// nesting depth is chosen by whoever wrote the file.
void package_exports_paths(const nlohmann::json& value, const std::string& folder, std::vector<std::string>& entries) {
  std::vector<const nlohmann::json*> stack{&value};
  while (!stack.empty()) {
    const nlohmann::json* v = stack.back();
    stack.pop_back();
    if (v->is_string()) {
      add_entry(folder, v->get_ref<const std::string&>(), entries);
    } else if (v->is_object()) {
      size_t mark = stack.size();
      for (const auto& [key, child] : v->items()) {
        if (std::find(kEntryConditions.begin(), kEntryConditions.end(), key) != kEntryConditions.end()) {
          stack.push_back(&child);
        }
      }
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
  }
}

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
  if (auto exports = doc.find("exports"); exports != doc.end()) package_exports_paths(*exports, pkg.folder, pkg.entries);
  for (const char* fallback : {"src/index", "index", "src/main"}) add_entry(pkg.folder, fallback, pkg.entries);
  out.push_back(std::move(pkg));
}

void sort_packages_by_name_length(std::vector<JsPackage>& packages) {
  std::stable_sort(packages.begin(), packages.end(),
                   [](const JsPackage& a, const JsPackage& b) { return a.name.size() > b.name.size(); });
}

}  // namespace gw::extract
