#include "gw/look/behavior.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "gw/core/paths.h"
#include "gw/core/tree_file.h"
#include "gw/extract/surface.h"
#include "gw/history/diff.h"
#include "gw/history/git.h"
#include "gw/history/repo.h"
#include "gw/look/guards.h"
#include "gw/look/project_text.h"
#include "gw/store/theta.h"

namespace gw::look {

namespace {

// One changed file of the project: its repository path and its project path.
struct ChangedFile {
  std::string repo_path;
  std::string relative;
};

// Both versions of one file with their surfaces.
struct FileVersions {
  std::optional<std::string> base;
  std::optional<std::string> working;
  LineWindow window;
  extract::FileSurface base_surface;
  extract::FileSurface working_surface;
};

class Reader {
 public:
  Reader(const RepoAnalysis& analysis, git_repository* repo, const history::ChangeSet& set)
      : analysis_(analysis), repo_(repo), set_(set) {}

  FileVersions read(const ChangedFile& f) const {
    FileVersions v;
    v.base = revision_text(repo_, set_.base_rev, f.repo_path);
    v.working = set_.working ? work_tree_text(analysis_.root, f.relative)
                             : revision_text(repo_, "HEAD", f.repo_path);
    return v;
  }

 private:
  const RepoAnalysis& analysis_;
  git_repository* repo_;
  const history::ChangeSet& set_;
};

// An absent text (a file added or deleted by the change, or unreadable) is a
// parsed surface without items, so every item of the other side counts.
extract::FileSurface surface_of(std::string_view path, const std::optional<std::string>& text) {
  if (text) return extract::file_surface(path, *text);
  extract::FileSurface none;
  none.parsed = true;
  return none;
}

// Project paths of the files that carry their own tests: changed files whose
// working surface holds a test module, and every Rust file of the analysis
// that mentions cfg(test) anywhere (comments included). The extraction looked
// for the mention when it read a file, and the facts cache keeps the answer
// with the file's other facts; only a file whose answer is unknown is read.
PathSet self_tested_files(const RepoAnalysis& analysis, const std::vector<ChangedFile>& others,
                          const std::vector<FileVersions>& versions) {
  PathSet out;
  for (size_t i = 0; i < others.size(); ++i) {
    if (versions[i].working_surface.has_test_module) out.insert(others[i].relative);
  }
  const core::Interner& files = analysis.extraction.files;
  const std::vector<extract::TestMarker>& markers = analysis.extraction.test_markers;
  std::vector<char> marked(files.length(), 0);
  tbb::parallel_for(size_t{0}, files.length(), [&](size_t i) {
    std::string_view path = files.text(static_cast<core::FileId>(i));
    if (!path.ends_with(".rs")) return;
    extract::TestMarker known = i < markers.size() ? markers[i] : extract::TestMarker::Unknown;
    if (known != extract::TestMarker::Unknown) {
      marked[i] = known == extract::TestMarker::Present;
      return;
    }
    auto bytes = core::read_file_in_tree(analysis.root, path);
    marked[i] = bytes && bytes->find("cfg(test)") != std::string::npos;
  });
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i]) out.emplace(files.text(static_cast<core::FileId>(i)));
  }
  return out;
}

uint32_t reached_by(const RepoAnalysis& analysis, std::string_view path) {
  std::optional<core::FileId> id = analysis.extraction.files.get(path);
  if (!id || *id >= analysis.reached_by.size()) return 0;
  return analysis.reached_by[*id];
}

}  // namespace

std::string_view evidence_grade_text(EvidenceGrade grade) {
  switch (grade) {
    case EvidenceGrade::Unwatched:
      return "unwatched";
    case EvidenceGrade::Independent:
      return "independent";
    case EvidenceGrade::Entangled:
      return "entangled";
    case EvidenceGrade::Opaque:
      return "opaque";
  }
  return "unwatched";
}

BehaviorAnalysis analyze_behavior(const RepoAnalysis& analysis) {
  // The change cost comes first, also when there is no repository, so that
  // its table is brought up to date whatever follows.
  return analyze_behavior(analysis, store::load_theta(analysis.root));
}

BehaviorAnalysis analyze_behavior(const RepoAnalysis& analysis, const history::ChangeCosts& cost) {
  BehaviorAnalysis out;
  const std::filesystem::path& root = analysis.root;
  // One handle serves every question to the repository below.
  history::Repository repo = history::open_repository(root);
  if (!repo) return out;
  std::optional<history::ChangeSet> set = history::worktree_status(repo.get(), true);
  if (!set) return out;
  out.available = true;
  out.base = set->base_label;
  out.working = set->working;

  std::optional<std::string> prefix = history::repo_relative_path(repo.get(), root);
  std::vector<ChangedFile> tests, others;
  for (const std::string& path : set->paths) {
    std::optional<std::string> relative = history::strip_path_prefix(path, prefix);
    if (!relative) continue;
    ++out.files;
    (core::is_test_path(*relative) ? tests : others).push_back({path, std::move(*relative)});
  }

  // Texts are read here (the repository handle is not shared between
  // threads); the pool parses them, each file into its own slot.
  Reader reader(analysis, repo.get(), *set);
  std::vector<FileVersions> versions;
  versions.reserve(others.size());
  for (const ChangedFile& f : others) versions.push_back(reader.read(f));
  // Two jobs per file, one per side, so that one large file is parsed on two
  // threads; the window goes with the base side.
  tbb::parallel_for(size_t{0}, 2 * others.size(), [&](size_t job) {
    FileVersions& v = versions[job / 2];
    const std::string& relative = others[job / 2].relative;
    if (job % 2 == 0) {
      v.window = changed_line_window(v.base.value_or(""), v.working.value_or(""));
      v.base_surface = surface_of(relative, v.base);
    } else {
      v.working_surface = surface_of(relative, v.working);
    }
  });

  PathSet self_tested = self_tested_files(analysis, others, versions);
  const core::Interner& files = analysis.extraction.files;
  PathSet seeds = self_tested;
  bool any_test_file = false;
  files.for_each([&](core::FileId, std::string_view path) {
    if (core::is_test_path(path)) {
      any_test_file = true;
      seeds.emplace(path);
    }
  });
  out.has_tests = any_test_file || !self_tested.empty();
  // Seeds are files of the analysis; a self-tested path outside it marks nothing.
  PathSet guarded = mark_guarded_files(analysis, seeds);

  for (size_t i = 0; i < others.size(); ++i) {
    const FileVersions& v = versions[i];
    const std::string& relative = others[i].relative;
    if (v.base_surface.has_syntax_error || v.working_surface.has_syntax_error) ++out.torn_files;
    classify_item_changes(relative, v.base_surface, v.working_surface, guarded.contains(relative),
                          reached_by(analysis, relative), cost.counted_width(relative), v.window, out.changes);
  }
  std::stable_sort(out.changes.begin(), out.changes.end(), [](const ItemChange& a, const ItemChange& b) {
    if (a.path != b.path) return a.path < b.path;
    return a.name < b.name;
  });

  // A changed test moved when its surface changed: an edit to its comments or
  // white space leaves it where it was.
  std::vector<std::string> moved;
  for (const ChangedFile& t : tests) {
    FileVersions v = reader.read(t);
    extract::FileSurface before = surface_of(t.relative, v.base);
    extract::FileSurface after = surface_of(t.relative, v.working);
    if (!(before.parsed && after.parsed && before.digest == after.digest)) moved.push_back(t.relative);
  }

  std::vector<std::string> changed_paths;
  for (const ItemChange& c : out.changes) {
    if (changed_paths.empty() || changed_paths.back() != c.path) changed_paths.push_back(c.path);
  }
  // Only the tests that reach a changed file matter to its guards.
  TestGuards test_guards = find_test_guards_of(
      analysis, repo.get(), set->working ? std::nullopt : std::optional<std::string>("HEAD"), changed_paths);
  std::vector<PathSet> moved_reach;
  moved_reach.reserve(moved.size());
  for (const std::string& t : moved) moved_reach.push_back(mark_guarded_files(analysis, PathSet{t}));

  std::unordered_map<std::string_view, const FileVersions*> by_path;
  for (size_t i = 0; i < others.size(); ++i) by_path.emplace(others[i].relative, &versions[i]);

  for (const std::string& path : changed_paths) {
    FileEvidence e;
    e.path = path;
    GuardsDigest g = guards_digest(test_guards, path);
    e.guards = std::move(g.guards);
    e.ground = g.digest;
    if (auto it = by_path.find(path); it != by_path.end()) e.subject = it->second->working_surface.digest;
    if (!guarded.contains(path)) {
      e.grade = EvidenceGrade::Unwatched;
    } else {
      for (size_t i = 0; i < moved.size(); ++i) {
        if (moved_reach[i].contains(path)) e.moved.push_back(moved[i]);
      }
      if (!e.moved.empty()) {
        std::sort(e.moved.begin(), e.moved.end());
        e.grade = EvidenceGrade::Entangled;
      } else {
        e.grade = self_tested.contains(path) ? EvidenceGrade::Opaque : EvidenceGrade::Independent;
      }
    }
    out.evidence.push_back(std::move(e));
  }
  return out;
}

}  // namespace gw::look
