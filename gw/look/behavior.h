// The behaviour analysis: which public items the change under way touched and
// how, and what evidence tests give for each changed file. The change is the
// uncommitted work against HEAD, or, on a clean work tree, the HEAD commit
// against its first parent. Writes nothing itself; the change-cost table may
// be refreshed on the way.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/digest.h"
#include "gw/extract/surface.h"
#include "gw/history/change_cost.h"
#include "gw/history/git.h"
#include "gw/look/analysis.h"
#include "gw/look/item_changes.h"

namespace gw::look {

enum class EvidenceGrade : uint8_t {
  /// No test reaches the file.
  Unwatched = 0,
  /// Tests reach it, and none of them changed in this change set.
  Independent = 1,
  /// A test that changed in this change set reaches it.
  Entangled = 2,
  /// Only its own inline tests may watch it, and they did not visibly move.
  Opaque = 3,
};

/// "unwatched", "independent", "entangled", "opaque".
std::string_view evidence_grade_text(EvidenceGrade grade);

/// The test evidence of one changed file.
struct FileEvidence {
  std::string path;
  EvidenceGrade grade = EvidenceGrade::Unwatched;
  /// The changed tests that reach the file, ascending; empty unless entangled.
  std::vector<std::string> moved;
  /// Every test of the project that reaches the file, ascending.
  std::vector<std::string> guards;
  /// The digest of the file's working surface (zero when it has no working text).
  core::Digest subject{};
  /// The digest over its guards (guards_digest).
  core::Digest ground{};
};

struct BehaviorAnalysis {
  /// "HEAD" for uncommitted work, else the short id of HEAD's first parent.
  std::string base;
  /// Sorted by path, then name.
  std::vector<ItemChange> changes;
  /// One per distinct path of `changes`, ascending.
  std::vector<FileEvidence> evidence;
  /// Changed source files inside the project, tests included.
  uint64_t files = 0;
  /// Changed non-test files with syntax errors on either side.
  uint64_t torn_files = 0;
  /// True when uncommitted work is compared.
  bool working = false;
  /// The project has a test file or a file with inline tests.
  bool has_tests = false;
  /// A repository opened and gave a change set; everything else is empty otherwise.
  bool available = false;
  /// Changed source files (tests included) left out of the comparison, never
  /// read, because a version of them, before or after the change, is larger
  /// than extract::kMaxParsedFileBytes; in path order.
  std::vector<std::string> too_large;
  /// The ignore or attributes file that is no regular file and kept the
  /// comparison from running (history::status_blocker).
  std::optional<std::string> blocked_by;
};

/// Compares every changed source file of the analysed project between the base
/// and the working state. Per-file work runs on the data-parallel pool with
/// results in input order, so the outcome never depends on timing. Never fails:
/// without a repository or a change set the result is unavailable.
BehaviorAnalysis analyze_behavior(const RepoAnalysis& analysis);

/// As above, with the change costs the caller already loaded for the
/// project's HEAD (store::load_theta), so that they are read once.
BehaviorAnalysis analyze_behavior(const RepoAnalysis& analysis, const history::ChangeCosts& cost);

/// The work tree's status for the behaviour analysis of `analysis`; none
/// outside a repository, or when `max_index_bytes` is not 0 and the index file
/// is larger. Blob ids learnt on the way are kept in the project database.
/// Reads nothing of `analysis` but its root and, once `extracted` is ready
/// (when valid), its extraction.
std::optional<TreeStatus> read_tree_status(const RepoAnalysis& analysis, std::shared_future<void> extracted = {},
                                           uint64_t max_index_bytes = 0);

/// What one side of a branch comparison changed against the merge base.
struct SideChanges {
  /// Files in the order of the changed paths, items as classified.
  std::vector<ItemChange> changes;
  /// Each compared file's surface at the side's revision, by project path.
  std::map<std::string, extract::FileSurface, std::less<>> surfaces;
};

/// Compares the non-test source files inside the project that changed from
/// `base` to `revision` (both revision texts of `repo`). `prefix` is the
/// project's place in the repository as repo_relative_path gives it. Files are
/// counted as unguarded; surfaces are parsed on the data-parallel pool with
/// results in input order. Empty when the changed paths cannot be listed.
SideChanges compare_behavior(const RepoAnalysis& analysis, git_repository* repo, const std::string& base,
                             const std::string& revision, const std::optional<std::string>& prefix,
                             const history::ChangeCosts& cost);

/// How many analysed files reach the file at project path `path`; 0 when it
/// is not among them.
uint32_t reached_by(const RepoAnalysis& analysis, std::string_view path);

}  // namespace gw::look
