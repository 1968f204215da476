// Which files a test can reach through the project's imports. Nothing runs
// the tests: a file counts as guarded when some test file, or a file that
// carries its own tests, imports it directly or through other files (every
// import kind counts). A Rust integration test in a package's "tests" folder
// also reaches everything under that package's "src" folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "gw/core/digest.h"
#include "gw/core/interner.h"
#include "gw/look/analysis.h"

struct git_repository;

namespace gw::look {

/// A hashed set of project-relative paths.
using PathSet = std::unordered_set<std::string, core::StringHash, std::equal_to<>>;

/// The paths of every file reached from the seeds: the seeds that are files of
/// the analysis, every file under the "src/" folder of a package whose
/// integration test is a seed, and everything those import, transitively.
PathSet mark_guarded_files(const RepoAnalysis& analysis, const PathSet& seeds);

/// For each path of the form "{pkg}/tests/{name}.rs" (the last "/tests/", no
/// folder after it) the prefix "{pkg}/src/"; nothing for other paths. The same
/// prefix can come more than once.
std::vector<std::string> rust_test_targets(const PathSet& paths);

/// One test file with the digest of its surface (comments left out); all zero
/// when its text is absent or its language has no surface.
struct TestDigest {
  std::string path;
  core::Digest digest{};
};

/// The test files of an analysis with what each reaches. A reach is kept as
/// one flag per file of the analysis, so the value must not outlive the
/// analysis that made it.
struct TestGuards {
  /// In file-id order.
  std::vector<TestDigest> tests;
  /// One per test, at the same index: indexed by file id.
  std::vector<std::vector<bool>> reaches;
  const core::Interner* files = nullptr;

  /// True when the test at `index` reaches `path`.
  bool reaches_path(size_t index, std::string_view path) const;
};

/// The tests of the analysis (is_test_path), their surface digests and reaches.
/// Texts come from the work tree when `revision` is absent (never through a
/// link), else from that revision of `repo`. Never fails.
TestGuards find_test_guards(const RepoAnalysis& analysis, git_repository* repo,
                            const std::optional<std::string>& revision);

/// As find_test_guards, keeping only the tests that reach at least one of
/// `paths`: guards_digest of those paths is the same, and only their tests'
/// texts are read and parsed.
TestGuards find_test_guards_of(const RepoAnalysis& analysis, git_repository* repo,
                               const std::optional<std::string>& revision, const std::vector<std::string>& paths);

/// The tests that reach one file and one digest over them.
struct GuardsDigest {
  /// Ascending byte order.
  std::vector<std::string> guards;
  /// BLAKE3 over each guard's path bytes followed by its 32 digest bytes, in
  /// that order; the hash of the empty input when no test reaches the file.
  core::Digest digest{};
};

GuardsDigest guards_digest(const TestGuards& guards, std::string_view path);

}  // namespace gw::look
