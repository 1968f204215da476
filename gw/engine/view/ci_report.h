// The check a CI server runs on a branch, and its report.
// It finds the governance files the branch moved since it left the base, a
// broken approval or revision chain, the findings, and the bodies changed with
// no test watching them; it gives them as a report, as the answer of the ci
// operation and as GitHub Actions workflow-command lines. Records nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gw/core/envelope.h"
#include "gw/core/error.h"

namespace gw::engine {

/// One governance file under `.gantrywell/` that the branch changed.
struct GovernanceChange {
  std::string path;  // the repository path
  std::string why;   // the sentence about its kind, in the current language
  bool blocking = false;
  bool operator==(const GovernanceChange&) const = default;
};

/// One finding of the check.
struct CiFinding {
  std::string human;               // its sentence for a person
  std::vector<std::string> files;  // the paths it concerns
  bool blocking = false;           // its severity is Blocking
  bool operator==(const CiFinding&) const = default;
};

struct CiReport {
  /// The first 12 digits of the merge base of the base revision and HEAD;
  /// empty without a base or when none was found.
  std::string base;
  std::vector<GovernanceChange> governance;
  /// Approval-lock and revision-chain problems and the no-spec sentence; each blocks.
  std::vector<std::string> chain;
  /// The findings other than spec-changed ones (the chain tells those), in the check's order.
  std::vector<CiFinding> violations;
  /// "{path}::{name}" of each public item whose body changed with no test guarding it.
  std::vector<std::string> unguarded;
  /// Safe to merge: nothing in `chain` and no blocking finding.
  bool ok = false;
  /// Where the project lies in its repository ("apps/web/"; empty at the top or
  /// outside one), for annotations, which name files by repository path. Not
  /// part of the answer, whose finding files are project paths.
  std::string place;
  /// Why the project database could not serve the analysis; not part of the answer.
  std::optional<std::string> store_problem;
};

/// The governance rows of a change set of repository paths, in its order. A
/// path is left out when another path of the set lies below it (a folder), or
/// when it lies outside the project, whose place in the repository `prefix`
/// gives as history::repo_relative_path does; the rest after the project's
/// place is classified, the row keeps the repository path.
std::vector<GovernanceChange> governance_changes(std::span<const std::string> changed,
                                                 const std::optional<std::string>& prefix);

/// The CI report of the project at `root`. With a base, the governance files
/// changed between its merge base with HEAD (else the base itself) and HEAD;
/// the base text reaches git only through its revision parser, so a text that
/// looks like an option is a revision that does not resolve. Fails only when
/// the spec of record, the baseline or the check cannot be read or run.
core::Result<CiReport> ci_op(const std::filesystem::path& root, const std::optional<std::string>& base);

/// The answer of the ci operation: the report as data; blocking counts the
/// chain entries and the blocking findings, warnings the governance rows, the
/// other findings and the unguarded names.
core::Envelope ci_envelope(const CiReport& report);

/// The report as GitHub Actions workflow commands, one line per entry (no line
/// ends): a warning per governance row, an error per chain entry, an error or
/// warning per finding (naming its first file by its repository path), a
/// notice per unguarded name.
/// Messages and property values are escaped as GitHub's own toolkit escapes
/// them, so that no text from the branch can end a line or start a command.
std::vector<std::string> github_annotations(const CiReport& report);

}  // namespace gw::engine
