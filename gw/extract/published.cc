#include "gw/extract/published.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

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

// What the '*' of a pattern split into `head` and `tail` stands for in a
// script file's path, when the path matches: any text, '/' included, but never
// none; a tail with a script extension stands for its compiled or source
// twin, as an import's extension does ("*.js" matches "a.ts", the '*' "a").
std::optional<std::string_view> capture_of(std::string_view path, std::string_view head, std::string_view tail) {
  if (!is_script(path) || !path.starts_with(head)) return std::nullopt;
  std::string_view rest = path.substr(head.size());
  std::string_view want = tail;
  if (is_script(tail)) {
    rest = without_script_extension(rest);
    want = without_script_extension(tail);
  }
  if (rest.size() <= want.size() || !rest.ends_with(want)) return std::nullopt;
  return rest.substr(0, rest.size() - want.size());
}

struct Match {
  core::FileId file;
  std::string_view capture;
};

// Every file matching `pattern` (a path with one '*'); the ids follow the
// path order, so the files that begin with the pattern's head lie together.
std::vector<Match> pattern_files(const core::Interner& files, std::string_view pattern) {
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
  std::vector<Match> out;
  for (core::FileId id = lo; id < files.length() && files.text(id).starts_with(head); ++id) {
    if (auto capture = capture_of(files.text(id), head, tail)) out.push_back({id, *capture});
  }
  return out;
}

// The subpaths a package keeps closed: exact ones, and patterns.
class Closed {
 public:
  explicit Closed(const JsPackage& package) {
    for (const std::string& c : package.closed) {
      if (c.find('*') == std::string::npos) {
        exact_.insert(c);
      } else {
        patterns_.push_back(c);
      }
    }
  }

  // Whether `subpath`, which the open pattern `open` gives, is closed: named
  // exactly, or matched by a closed pattern more specific than `open` (a
  // longer text before the '*', or as long and a longer key), the pattern
  // Node would pick. A script extension of the subpath is also tried away,
  // since a file found from its source stands for its compiled twin.
  bool covers(std::string_view open, std::string_view subpath) const {
    return covers_one(open, subpath) || covers_one(open, without_script_extension(subpath));
  }

 private:
  bool covers_one(std::string_view open, std::string_view subpath) const {
    if (exact_.contains(subpath)) return true;
    size_t open_star = open.find('*');
    for (std::string_view c : patterns_) {
      size_t star = c.find('*');
      bool specific = star > open_star || (star == open_star && c.size() > open.size());
      if (!specific) continue;
      std::string_view head = c.substr(0, star);
      std::string_view tail = c.substr(star + 1);
      if (subpath.size() > head.size() + tail.size() && subpath.starts_with(head) && subpath.ends_with(tail)) {
        return true;
      }
    }
    return false;
  }

  std::unordered_set<std::string_view> exact_;
  std::vector<std::string_view> patterns_;
};

// Where a published entry's source conventionally lies: "src/{subpath}" in
// the package, a command's target taken without its first folder (a build
// folder such as "dist" or "bin").
std::string source_of(const JsPackage& package, const PublishedEntry& entry) {
  std::string_view subpath = entry.subpath;
  if (entry.command) {
    size_t slash = subpath.find('/');
    if (slash != std::string_view::npos) subpath.remove_prefix(slash + 1);
  }
  std::string source("src/");
  source.append(subpath);
  return normalize_path(join_path(package.folder, source));
}

// The folders a build conventionally writes to, as a target's first folder in
// its package.
constexpr std::array<std::string_view, 4> kBuildFolders = {"dist", "build", "lib", "out"};

// The rest of `path` below `folder` ("" holds every path); none when the path
// does not lie below it.
std::optional<std::string_view> below(std::string_view path, std::string_view folder) {
  if (folder.empty()) return path;
  if (path.size() <= folder.size() || !path.starts_with(folder) || path[folder.size()] != '/') return std::nullopt;
  return path.substr(folder.size() + 1);
}

// The paths a target in a build folder may be built from, most likely first:
// its place below the tsconfig's outDir taken into rootDir (else src); or its
// place below a first folder of dist, build, lib or out taken into rootDir
// and then into src. A conventional build folder need not be where rootDir
// builds to: a tsconfig that only type-checks ("rootDir": ".", "noEmit")
// leaves the build to a bundler that reads src. None for a target in no
// build folder.
std::vector<std::string> built_from(const JsPackage& package, std::string_view target) {
  std::string src = normalize_path(join_path(package.folder, "src"));
  const std::string& source = package.root_dir ? *package.root_dir : src;
  const std::optional<std::string>& out = package.out_dir;
  if (out && !out->empty() && *out != package.folder && *out != source) {
    if (auto rest = below(target, *out)) return {join_path(source, *rest)};
  }
  auto in_package = below(target, package.folder);
  if (!in_package) return {};
  size_t slash = in_package->find('/');
  if (slash == std::string_view::npos) return {};
  if (std::find(kBuildFolders.begin(), kBuildFolders.end(), in_package->substr(0, slash)) == kBuildFolders.end()) {
    return {};
  }
  std::string_view rest = in_package->substr(slash + 1);
  std::vector<std::string> paths = {join_path(source, rest)};
  if (source != src) paths.push_back(join_path(src, rest));
  return paths;
}

// The source file at a path mapped from a build folder: probed like an
// import, and a script path also as a folder, since "dist/bin.js" is built
// from "src/bin/index.ts" as often as from "src/bin.ts".
std::optional<core::FileId> source_file(const PathIndex& index, const std::string& path) {
  if (auto id = resolve_specifier(index, path)) return id;
  if (!is_script(path)) return std::nullopt;
  return resolve_specifier(index, *strip_extension(path));
}

// Each target is a way in: the file it names; else both the entry's
// conventional source and the first source it is built from that names a
// file. Neither of those two is always the right one ("dist/esm/feature.js"
// of a dual build comes from "src/feature.ts", "dist/adapters/server/index.js"
// from its own path below "src"), and a live file taken for unused would be
// deleted, so both count. The target comes first, so that a package whose
// "lib" holds its sources is not mapped away from them.
void entry_files(const PathIndex& index, const TsConfig& config, const JsPackage& package,
                 const PublishedEntry& entry, std::vector<core::FileId>& out) {
  std::string specifier = entry.subpath.empty() ? package.name : package.name + "/" + entry.subpath;
  JsResolution imported = resolve_js_import(index, config, join_path(package.folder, "package.json"), specifier);
  if (imported.kind == ResolutionKind::Resolved) out.push_back(imported.target);
  // "." has no conventional source beyond the package's entries, which the
  // import of its name has tried.
  std::optional<core::FileId> guess;
  if (!entry.subpath.empty() || entry.command) guess = resolve_specifier(index, source_of(package, entry));
  if (entry.targets.empty() && guess) out.push_back(*guess);
  for (const std::string& target : entry.targets) {
    if (auto id = resolve_specifier(index, target)) {
      out.push_back(*id);
      continue;
    }
    if (guess) out.push_back(*guess);
    for (const std::string& from : built_from(package, target)) {
      if (auto built = source_file(index, from)) {
        out.push_back(*built);
        break;
      }
    }
  }
}

// The files of a '*' pattern entry: for each pattern target, those it
// matches, else those the entry's conventional source matches and those the
// first source it is built from matches; less those whose subpath the
// package keeps closed.
std::vector<core::FileId> pattern_entry_files(const core::Interner& files, const JsPackage& package,
                                              const Closed& closed, const PublishedEntry& entry) {
  std::optional<std::vector<Match>> guess;
  auto guessed = [&]() -> const std::vector<Match>& {
    if (!guess) guess = pattern_files(files, source_of(package, entry));
    return *guess;
  };
  std::vector<Match> found;
  bool patterned = false;
  for (const std::string& target : entry.targets) {
    if (std::count(target.begin(), target.end(), '*') != 1) continue;
    patterned = true;
    std::vector<Match> matched = pattern_files(files, target);
    if (matched.empty()) {
      matched = guessed();
      for (const std::string& from : built_from(package, target)) {
        std::vector<Match> built = pattern_files(files, from);
        if (built.empty()) continue;
        matched.insert(matched.end(), built.begin(), built.end());
        break;
      }
    }
    found.insert(found.end(), matched.begin(), matched.end());
  }
  if (!patterned) found = guessed();
  std::string_view open = entry.subpath;
  size_t star = open.find('*');
  std::vector<core::FileId> out;
  std::string subpath;
  for (const Match& m : found) {
    subpath.assign(open.substr(0, star)).append(m.capture).append(open.substr(star + 1));
    if (!closed.covers(open, subpath)) out.push_back(m.file);
  }
  return out;
}

}  // namespace

std::vector<core::FileId> published_entry_files(const core::Interner& files, const PathIndex& index,
                                                const TsConfig& config, const JsPackage& package) {
  std::vector<core::FileId> out;
  Closed closed(package);
  for (const PublishedEntry& entry : package.published) {
    if (!entry.command && entry.subpath.find('*') != std::string::npos) {
      std::vector<core::FileId> found = pattern_entry_files(files, package, closed, entry);
      out.insert(out.end(), found.begin(), found.end());
    } else {
      entry_files(index, config, package, entry, out);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace gw::extract
