/*
 * Lists folders in a fixed order and decides how one path lies relative to another, first as text
 * and then on disk. The text relation splits both paths into whole names, and the containment
 * check and the passed-over list both build on it. Failed system calls are not reported as errors:
 * they come back as an empty list, a false result or a cleared flag.
 */
#include "gw/extract/folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "gw/core/paths.h"
#include "gw/extract/resolve.h"

namespace gw::extract {

namespace {

// The components of a path as written: a leading "/" for an absolute path,
// then its names, without empty and "." components.
std::vector<std::string> components(const std::filesystem::path& p) {
  const std::string& s = p.native();
  std::vector<std::string> out;
  if (s.starts_with('/')) out.emplace_back("/");
  size_t i = 0;
  while (i <= s.size()) {
    // The last name has no '/' after it, so j becomes s.size() and i ends one past it, which stops
    // the loop. "/a//./b" gives "/", "a", "b".
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string_view c(s.data() + i, j - i);
    if (!c.empty() && c != ".") out.emplace_back(c);
    i = j + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> list_folder_sorted(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    // The name is copied because the next readdir may overwrite the entry that n points into.
    names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<FolderEntry> list_folder_typed(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return entries;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    entries.push_back({std::string(n), e->d_type});
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

bool FolderEntry::is_folder(const std::filesystem::path& folder, bool* examined) const {
  if (examined != nullptr) *examined = true;
  if (type == DT_DIR) return true;
  if (type == DT_REG) return false;
  struct stat st{};
  // A link reaches this call, as it is neither DT_DIR nor DT_REG. stat would follow it and report
  // the target; lstat reports the link itself.
  if (::lstat((folder / name).c_str(), &st) != 0) {
    if (examined != nullptr) *examined = false;
    return false;
  }
  return S_ISDIR(st.st_mode);
}

std::optional<std::string> relative_text(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::vector<std::string> r = components(root);
  std::vector<std::string> p = components(path);
  // The size test comes first because std::equal reads r.size() names from p. Whole names are
  // compared, so root "/a/b" does not take in "/a/bc".
  if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
  std::string rest;
  // Root "a" and path "./a//b/../c" leave "b/../c"; a path equal to the root leaves nothing.
  for (size_t i = r.size(); i < p.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += p[i];
  }
  return core::path_to_slash_string(std::filesystem::path(rest));
}

bool stays_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::optional<std::string> rel = relative_text(root, path);
  bool climbed = false;
  if (!rel) return false;
  // With root "a", the path "a/../b" does begin with the root's names; only the ".." left in
  // "../b" shows that it climbs out.
  normalize_path(*rel, &climbed);
  if (climbed) return false;
  std::error_code ec;
  // canonical fails on an empty path, so an empty root is read as the current folder.
  std::filesystem::path real_root = std::filesystem::canonical(root.empty() ? "." : root, ec);
  if (ec) return false;
  std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  // The path is inside when the real root runs out of components before any of them differs.
  auto mismatch = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  return mismatch.first == real_root.end();
}

void note_passed_over(const std::filesystem::path& root, const std::filesystem::path& file, core::JsonRefusal why,
                      std::vector<core::PassedOverFile>* passed_over) {
  if (passed_over == nullptr || !core::past_bound(why)) return;
  // A base file that several packages' configurations extend is named once,
  // by one name however each of them reached it.
  std::optional<std::string> relative = relative_text(root, file);
  // A file that does not begin with the root's components has no relative name and is listed by
  // its own path.
  core::PassedOverFile named{relative ? normalize_path(*relative) : core::path_to_slash_string(file), why};
  if (std::find(passed_over->begin(), passed_over->end(), named) == passed_over->end()) passed_over->push_back(named);
}

bool regular_file_exists(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A missing path or a dangling link makes stat fail, which counts as no folder.
bool folder_exists(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace gw::extract
