#include "gw/look/behavior.h"

#include <git2.h>
#include <oneapi/tbb/parallel_for.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <unordered_map>

#include "gw/core/paths.h"
#include "gw/core/digest.h"
#include "gw/core/tree_file.h"
#include "gw/extract/extraction.h"
#include "gw/extract/surface.h"
#include "gw/history/diff.h"
#include "gw/history/git.h"
#include "gw/history/repo.h"
#include "gw/look/guards.h"
#include "gw/look/project_text.h"
#include "gw/look/surface_cache.h"
#include "gw/store/memo.h"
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
  bool too_large = false;  // a version is past extract::kMaxParsedFileBytes; neither is held
  LineWindow window;
  extract::FileSurface base_surface;
  extract::FileSurface working_surface;
};

// Reads both versions of a file: the base at a revision, the other side at a
// revision too or, without one, in the work tree.
class Reader {
 public:
  Reader(const RepoAnalysis& analysis, git_repository* repo, std::string base_rev,
         std::optional<std::string> side_rev)
      : analysis_(analysis), repo_(repo), base_rev_(std::move(base_rev)), side_rev_(std::move(side_rev)) {}

  // A version too large to parse (a generated bundle) is never read, and
  // leaves the file out of the comparison, as the extraction leaves it
  // unparsed: a blob's size is read from its header, the working file's
  // before its bytes are held.
  FileVersions read(const ChangedFile& f) const {
    constexpr size_t kMax = extract::kMaxParsedFileBytes;
    FileVersions v;
    v.base = revision_text(repo_, base_rev_, f.repo_path, kMax, &v.too_large);
    if (!v.too_large) {
      v.working = side_rev_ ? revision_text(repo_, *side_rev_, f.repo_path, kMax, &v.too_large)
                            : work_tree_text(analysis_.root, f.relative, kMax, &v.too_large);
    }
    if (v.too_large) v.base = v.working = std::nullopt;
    return v;
  }

 private:
  const RepoAnalysis& analysis_;
  git_repository* repo_;
  std::string base_rev_;
  std::optional<std::string> side_rev_;
};

// An absent text (a file added or deleted by the change, or unreadable) is a
// parsed surface without items, so every item of the other side counts.
extract::FileSurface absent_surface() {
  extract::FileSurface none;
  none.parsed = true;
  return none;
}

// Both versions of each file with their surfaces. Texts are read here (the
// repository handle is not shared between threads); the surfaces are parsed on
// the pool, one job per text, or read back where a text was parsed before.
// An absent text gets the absent surface.
std::vector<FileVersions> read_with_surfaces(const std::filesystem::path& root, const Reader& reader,
                                             const std::vector<ChangedFile>& files) {
  std::vector<FileVersions> versions;
  versions.reserve(files.size());
  for (const ChangedFile& f : files) versions.push_back(reader.read(f));
  std::vector<SurfaceText> texts;
  std::vector<extract::FileSurface*> slots;
  for (size_t i = 0; i < files.size(); ++i) {
    FileVersions& v = versions[i];
    for (auto [text, slot] : {std::pair{&v.base, &v.base_surface}, std::pair{&v.working, &v.working_surface}}) {
      if (*text) {
        texts.push_back({files[i].relative, **text});
        slots.push_back(slot);
      } else {
        *slot = absent_surface();
      }
    }
  }
  std::vector<extract::FileSurface> got = surfaces_of(root, texts);
  for (size_t i = 0; i < slots.size(); ++i) *slots[i] = std::move(got[i]);
  return versions;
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
    // A file too large to parse is not read for its mention either.
    auto bytes = core::read_file_in_tree(analysis.root, path, extract::kMaxParsedFileBytes);
    marked[i] = bytes && bytes->find("cfg(test)") != std::string::npos;
  });
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i]) out.emplace(files.text(static_cast<core::FileId>(i)));
  }
  return out;
}

// The blob ids of the analysed files whose content the extraction read: found
// by the file's content digest, only while the file keeps the stamp it was
// read at. Ids are kept in the project database by digest, so a file that was
// touched but not changed is read and hashed once, not at every status.
class KnownBlobs {
 public:
  // `extracted`, when valid, is made ready once the analysis holds its
  // extraction; a status read alongside the extraction waits for it here, and
  // only for a file whose stat no longer matches the index.
  KnownBlobs(const RepoAnalysis& analysis, const std::optional<std::string>& prefix,
             std::shared_future<void> extracted)
      : analysis_(analysis), prefix_(prefix), extracted_(std::move(extracted)) {}

  std::optional<git_oid> operator()(std::string_view repo_path, const struct stat& st) {
    if (extracted_.valid()) {
      // No extraction to go by (it failed): libgit2 reads the file itself.
      try {
        extracted_.get();
      } catch (...) {
        return std::nullopt;
      }
    }
    const extract::Extraction& ex = analysis_.extraction;
    std::optional<std::string> relative = history::strip_path_prefix(repo_path, prefix_);
    if (!relative) return std::nullopt;
    std::optional<core::FileId> id = ex.files.get(*relative);
    if (!id || *id >= ex.stamps.size() || *id >= ex.digests.size()) return std::nullopt;
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    extract::FileStamp now{static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                               static_cast<uint64_t>(st.st_mtim.tv_nsec),
                           static_cast<uint64_t>(st.st_size)};
    if (ex.stamps[*id] != now) return std::nullopt;
    // A file too large to parse was never read, so its digest names nothing.
    if (now.size > extract::kMaxParsedFileBytes) return std::nullopt;
    const core::Digest& digest = ex.digests[*id];
    std::string key(core::digest_bytes(digest));
    if (!kept_) load();
    git_oid oid;
    if (auto it = kept_->find(key); it != kept_->end() && it->second.size() == GIT_OID_RAWSZ) {
      git_oid_fromraw(&oid, reinterpret_cast<const unsigned char*>(it->second.data()));
      return oid;
    }
    // Read once to learn the id; kept only for the content the digest names.
    auto bytes = core::read_file_in_tree(analysis_.root, *relative);
    if (!bytes || core::blake3(*bytes) != digest) return std::nullopt;
    if (git_odb_hash(&oid, bytes->data(), bytes->size(), GIT_OBJECT_BLOB) != 0) return std::nullopt;
    fresh_.emplace_back(std::move(key), std::string(reinterpret_cast<const char*>(oid.id), GIT_OID_RAWSZ));
    return oid;
  }

  /// Keeps the ids learnt in this run.
  void keep() {
    if (fresh_.empty() || !db_) return;
    store::memo_put(*db_, kBlobIdMemo, fresh_, kKeptIds);
    fresh_.clear();
  }

 private:
  static constexpr std::string_view kBlobIdMemo = "blob-id/1";
  static constexpr size_t kKeptIds = 65536;

  void load() {
    kept_.emplace();
    auto db = store::open_store(analysis_.root);
    if (!db) return;
    db_.emplace(std::move(*db));
    *kept_ = store::memo_get_all(*db_, kBlobIdMemo);
  }

  const RepoAnalysis& analysis_;
  const std::optional<std::string>& prefix_;
  std::shared_future<void> extracted_;
  std::optional<std::unordered_map<std::string, std::string, core::StringHash, std::equal_to<>>> kept_;
  std::optional<store::Connection> db_;
  std::vector<std::pair<std::string, std::string>> fresh_;
};

}  // namespace

uint32_t reached_by(const RepoAnalysis& analysis, std::string_view path) {
  std::optional<core::FileId> id = analysis.extraction.files.get(path);
  if (!id || *id >= analysis.reached_by.size()) return 0;
  return analysis.reached_by[*id];
}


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

namespace {

TreeStatus tree_status(const RepoAnalysis& analysis, git_repository* repo, std::shared_future<void> extracted = {}) {
  TreeStatus status;
  status.prefix = history::repo_relative_path(repo, analysis.root);
  KnownBlobs known(analysis, status.prefix, std::move(extracted));
  status.set = history::worktree_status(repo, true, std::ref(known), &status.blocked_by);
  known.keep();
  return status;
}

}  // namespace

std::optional<TreeStatus> read_tree_status(const RepoAnalysis& analysis, std::shared_future<void> extracted,
                                           uint64_t max_index_bytes) {
  history::Repository repo = history::open_repository(analysis.root);
  if (!repo) return std::nullopt;
  if (max_index_bytes != 0) {
    struct stat st{};
    std::string index = std::string(git_repository_path(repo.get())) + "index";
    if (::stat(index.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > max_index_bytes) return std::nullopt;
  }
  return tree_status(analysis, repo.get(), std::move(extracted));
}

BehaviorAnalysis analyze_behavior(const RepoAnalysis& analysis, const history::ChangeCosts& cost) {
  BehaviorAnalysis out;
  const std::filesystem::path& root = analysis.root;
  // One handle serves every question to the repository below.
  history::Repository repo = history::open_repository(root);
  if (!repo) return out;
  // The status the analysis read beside its graph work serves when there is one.
  TreeStatus status = analysis.status ? *analysis.status : tree_status(analysis, repo.get());
  const std::optional<std::string>& prefix = status.prefix;
  out.blocked_by = std::move(status.blocked_by);
  std::optional<history::ChangeSet>& set = status.set;
  if (!set) return out;
  out.available = true;
  out.base = set->base_label;
  out.working = set->working;

  std::vector<ChangedFile> tests, others;
  for (const std::string& path : set->paths) {
    std::optional<std::string> relative = history::strip_path_prefix(path, prefix);
    if (!relative) continue;
    ++out.files;
    (core::is_test_path(*relative) ? tests : others).push_back({path, std::move(*relative)});
  }

  Reader reader(analysis, repo.get(), set->base_rev,
                set->working ? std::nullopt : std::optional<std::string>("HEAD"));
  std::vector<FileVersions> versions = read_with_surfaces(root, reader, others);
  for (size_t i = 0; i < others.size(); ++i) {
    if (versions[i].too_large) out.too_large.push_back(others[i].relative);
  }
  tbb::parallel_for(size_t{0}, others.size(), [&](size_t i) {
    FileVersions& v = versions[i];
    v.window = changed_line_window(v.base.value_or(""), v.working.value_or(""));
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
  {
    std::vector<FileVersions> test_versions = read_with_surfaces(root, reader, tests);
    for (size_t i = 0; i < tests.size(); ++i) {
      if (test_versions[i].too_large) out.too_large.push_back(tests[i].relative);
      const extract::FileSurface& before = test_versions[i].base_surface;
      const extract::FileSurface& after = test_versions[i].working_surface;
      if (!(before.parsed && after.parsed && before.digest == after.digest)) moved.push_back(tests[i].relative);
    }
  }

  std::sort(out.too_large.begin(), out.too_large.end());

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

SideChanges compare_behavior(const RepoAnalysis& analysis, git_repository* repo, const std::string& base,
                             const std::string& revision, const std::optional<std::string>& prefix,
                             const history::ChangeCosts& cost) {
  SideChanges out;
  std::optional<std::vector<std::string>> paths = history::changed_paths(repo, base, revision, true);
  if (!paths) return out;
  std::vector<ChangedFile> files;
  for (const std::string& path : *paths) {
    std::optional<std::string> relative = history::strip_path_prefix(path, prefix);
    if (!relative || core::is_test_path(*relative)) continue;
    files.push_back({path, std::move(*relative)});
  }
  Reader reader(analysis, repo, base, revision);
  std::vector<FileVersions> versions = read_with_surfaces(analysis.root, reader, files);
  tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) {
    FileVersions& v = versions[i];
    v.window = changed_line_window(v.base.value_or(""), v.working.value_or(""));
  });
  for (size_t i = 0; i < files.size(); ++i) {
    FileVersions& v = versions[i];
    const std::string& relative = files[i].relative;
    classify_item_changes(relative, v.base_surface, v.working_surface, false, reached_by(analysis, relative),
                          cost.counted_width(relative), v.window, out.changes);
    out.surfaces.insert_or_assign(relative, std::move(v.working_surface));
  }
  return out;
}

}  // namespace gw::look
