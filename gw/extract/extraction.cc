#include "gw/extract/extraction.h"

#include <algorithm>
#include <future>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "gw/extract/cargo.h"
#include "gw/extract/folder_packages.h"
#include "gw/extract/imports.h"
#include "gw/extract/lang.h"
#include "gw/extract/modules.h"
#include "gw/extract/packages.h"
#include "gw/extract/parse_budget.h"
#include "gw/extract/project_files.h"
#include "gw/extract/resolve.h"
#include "gw/extract/tsconfig.h"
#include "gw/extract/walk.h"

namespace gw::extract {

namespace {

struct ParsedFile {
  FileFacts facts;
  bool from_cache = false;
};

// Takes the cached lists over: each row serves exactly one walked file.
FileFacts facts_from_cache(core::FileId id, std::string_view path, CachedFacts&& cached) {
  FileFacts f;
  f.imports = std::move(cached.imports);
  f.mods = std::move(cached.mods);
  f.digest = cached.hash;
  f.file = id;
  f.nonliteral = cached.nonliteral;
  f.loc = cached.loc;
  f.language = facts_language(language_of_path(path));
  f.test_marker = f.language == FactsLanguage::Rust ? cached.test_marker : TestMarker::Unknown;
  return f;
}

// Counts one outcome and makes its edge or record.
struct Tally {
  Extraction& out;
  std::vector<core::Edge>& edges;

  void add(core::FileId from, const Resolution& r, std::string_view text, uint16_t weight, ImportKind kind) {
    switch (r.kind) {
      case ResolutionKind::Resolved:
        ++out.resolved;
        if (r.target != from) edges.push_back({from, r.target, weight, static_cast<uint8_t>(kind)});
        break;
      case ResolutionKind::Unresolved:
        ++out.unresolved;
        out.unresolved_imports.push_back({std::string(text), from, r.reason});
        break;
      case ResolutionKind::External:
        ++out.external;
        break;
    }
  }
};

// Parsing takes about this many times a file's size in memory.
constexpr uint64_t kParseMemoryPerByte = 80;
// Files below this size are parsed without asking the budget.
constexpr uint64_t kBudgetedFileBytes = uint64_t{1} << 20;
// Up to this many files the cached facts are looked up on the calling thread,
constexpr size_t kSerialLookups = 8192;
// and up to this many files left to parse are parsed there too.
constexpr size_t kSerialParses = 4;

}  // namespace

Extraction extract_repository(const std::filesystem::path& root, const FactsLoader& load, const FactsSaver& save) {
  Extraction out;
  // The cached facts are read while the tree is walked: neither needs the other.
  std::future<CachedFactsMap> loading = std::async(std::launch::async, [&load] { return load(); });
  // So are the packages and manifests, which list the top folders again.
  std::future<ProjectFiles> project = std::async(std::launch::async, [&root] { return read_project_files(root); });
  std::vector<std::string> package_folders;
  std::vector<std::string> cut_ignore_files;
  std::vector<WalkedFile> walked = walk_sources(root, &package_folders, &cut_ignore_files);
  for (std::string& file : cut_ignore_files) out.passed_over.push_back({std::move(file), core::JsonRefusal::ReadInPart});
  const size_t n = walked.size();
  out.files = core::Interner(n);
  for (const WalkedFile& w : walked) out.files.intern(w.path);

  TsConfig config = load_project_tsconfig(root, &out.passed_over);
  PathIndex index = build_path_index(out.files);
  ProjectFiles found = project.get();
  index.packages = std::move(found.packages);
  sort_packages_by_name_length(index.packages);
  out.manifests = std::move(found.manifests);
  // The root's configuration is read again as the root package's.
  for (core::PassedOverFile& file : found.passed_over) {
    if (std::find(out.passed_over.begin(), out.passed_over.end(), file) == out.passed_over.end()) {
      out.passed_over.push_back(std::move(file));
    }
  }

  CachedFactsMap cached = loading.get();

  std::vector<ParsedFile> parsed(n);
  ParseBudget budget(kParseMemoryBudget);
  // A file too large to parse, or one whose cached facts still hold: true
  // when its facts are taken, false when it must be read.
  auto take_known = [&](size_t i) {
    auto id = static_cast<core::FileId>(i);
    const WalkedFile& w = walked[i];
    if (w.size > kMaxParsedFileBytes) {
      parsed[i] = {unread_file_facts(id, w.path), false};
      return true;
    }
    auto hit = cached.find(w.path);
    // Facts that another version made may differ from what this one makes.
    bool usable = hit != cached.end() && hit->second.first == w.stamp() &&
                  hit->second.second.extraction == kExtractionVersion;
    if (!usable) return false;
    parsed[i] = {facts_from_cache(id, w.path, std::move(hit->second.second)), true};
    return true;
  };
  auto read_one = [&](size_t i) {
    const WalkedFile& w = walked[i];
    ParseBudget::Share share(budget, w.size >= kBudgetedFileBytes ? w.size * kParseMemoryPerByte : 0);
    parsed[i] = {read_file_imports(static_cast<core::FileId>(i), root, w.path, kMaxParsedFileBytes), false};
  };
  if (n > kSerialLookups) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t i = range.begin(); i != range.end(); ++i) {
        if (!take_known(i)) read_one(i);
      }
    });
  } else {
    // In a tree of this size the look-ups take less than waking the worker
    // threads would; so does parsing the few files an edit leaves changed.
    std::vector<size_t> unread;
    for (size_t i = 0; i < n; ++i) {
      if (!take_known(i)) unread.push_back(i);
    }
    if (unread.size() > kSerialParses) {
      tbb::parallel_for(size_t{0}, unread.size(), [&](size_t k) { read_one(unread[k]); });
    } else {
      for (size_t i : unread) read_one(i);
    }
  }

  for (const WalkedFile& w : walked) {
    if (w.size > kMaxParsedFileBytes) out.too_large.push_back(w.path);
  }
  std::vector<FactsRow> rows;
  for (size_t i = 0; i < n; ++i) {
    const ParsedFile& p = parsed[i];
    if (p.from_cache) ++out.reused;
    if (p.from_cache) continue;
    // A file that could not be read says nothing about its content; caching
    // its empty facts would hide its imports until it is next edited.
    if (p.facts.unread) continue;
    const FileFacts& f = p.facts;
    rows.push_back({walked[i].stamp(), walked[i].path, f.imports, f.mods, f.digest, f.nonliteral, f.loc,
                    f.test_marker, kExtractionVersion});
  }
  if (!rows.empty()) save(rows);
  rows = {};
  cached = {};

  std::vector<FileFacts> facts;
  facts.reserve(n);
  for (ParsedFile& p : parsed) facts.push_back(std::move(p.facts));
  parsed = {};

  std::vector<CrateRoot> crates = read_cargo_workspace(root, out.files);
  PythonModules python = build_python_modules(out.files, collect_python_roots(root, out.files));
  RustModules rust = build_rust_modules(out.files, facts, crates);

  FolderPackages folders(root, package_folders, &out.passed_over, std::move(found.package_jsons));
  std::vector<core::Edge> edges;
  edges.reserve(n * 4);
  Tally tally{out, edges};
  for (const FileFacts& f : facts) {
    std::string_view path = out.files.text(f.file);
    switch (f.language) {
      case FactsLanguage::Rust:
        for (const std::string& m : f.mods) {
          tally.add(f.file, resolve_rust_mod(out.files, rust, f.file, m), "mod " + decode_mod_decl(m).name + ";", 1,
                    ImportKind::Contains);
        }
        for (const RawImport& imp : f.imports) {
          tally.add(f.file, resolve_rust_use(rust, f.file, imp.specifier), imp.specifier, imp.used_symbols, imp.kind);
        }
        break;
      case FactsLanguage::Python:
        for (const RawImport& imp : f.imports) {
          PythonOutcomes r = resolve_python_import(python, f.file, imp.specifier);
          uint16_t weight = r.per_name ? 1 : imp.used_symbols;
          for (const Resolution& one : r.each) tally.add(f.file, one, imp.specifier, weight, imp.kind);
        }
        break;
      case FactsLanguage::Script:
        for (const RawImport& imp : f.imports) {
          tally.add(f.file, resolve_js_import(index, config, path, imp.specifier, &folders), imp.specifier,
                    imp.used_symbols, imp.kind);
        }
        break;
    }
  }

  out.loc.assign(n, 0);
  out.digests.assign(n, core::Digest{});
  out.test_markers.assign(n, TestMarker::Unknown);
  out.stamps.resize(n);
  for (size_t i = 0; i < n; ++i) out.stamps[i] = walked[i].stamp();
  for (const FileFacts& f : facts) {
    out.loc[f.file] = f.loc;
    out.digests[f.file] = f.digest;
    out.test_markers[f.file] = f.test_marker;
    out.nonliteral += f.nonliteral;
  }
  out.graph = core::csr_from_edges(std::move(edges), static_cast<uint32_t>(n));
  out.packages = std::move(index.packages);
  index.packages.clear();
  out.path_index = std::move(index);
  out.crates = std::move(crates);
  out.tsconfig = std::move(config);
  return out;
}

}  // namespace gw::extract
