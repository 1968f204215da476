#include "gw/look/guards.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <unordered_map>

#include "gw/core/paths.h"
#include "gw/extract/surface.h"
#include "gw/history/repo.h"
#include "gw/look/project_text.h"
#include "gw/look/surface_cache.h"

namespace gw::look {

namespace {

// A walk along the rows of a graph over n files: one visited flag per file,
// each file and edge taken at most once.
class GraphWalk {
 public:
  GraphWalk(const core::CsrGraph& graph, size_t n) : graph_(graph), visited_(n, false) {}

  void mark(core::FileId id) {
    if (id < visited_.size() && !visited_[id]) {
      visited_[id] = true;
      stack_.push_back(id);
    }
  }
  bool marked(core::FileId id) const { return visited_[id]; }

  /// Marks everything reachable from the files marked so far; gives the flags.
  std::vector<bool> finish() && {
    while (!stack_.empty()) {
      core::FileId v = stack_.back();
      stack_.pop_back();
      if (v >= graph_.node_count) continue;
      for (uint32_t p = graph_.row_begin(v); p < graph_.row_end(v); ++p) mark(graph_.targets[p]);
    }
    return std::move(visited_);
  }

 private:
  const core::CsrGraph& graph_;
  std::vector<bool> visited_;
  std::vector<core::FileId> stack_;
};

// One flag per file of the analysis: the seeds, the files under the prefixes,
// and everything they import.
std::vector<bool> reach_flags(const RepoAnalysis& analysis, const std::vector<core::FileId>& seeds,
                              const std::vector<std::string>& prefixes) {
  const core::Interner& files = analysis.extraction.files;
  GraphWalk walk(analysis.extraction.graph, files.length());
  for (core::FileId id : seeds) walk.mark(id);
  if (!prefixes.empty()) {
    for (core::FileId id = 0; id < files.length(); ++id) {
      if (walk.marked(id)) continue;
      std::string_view path = files.text(id);
      if (std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return path.starts_with(p); }))
        walk.mark(id);
    }
  }
  return std::move(walk).finish();
}

std::optional<std::string> rust_test_target(std::string_view path) {
  constexpr std::string_view kTests = "/tests/";
  size_t at = path.rfind(kTests);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = path.substr(at + kTests.size());
  if (!rest.ends_with(".rs") || rest.find('/') != std::string_view::npos) return std::nullopt;
  std::string prefix(path.substr(0, at));
  prefix += "/src/";
  return prefix;
}

}  // namespace

std::vector<std::string> rust_test_targets(const PathSet& paths) {
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    if (auto prefix = rust_test_target(path)) out.push_back(std::move(*prefix));
  }
  return out;
}

PathSet mark_guarded_files(const RepoAnalysis& analysis, const PathSet& seeds) {
  const core::Interner& files = analysis.extraction.files;
  std::vector<core::FileId> ids;
  files.for_each([&](core::FileId id, std::string_view path) {
    if (seeds.contains(path)) ids.push_back(id);
  });
  std::vector<bool> flags = reach_flags(analysis, ids, rust_test_targets(seeds));
  PathSet out;
  for (core::FileId id = 0; id < flags.size(); ++id) {
    if (flags[id]) out.emplace(files.text(id));
  }
  return out;
}

bool TestGuards::reaches_path(size_t index, std::string_view path) const {
  if (files == nullptr || index >= reaches.size()) return false;
  std::optional<core::FileId> id = files->get(path);
  return id && *id < reaches[index].size() && reaches[index][*id];
}

namespace {

// One flag per file: some wanted file is reachable from it (the wanted files
// themselves included), by one walk over the reversed import graph.
std::vector<bool> reaching(const RepoAnalysis& analysis, const std::vector<core::FileId>& wanted) {
  core::CsrGraph reversed = core::transpose(analysis.extraction.graph);
  GraphWalk walk(reversed, analysis.extraction.files.length());
  for (core::FileId w : wanted) walk.mark(w);
  return std::move(walk).finish();
}

// Whether a test can reach a wanted file: from itself, or from a file under
// the package folder its Rust integration-test prefix names.
class ReachFilter {
 public:
  ReachFilter(const RepoAnalysis& analysis, const std::vector<core::FileId>& wanted)
      : files_(analysis.extraction.files), reaching_(reaching(analysis, wanted)) {}

  bool may_reach(core::FileId test, const std::optional<std::string>& prefix) {
    if (reaching_[test]) return true;
    if (!prefix) return false;
    auto [it, fresh] = prefixes_.try_emplace(*prefix, false);
    if (fresh) {
      for (core::FileId id = 0; id < reaching_.size() && !it->second; ++id) {
        it->second = reaching_[id] && files_.text(id).starts_with(*prefix);
      }
    }
    return it->second;
  }

 private:
  const core::Interner& files_;
  std::vector<bool> reaching_;
  std::unordered_map<std::string, bool> prefixes_;
};

// The tests of the analysis with their reaches; with `wanted`, only those
// whose reach holds one of the wanted file ids. Digests are taken for the
// tests kept.
TestGuards test_guards(const RepoAnalysis& analysis, git_repository* repo, const std::optional<std::string>& revision,
                       const std::vector<core::FileId>* wanted) {
  TestGuards out;
  const core::Interner& files = analysis.extraction.files;
  out.files = &files;
  // With few wanted files most tests reach none of them: a walk back from the
  // wanted files spares the walk forward from those tests.
  std::optional<ReachFilter> filter;
  if (wanted != nullptr) filter.emplace(analysis, *wanted);
  std::vector<core::FileId> ids;
  files.for_each([&](core::FileId id, std::string_view path) {
    if (!core::is_test_path(path)) return;
    std::optional<std::string> prefix = rust_test_target(path);
    if (filter && !filter->may_reach(id, prefix)) return;
    std::vector<std::string> prefixes;
    if (prefix) prefixes.push_back(std::move(*prefix));
    std::vector<bool> reach = reach_flags(analysis, {id}, prefixes);
    if (wanted != nullptr && std::none_of(wanted->begin(), wanted->end(), [&](core::FileId w) { return reach[w]; }))
      return;
    ids.push_back(id);
    out.tests.push_back({std::string(path), core::Digest{}});
    out.reaches.push_back(std::move(reach));
  });
  if (ids.empty()) return out;

  // Texts are read on this thread (the repository handle is not shared); the
  // pool parses them, each into its own slot.
  std::optional<std::string> prefix = revision ? history::repo_relative_path(repo, analysis.root) : std::nullopt;
  std::vector<std::optional<std::string>> texts;
  texts.reserve(ids.size());
  for (const TestDigest& t : out.tests) {
    if (!revision) {
      texts.push_back(work_tree_text(analysis.root, t.path));
    } else {
      texts.push_back(revision_text(repo, *revision, prefix ? *prefix + t.path : t.path));
    }
  }
  std::vector<SurfaceText> present;
  std::vector<size_t> at;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!texts[i]) continue;
    present.push_back({out.tests[i].path, *texts[i]});
    at.push_back(i);
  }
  std::vector<extract::FileSurface> surfaces = surfaces_of(analysis.root, present);
  for (size_t k = 0; k < at.size(); ++k) out.tests[at[k]].digest = surfaces[k].digest;
  return out;
}

}  // namespace

TestGuards find_test_guards(const RepoAnalysis& analysis, git_repository* repo,
                            const std::optional<std::string>& revision) {
  return test_guards(analysis, repo, revision, nullptr);
}

TestGuards find_test_guards_of(const RepoAnalysis& analysis, git_repository* repo,
                               const std::optional<std::string>& revision, const std::vector<std::string>& paths) {
  std::vector<core::FileId> wanted;
  for (const std::string& p : paths) {
    if (auto id = analysis.extraction.files.get(p)) wanted.push_back(*id);
  }
  return test_guards(analysis, repo, revision, &wanted);
}

GuardsDigest guards_digest(const TestGuards& guards, std::string_view path) {
  std::vector<const TestDigest*> kept;
  // A path that is no file of the analysis lies in no reach.
  std::optional<core::FileId> id = guards.files != nullptr ? guards.files->get(path) : std::nullopt;
  size_t n = id ? std::min(guards.tests.size(), guards.reaches.size()) : 0;
  for (size_t i = 0; i < n; ++i) {
    const std::vector<bool>& reach = guards.reaches[i];
    if (*id < reach.size() && reach[*id]) kept.push_back(&guards.tests[i]);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const TestDigest* a, const TestDigest* b) { return a->path < b->path; });
  GuardsDigest out;
  core::Blake3 hasher;
  for (const TestDigest* t : kept) {
    hasher.update(t->path);
    hasher.update(core::digest_bytes(t->digest));
    out.guards.push_back(t->path);
  }
  out.digest = hasher.finish();
  return out;
}

}  // namespace gw::look
