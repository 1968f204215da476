/*
 * Turns package.json files into paths relative to the root and answers lookups from a map keyed by
 * folder. The constructor fixes the keys; main and linked check that a folder is a key, then go
 * through read, which fills its slot on first use. The views they return point into those slots,
 * so they last no longer than the object. Both lookups can write to a slot without locking, so
 * concurrent callers must synchronise.
 */
#include "gw/extract/folder_packages.h"

#include "gw/extract/folders.h"
#include "gw/extract/resolve.h"

namespace gw::extract {

namespace {

// The order decides ties: links are gathered in it and linked takes the first match, so a path
// under "dependencies" wins over one for the same name under "devDependencies".
constexpr std::string_view kDependencySections[] = {"dependencies", "devDependencies", "peerDependencies",
                                                    "optionalDependencies"};

// `path` taken from `folder`, normalised; nothing when it climbs out of the root.
std::optional<std::string> inside(std::string_view folder, std::string_view path) {
  // From "app", "../libs/a2" gives "libs/a2", while "../../out" climbs past the root and gives
  // nothing.
  bool climbed = false;
  std::string joined = normalize_path(join_path(folder, path), &climbed);
  if (climbed) return std::nullopt;
  return joined;
}

}  // namespace

std::optional<std::string_view> dependency_path(std::string_view spec) {
  std::string_view rest;
  if (spec.starts_with("file:") || spec.starts_with("link:")) {
    rest = spec.substr(5);
  } else if (spec.starts_with("workspace:")) {
    rest = spec.substr(10);
    // Anything else after "workspace:" is a range ("*", "^", "~1.2") or an alias.
    if (rest != "." && rest != ".." && !rest.starts_with("./") && !rest.starts_with("../")) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (rest.empty() || rest.starts_with('/')) return std::nullopt;
  return rest;
}

FolderPackage read_folder_package(std::string_view folder, const nlohmann::json& doc) {
  FolderPackage read;
  if (!doc.is_object()) return read;
  auto main = doc.find("main");
  if (main != doc.end() && main->is_string() && !main->get_ref<const std::string&>().empty()) {
    read.main = inside(folder, main->get_ref<const std::string&>());
  }
  for (std::string_view section : kDependencySections) {
    auto deps = doc.find(section);
    if (deps == doc.end() || !deps->is_object()) continue;
    for (const auto& [name, spec] : deps->items()) {
      if (!spec.is_string()) continue;
      auto path = dependency_path(spec.get_ref<const std::string&>());
      if (!path) continue;
      // A target outside the root leaves no entry, so a later section can still supply the same
      // name.
      if (auto target = inside(folder, *path)) read.links.emplace_back(name, std::move(*target));
    }
  }
  return read;
}

FolderPackages::FolderPackages(std::filesystem::path root, const std::vector<std::string>& folders,
                               std::vector<core::PassedOverFile>* passed_over,
                               std::vector<std::pair<std::string, FolderPackage>> known)
    : root_(std::move(root)), passed_over_(passed_over) {
  folders_.reserve(folders.size());
  // An empty optional marks a folder as listed but not yet read.
  for (const std::string& f : folders) folders_.try_emplace(f);
  for (auto& [folder, read] : known) {
    // Rows for unlisted folders are dropped, so `known` cannot add keys.
    if (auto it = folders_.find(folder); it != folders_.end()) it->second = std::move(read);
  }
}

const FolderPackage& FolderPackages::read(std::string_view folder) {
  // The folder must be a key, since the result of find is used unchecked; main and linked test for
  // it first.
  std::optional<FolderPackage>& slot = folders_.find(folder)->second;
  if (slot) return *slot;
  std::filesystem::path file = (folder.empty() ? root_ : root_ / std::string(folder)) / "package.json";
  auto doc = core::read_project_json(file);
  if (!doc) {
    // Named once, though the scan of the packages may have named it already.
    note_passed_over(root_, file, doc.error(), passed_over_);
    // Storing an empty package fills the slot, so a failed read is not tried again.
    return slot.emplace();
  }
  return slot.emplace(read_folder_package(folder, *doc));
}

std::optional<std::string_view> FolderPackages::main(std::string_view folder) {
  if (!folders_.contains(folder)) return std::nullopt;
  const FolderPackage& r = read(folder);
  if (!r.main) return std::nullopt;
  return *r.main;
}

std::optional<std::string_view> FolderPackages::own_folder(std::string_view folder) const {
  if (folders_.empty()) return std::nullopt;
  for (;;) {
    // Testing before stepping up gives "" its turn too. The key alone counts, even if its
    // package.json is unreadable, and the view returned is of the key, not the argument.
    if (auto it = folders_.find(folder); it != folders_.end()) return it->first;
    if (folder.empty()) return std::nullopt;
    folder = folder_of(folder);
  }
}

std::optional<std::string_view> FolderPackages::linked(std::string_view folder, std::string_view name) {
  if (!folders_.contains(folder)) return std::nullopt;
  for (const auto& [dependency, target] : read(folder).links) {
    if (dependency == name) return target;
  }
  return std::nullopt;
}

}  // namespace gw::extract
