#include "gw/extract/published.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "gw/extract/lang.h"

namespace gw::extract {

namespace {

bool is_script(std::string_view path) {
  PathLanguage lang = language_of_path(path);
  return lang == PathLanguage::TypeScript || lang == PathLanguage::Tsx;
}

// The text without a script extension of its last segment ("a.js" is "a",
// "a.css" stays as it is).
std::string_view without_script_extension(std::string_view path) {
  auto stem = strip_extension(path);
  return stem && is_script(path) ? *stem : path;
}

// Whether a script file matches the pattern split at its '*' into `head` and
// `tail`: the '*' stands for any text, '/' included, but never for none; a
// tail with a script extension stands for its compiled or source twin, as an
// import's extension does ("*.js" matches "a.ts").
bool matches(std::string_view path, std::string_view head, std::string_view tail) {
  if (!is_script(path) || !path.starts_with(head)) return false;
  std::string_view rest = path.substr(head.size());
  std::string_view want = tail;
  if (is_script(tail)) {
    rest = without_script_extension(rest);
    want = without_script_extension(tail);
  }
  return rest.size() > want.size() && rest.ends_with(want);
}

// Every file matching `pattern` (a path with one '*'); the ids follow the
// path order, so the files that begin with the pattern's head lie together.
std::vector<core::FileId> pattern_files(const core::Interner& files, std::string_view pattern) {
  size_t star = pattern.find('*');
  std::string_view head = pattern.substr(0, star);
  std::string_view tail = pattern.substr(star + 1);
  core::FileId lo = 0;
  core::FileId hi = static_cast<core::FileId>(files.length());
  while (lo < hi) {
    core::FileId mid = lo + (hi - lo) / 2;
    if (files.text(mid) < head) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::vector<core::FileId> out;
  for (core::FileId id = lo; id < files.length() && files.text(id).starts_with(head); ++id) {
    if (matches(files.text(id), head, tail)) out.push_back(id);
  }
  return out;
}

// Where a published entry's source conventionally lies: "src/{subpath}" in
// the package, a command's target taken without its first folder (a build
// folder such as "dist" or "bin").
std::string source_of(const JsPackage& package, const PublishedEntry& entry) {
  std::string_view subpath = entry.subpath;
  if (entry.command) {
    size_t slash = subpath.find('/');
    if (slash != std::string_view::npos) subpath.remove_prefix(slash + 1);
  }
  return normalize_path(join_path(package.folder, "src/" + std::string(subpath)));
}

std::optional<core::FileId> entry_file(const PathIndex& index, const TsConfig& config, const JsPackage& package,
                                       const PublishedEntry& entry) {
  std::string specifier = entry.subpath.empty() ? package.name : package.name + "/" + entry.subpath;
  JsResolution imported = resolve_js_import(index, config, join_path(package.folder, "package.json"), specifier);
  if (imported.kind == ResolutionKind::Resolved) return imported.target;
  for (const std::string& target : entry.targets) {
    if (auto id = resolve_specifier(index, target)) return id;
  }
  return resolve_specifier(index, source_of(package, entry));
}

std::vector<core::FileId> pattern_entry_files(const core::Interner& files, const JsPackage& package,
                                              const PublishedEntry& entry) {
  for (const std::string& target : entry.targets) {
    if (std::count(target.begin(), target.end(), '*') != 1) continue;
    std::vector<core::FileId> found = pattern_files(files, target);
    if (!found.empty()) return found;
  }
  return pattern_files(files, source_of(package, entry));
}

}  // namespace

std::vector<core::FileId> published_entry_files(const core::Interner& files, const PathIndex& index,
                                                const TsConfig& config, const JsPackage& package) {
  std::vector<core::FileId> out;
  for (const PublishedEntry& entry : package.published) {
    if (!entry.command && entry.subpath.find('*') != std::string::npos) {
      std::vector<core::FileId> found = pattern_entry_files(files, package, entry);
      out.insert(out.end(), found.begin(), found.end());
    } else if (auto id = entry_file(index, config, package, entry)) {
      out.push_back(*id);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace gw::extract
