#include "gw/extract/resolve.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace gw::extract {

namespace {

constexpr std::array<std::string_view, 8> kProbeExtensions = {"ts", "tsx", "mts", "cts", "js", "jsx", "mjs", "cjs"};

// Extensions of files that a script imports through its bundler but that are
// no source: stylesheets, images, fonts, media, data and documents. Sorted.
constexpr std::string_view kAssetExtensions[] = {
    "aac", "apng", "avif", "bmp", "css", "csv", "eot", "flac", "frag", "gif", "glsl", "gql", "graphql", "htm",
    "html", "ico", "jpeg", "jpg", "json", "json5", "jsonc", "less", "m4a", "md", "mdx", "mov", "mp3", "mp4",
    "ogg", "otf", "pcss", "pdf", "png", "postcss", "sass", "scss", "styl", "stylus", "svg", "tif", "tiff",
    "toml", "tsv", "ttf", "txt", "vert", "wasm", "wav", "webm", "webmanifest", "webp", "wgsl", "woff", "woff2",
    "xml", "yaml", "yml",
};

// The extension of the last segment, without its '.'; empty when none.
std::string_view last_extension(std::string_view path) {
  auto stem = strip_extension(path);
  return stem ? path.substr(stem->size() + 1) : std::string_view{};
}

bool is_script_extension(std::string_view ext) {
  return std::find(kProbeExtensions.begin(), kProbeExtensions.end(), ext) != kProbeExtensions.end();
}

std::optional<FileId> lookup(const PathIndex& index, std::string_view path) {
  auto it = index.by_path.find(path);
  if (it == index.by_path.end()) return std::nullopt;
  return it->second;
}

JsResolution resolved(FileId id) { return {ResolutionKind::Resolved, id, 0}; }
JsResolution unresolved(uint8_t reason) { return {ResolutionKind::Unresolved, 0, reason}; }

std::optional<FileId> try_path(const PathIndex& index, std::string_view path) {
  return resolve_specifier(index, normalize_path(path));
}

// Appends the segments of `path` to the normalised `out`, built in place:
// empty and "." segments are dropped, a ".." cuts `out` back to its last '/'
// (with nothing left to cut, it tells `climbed`).
void append_normalized(std::string& out, std::string_view path, bool* climbed) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!out.empty()) {
        size_t slash = out.rfind('/');
        out.resize(slash == std::string::npos ? 0 : slash);
      } else if (climbed != nullptr) {
        *climbed = true;
      }
    } else if (!seg.empty() && seg != ".") {
      if (!out.empty()) out += '/';
      out += seg;
    }
    i = j + 1;
  }
}

// The candidate as a file: the exact path, a script extension appended, or a
// script file of the same stem.
std::optional<FileId> resolve_file(const PathIndex& index, std::string_view p, std::string& probe) {
  if (auto id = lookup(index, p)) return id;
  // A path with a script extension added is a file only when some script file
  // has the path as its stem: one look in the stems stands for the eight.
  if (index.by_stem.contains(p)) {
    for (std::string_view ext : kProbeExtensions) {
      probe.assign(p).append(".").append(ext);
      if (auto id = lookup(index, probe)) return id;
    }
  }
  // Only a script extension stands for its compiled or source twin: "./a.js"
  // is a.ts, while "./sse.types" or "./data.json" is never sse.ts or data.js.
  if (is_script_extension(last_extension(p))) {
    auto it = index.by_stem.find(*strip_extension(p));
    if (it != index.by_stem.end()) return it->second;
  }
  return std::nullopt;
}

// The candidate as a folder: its index file.
std::optional<FileId> resolve_index(const PathIndex& index, std::string_view p, std::string& probe) {
  probe.assign(p).append("/index");
  if (index.by_stem.contains(probe)) {
    for (std::string_view ext : kProbeExtensions) {
      probe.assign(p).append("/index.").append(ext);
      if (auto id = lookup(index, probe)) return id;
    }
  }
  return std::nullopt;
}

// The file a relative specifier's normalised path `p` stands for: the path as
// a file, else as a folder: the file its own package.json names as "main"
// (as require and the bundlers take it; "exports" plays no part here), then
// its index file.
std::optional<FileId> resolve_relative(const PathIndex& index, std::string_view p, FolderPackages* folders) {
  std::string probe;
  if (auto id = resolve_file(index, p, probe)) return id;
  if (folders != nullptr) {
    if (auto main = folders->main(p)) {
      if (auto id = resolve_specifier(index, *main)) return id;
    }
  }
  return resolve_index(index, p, probe);
}

// resolve_relative of `folder + "/" + text`, normalised without building the
// joined text: its segments are the folder's followed by the text's. The
// result is built in a buffer of the thread's, as this runs once per import.
std::optional<FileId> try_joined(const PathIndex& index, std::string_view folder, std::string_view text,
                                 FolderPackages* folders) {
  thread_local std::string out;
  // An importer's folder is normally normal already (no ".", ".." or empty
  // segment): then it is taken as it is, only the text is walked.
  bool normal = !folder.starts_with('/') && !folder.ends_with('/') && !folder.starts_with('.') &&
                folder.find("/.") == std::string_view::npos && folder.find("//") == std::string_view::npos;
  if (normal) {
    out.assign(folder);
  } else {
    out.clear();
    append_normalized(out, folder, nullptr);
  }
  append_normalized(out, text, nullptr);
  return resolve_relative(index, out, folders);
}

// The number of folder steps from folder `a` to folder `b`: up to the
// folder they share, then down.
size_t folder_distance(std::string_view a, std::string_view b) {
  auto segments = [](std::string_view f) {
    std::vector<std::string_view> out;
    for (size_t i = 0; !f.empty() && i <= f.size();) {
      size_t j = std::min(f.find('/', i), f.size());
      out.push_back(f.substr(i, j - i));
      i = j + 1;
    }
    return out;
  };
  std::vector<std::string_view> sa = segments(a), sb = segments(b);
  size_t common = 0;
  while (common < sa.size() && common < sb.size() && sa[common] == sb[common]) ++common;
  return sa.size() + sb.size() - 2 * common;
}

// The package an import from `importer` means by the name of packages[first]
// (the first package of that name, in a list sorted longest name first). When
// several packages share the name (two workspace copies of one library): the
// one the importer's own package.json names by path ("file:", "link:",
// "workspace:" with a relative path), else the one nearest to the importer in
// the folder tree, the first of equally near ones.
const JsPackage& package_meant(const std::vector<JsPackage>& packages, size_t first, std::string_view importer,
                               FolderPackages* folders) {
  const JsPackage& head = packages[first];
  std::vector<const JsPackage*> same;
  for (size_t j = first + 1; j < packages.size() && packages[j].name.size() == head.name.size(); ++j) {
    if (packages[j].name == head.name) same.push_back(&packages[j]);
  }
  if (same.empty()) return head;
  same.insert(same.begin(), &head);
  std::string_view from = folder_of(importer);
  if (folders != nullptr) {
    if (auto own = folders->own_folder(from)) {
      if (auto linked = folders->linked(*own, head.name)) {
        for (const JsPackage* p : same) {
          if (p->folder == *linked) return *p;
        }
      }
    }
  }
  const JsPackage* nearest = same.front();
  size_t best = SIZE_MAX;
  for (const JsPackage* p : same) {
    size_t d = folder_distance(from, p->folder);
    if (d < best) {
      best = d;
      nearest = p;
    }
  }
  return *nearest;
}

// Candidates of the tsconfig path patterns that match `s`, in pattern order;
// `named` tells whether a pattern other than the catch-all "*" matched.
std::vector<std::string> alias_candidates(const TsConfig& config, std::string_view s, bool& named) {
  std::vector<std::string> out;
  named = false;
  std::string_view base = config.base_url ? std::string_view(*config.base_url) : std::string_view{};
  for (const PathAlias& alias : config.paths) {
    std::string_view pattern = alias.pattern;
    std::string_view capture;
    size_t star = pattern.find('*');
    if (star == std::string_view::npos) {
      if (pattern != s) continue;
    } else {
      std::string_view prefix = pattern.substr(0, star);
      std::string_view suffix = pattern.substr(star + 1);
      if (s.size() < prefix.size() + suffix.size() || !s.starts_with(prefix) || !s.ends_with(suffix)) continue;
      capture = s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
    }
    if (pattern != "*") named = true;
    for (const std::string& target : alias.targets) {
      std::string filled;
      for (char c : target) {
        if (c == '*') {
          filled += capture;
        } else {
          filled += c;
        }
      }
      out.push_back(join_path(base, filled));
    }
  }
  return out;
}

}  // namespace

PathIndex build_path_index(const core::Interner& files) {
  PathIndex index;
  index.by_path.reserve(files.length());
  index.by_stem.reserve(files.length());
  files.for_each([&](FileId id, std::string_view text) {
    index.by_path.emplace(std::string(text), id);
    if (is_script_extension(last_extension(text))) index.by_stem.try_emplace(std::string(*strip_extension(text)), id);
  });
  return index;
}

std::optional<FileId> resolve_specifier(const PathIndex& index, std::string_view p) {
  std::string probe;
  if (auto id = resolve_file(index, p, probe)) return id;
  return resolve_index(index, p, probe);
}

bool is_asset_path(std::string_view path) {
  // A bundler's query ("./icon.svg?raw") is no part of the file name.
  size_t slash = path.rfind('/');
  size_t query = path.find('?', slash == std::string_view::npos ? 0 : slash);
  std::string_view ext = last_extension(path.substr(0, query));
  if (ext.empty() || ext.size() > 16) return false;
  std::string lower(ext);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::binary_search(std::begin(kAssetExtensions), std::end(kAssetExtensions), std::string_view(lower));
}

std::string_view folder_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::optional<std::string_view> strip_extension(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < start) return std::nullopt;
  return path.substr(0, dot);
}

std::string join_path(std::string_view folder, std::string_view text) {
  while (folder.ends_with('/')) folder.remove_suffix(1);
  while (text.starts_with("./")) text.remove_prefix(2);
  if (folder.empty()) return std::string(text);
  std::string out;
  out.reserve(folder.size() + 1 + text.size());
  out.append(folder).append("/").append(text);
  return out;
}

std::string normalize_path(std::string_view path, bool* climbed) {
  if (climbed != nullptr) *climbed = false;
  std::string out;
  out.reserve(path.size());
  append_normalized(out, path, climbed);
  return out;
}

JsResolution resolve_js_import(const PathIndex& index, const TsConfig& config, std::string_view importer,
                               std::string_view s, FolderPackages* folders) {
  if (s.empty()) return unresolved(2);
  if (s.starts_with('/')) {
    if (auto id = try_path(index, s.substr(1))) return resolved(*id);
  } else if (s.starts_with('.')) {
    std::string_view folder = folder_of(importer);
    if (auto id = try_joined(index, folder, s, folders)) return resolved(*id);
    // A bundler's query or fragment ("./worker.js?worker", "./data.json?raw")
    // is no part of the path. A file whose name holds '?' or '#' was found above.
    std::string_view path = s.substr(0, s.find_first_of("?#"));
    if (path.size() < s.size()) {
      if (auto id = try_joined(index, folder, path, folders)) return resolved(*id);
    }
    if (is_asset_path(path)) return {};
    return unresolved(1);
  }

  // A path pattern that matches says where the file must be: when none of its
  // candidates is one, the import is broken, not external (an asset stays
  // external, as for a relative import). Only the catch-all "*", which every
  // bare name matches, lets the search go on with packages and baseUrl, so
  // that "react" and "fs" stay outside the repository.
  bool named = false;
  for (const std::string& c : alias_candidates(config, s, named)) {
    if (auto id = try_path(index, c)) return resolved(*id);
  }
  if (named) return is_asset_path(s) ? JsResolution{} : unresolved(1);

  // A name that several packages share is tried once, through the package
  // the importer means.
  std::string_view tried;
  for (size_t i = 0; i < index.packages.size(); ++i) {
    const std::string& name = index.packages[i].name;
    bool exact = s == name;
    if (!exact && !(s.size() > name.size() && s.starts_with(name) && s[name.size()] == '/')) continue;
    if (name == tried) continue;
    tried = name;
    const JsPackage& pkg = package_meant(index.packages, i, importer, folders);
    if (exact) {
      for (const std::string& entry : pkg.entries) {
        if (auto id = resolve_specifier(index, entry)) return resolved(*id);
      }
      return {};
    }
    if (auto id = try_path(index, join_path(pkg.folder, s.substr(name.size() + 1)))) return resolved(*id);
  }

  if (config.base_url) {
    if (auto id = try_path(index, join_path(*config.base_url, s))) return resolved(*id);
  }
  return {};
}

}  // namespace gw::extract
