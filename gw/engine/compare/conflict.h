// Two revisions compared through their merge base, symbol by symbol.
// The comparison tells what each side moved, which files git itself calls
// conflicts, and the clashes git merges without complaint (an item blended
// from both sides, or a promise broken on one side while the other side worked
// on a dependent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/look/analysis.h"

namespace gw::engine {

enum class ConflictKind : uint8_t { SilentPromise = 0, SilentBody = 1, PromiseAndDependent = 2 };

/// "silent-promise", "silent-body", "promise-and-dependent".
std::string_view conflict_kind_text(ConflictKind kind);

struct ConflictFinding {
  ConflictKind kind = ConflictKind::SilentPromise;
  std::string symbol;
  /// Project path of the file that holds the item.
  std::string path;
  std::string a_change;
  std::string b_change;
  /// For a promise and its dependent: the dependent file the other side changed.
  std::optional<std::string> dependent;
  bool separate_files = false;
  /// How many files reach `path`.
  uint32_t impact = 0;
  /// The change cost of `path` (its median commit width), when history gives one.
  std::optional<double> theta;
  bool blocking = false;
};

struct ConflictReport {
  /// The repository opened, both revisions resolved and they share history.
  bool available = false;
  /// Why nothing was compared; none when available.
  std::optional<std::string> why;
  std::string a;
  std::string b;
  /// The merge base's 40-digit id; empty without one.
  std::string base;
  uint64_t a_ahead = 0;
  uint64_t b_ahead = 0;
  uint64_t a_files = 0;
  uint64_t b_files = 0;
  /// Project paths compared on both sides, ascending.
  std::vector<std::string> shared_files;
  /// Project paths git reports as conflicting, ascending, no repeats.
  std::vector<std::string> git_conflicts;
  /// Blocking first, then by change cost, reach, path and symbol.
  std::vector<ConflictFinding> findings;
  /// No findings and no git conflicts.
  bool disjoint = false;
};

/// Compares revisions `a` (ours) and `b` (theirs) of the repository that
/// holds the analysed project. Never fails: a missing repository, a revision
/// that does not resolve and two revisions without a common ancestor come
/// back as an unavailable report with the reason. Writes nothing to the
/// repository; the change-cost table may be refreshed on the way.
ConflictReport conflict_op(const look::RepoAnalysis& analysis, const std::string& a, const std::string& b);

/// The report as the data of the conflict operation's answer.
nlohmann::json encode_conflict_report(const ConflictReport& report);

}  // namespace gw::engine
