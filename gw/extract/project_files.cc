// One walk serves both readers: they list the same folders in the same order,
// the manifests skip a few more, and both read package.json.
#include "gw/extract/project_files.h"

#include <dirent.h>

#include <algorithm>
#include <array>

#include "gw/core/project_json.h"
#include "gw/extract/folders.h"
#include "gw/extract/tsconfig.h"

namespace gw::extract {

namespace fs = std::filesystem;

namespace {

// The folders each reader passes over; the manifests' list holds all of the
// packages' and more.
constexpr std::array<std::string_view, 6> kSkippedByPackages = {"out",    "dist",   ".git",
                                                                "build",  "target", "node_modules"};
constexpr std::array<std::string_view, 12> kSkippedByManifests = {
    "out", "dist", ".git", "venv", ".tox", "build", ".venv", "target", "vendor", "__pycache__", "node_modules",
    "site-packages"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Depth first, folders listed in name order, at most four levels below the
// root; each reader is given up below the folders it skips (null: not read).
// Each package.json read is kept in `read` (when given) for import resolution.
void visit(const fs::path& root, const fs::path& folder, uint8_t depth, std::vector<JsPackage>* packages,
           Manifests* manifests, std::vector<core::PassedOverFile>* passed_over,
           std::vector<std::pair<std::string, FolderPackage>>* read) {
  if (depth > 4) return;
  for (const FolderEntry& entry : list_folder_typed(folder)) {
    const std::string& name = entry.name;
    bool manifest = is_manifest_name(name);
    // A plain file of another name is passed over before any path is made for it.
    if (entry.type == DT_REG && !manifest) continue;
    bool examined = true;
    if (entry.is_folder(folder, &examined)) {
      std::vector<JsPackage>* p = packages != nullptr && !listed(kSkippedByPackages, name) ? packages : nullptr;
      Manifests* m = manifests != nullptr && !listed(kSkippedByManifests, name) ? manifests : nullptr;
      if (p != nullptr || m != nullptr) {
        visit(root, folder / name, static_cast<uint8_t>(depth + 1), p, m, passed_over, read);
      }
      continue;
    }
    if (!manifest) continue;
    fs::path file = folder / name;
    if (name != "package.json") {
      if (manifests != nullptr) read_manifest(root, file, name, *manifests, passed_over);
      continue;
    }
    // The packages pass over an entry that lstat(2) could not examine.
    std::vector<JsPackage>* p = examined ? packages : nullptr;
    if (p == nullptr && manifests == nullptr) continue;
    auto doc = core::read_project_json(file);
    if (read != nullptr) {
      if (std::optional<std::string> rel = relative_text(root, folder)) {
        FolderPackage package = doc ? read_folder_package(*rel, *doc) : FolderPackage{};
        read->emplace_back(std::move(*rel), std::move(package));
      }
    }
    if (!doc) {
      note_passed_over(root, file, doc.error(), passed_over);
      continue;
    }
    if (p != nullptr) {
      size_t before = p->size();
      add_js_package(root, folder, *doc, *p);
      if (p->size() > before) {
        TsConfig config = load_folder_tsconfig(root, folder, passed_over);
        p->back().out_dir = std::move(config.out_dir);
        p->back().root_dir = std::move(config.root_dir);
      }
    }
    if (manifests != nullptr) add_package_json(root, file, *doc, *manifests);
  }
}

}  // namespace

void read_package_entries(const fs::path& root, const fs::path& folder, uint8_t depth, std::vector<JsPackage>& out) {
  visit(root, folder, depth, &out, nullptr, nullptr, nullptr);
}

void read_manifests(const fs::path& root, const fs::path& folder, uint8_t depth, Manifests& record) {
  visit(root, folder, depth, nullptr, &record, nullptr, nullptr);
}

ProjectFiles read_project_files(const fs::path& root) {
  ProjectFiles found;
  visit(root, root, 0, &found.packages, &found.manifests, &found.passed_over, &found.package_jsons);
  return found;
}

}  // namespace gw::extract
