#include "gw/extract/resolve.h"

#include <array>

namespace gw::extract {

namespace {

constexpr std::array<std::string_view, 8> kProbeExtensions = {"ts", "tsx", "mts", "cts", "js", "jsx", "mjs", "cjs"};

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

// Candidates of the tsconfig path patterns that match `s`, in pattern order.
std::vector<std::string> alias_candidates(const TsConfig& config, std::string_view s) {
  std::vector<std::string> out;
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
    if (auto stem = strip_extension(text)) index.by_stem.try_emplace(std::string(*stem), id);
  });
  return index;
}

std::optional<FileId> resolve_specifier(const PathIndex& index, std::string_view p) {
  if (auto id = lookup(index, p)) return id;
  if (auto stem = strip_extension(p)) {
    auto it = index.by_stem.find(*stem);
    if (it != index.by_stem.end()) return it->second;
  }
  std::string probe;
  for (std::string_view ext : kProbeExtensions) {
    probe.assign(p).append(".").append(ext);
    if (auto id = lookup(index, probe)) return id;
  }
  for (std::string_view ext : kProbeExtensions) {
    probe.assign(p).append("/index.").append(ext);
    if (auto id = lookup(index, probe)) return id;
  }
  return std::nullopt;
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
  std::vector<std::string_view> kept;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!kept.empty()) {
        kept.pop_back();
      } else if (climbed != nullptr) {
        *climbed = true;
      }
    } else if (!seg.empty() && seg != ".") {
      kept.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (std::string_view seg : kept) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

JsResolution resolve_js_import(const PathIndex& index, const TsConfig& config, std::string_view importer,
                               std::string_view s) {
  if (s.empty()) return unresolved(2);
  if (s.starts_with('/')) {
    if (auto id = try_path(index, s.substr(1))) return resolved(*id);
  } else if (s.starts_with('.')) {
    if (auto id = try_path(index, join_path(folder_of(importer), s))) return resolved(*id);
    return unresolved(1);
  }

  // A path pattern that matches but names no file does not make the import
  // unresolved: like TypeScript, the search goes on with packages and baseUrl.
  for (const std::string& c : alias_candidates(config, s)) {
    if (auto id = try_path(index, c)) return resolved(*id);
  }

  for (const JsPackage& pkg : index.packages) {
    if (s == pkg.name) {
      for (const std::string& entry : pkg.entries) {
        if (auto id = resolve_specifier(index, entry)) return resolved(*id);
      }
      return {};
    }
    if (s.size() > pkg.name.size() && s.starts_with(pkg.name) && s[pkg.name.size()] == '/') {
      if (auto id = try_path(index, join_path(pkg.folder, s.substr(pkg.name.size() + 1)))) return resolved(*id);
    }
  }

  if (config.base_url) {
    if (auto id = try_path(index, join_path(*config.base_url, s))) return resolved(*id);
  }
  return {};
}

}  // namespace gw::extract
