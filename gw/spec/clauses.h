// The promises of a spec as clauses: each with an id built from the spec's own
// names, the same in every language, and a sentence in the current language.
// The history of the spec is told in clauses, and a revision that would drop
// one must say so by id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gw/spec/model.h"

namespace gw::spec {

/// One promise of the spec: "layer:{name}", "rule:forbid:{from}>{to}",
/// "policy:min_coverage", ... and its sentence.
struct Clause {
  std::string id;
  std::string text;
  bool operator==(const Clause&) const = default;
};

/// The spec's clauses: layers, modules and rules in spec order, the intent when
/// it is not empty, then the two policy clauses, which every spec has.
std::vector<Clause> clause_list(const Spec& spec);

/// For each clause of clause_list, in its order, the folders of the paths it
/// is about (glob_folder): a layer's or module's globs; a rule's scope (forbid:
/// its `from`, max-fan-in: its target, require: its path). Dependencies, the
/// intent and the policy are about no path. The texts point into `spec`.
std::vector<std::vector<std::string_view>> clause_folders(const Spec& spec);

/// True when one of the folders holds `path` (path_in_folder).
bool clause_covers(const std::vector<std::string_view>& folders, std::string_view path);

/// What a newer spec did to an older one's clauses, matched by id (a repeated
/// id counts by its first occurrence only).
struct ClauseChanges {
  std::vector<Clause> added;    // newer order
  std::vector<Clause> removed;  // older order
  struct Changed {
    Clause before;
    Clause after;
    bool operator==(const Changed&) const = default;
  };
  std::vector<Changed> changed;  // older order
  bool empty() const { return added.empty() && removed.empty() && changed.empty(); }
  bool operator==(const ClauseChanges&) const = default;
};

/// Compares the clause lists of two specs.
ClauseChanges spec_clauses(const Spec& older, const Spec& newer);
/// The same over clause lists already built.
ClauseChanges spec_clauses(const std::vector<Clause>& older, const std::vector<Clause>& newer);

// The reasons a revision may not be stacked, in the order they are checked.

struct NoWhy {
  bool operator==(const NoWhy&) const = default;
};
struct NoEvidence {
  bool operator==(const NoEvidence&) const = default;
};
struct Stale {
  std::string based_on;  // the revision's
  std::string expected;  // the digest it must build on
  bool operator==(const Stale&) const = default;
};
struct BadVersion {
  uint32_t expected = 0;
  uint32_t got = 0;
  bool operator==(const BadVersion&) const = default;
};
struct SilentRemoval {
  std::vector<Clause> clauses;  // dropped without being named in `removes`
  bool operator==(const SilentRemoval&) const = default;
};
struct NotRemoved {
  std::vector<std::string> ids;  // named in `removes` but not dropped
  bool operator==(const NotRemoved&) const = default;
};
struct IntentChanged {
  std::string before;
  std::string after;
  bool operator==(const IntentChanged&) const = default;
};

using RevisionProblem =
    std::variant<NoWhy, NoEvidence, Stale, BadVersion, SilentRemoval, NotRemoved, IntentChanged>;

/// Every reason to refuse `revision` on top of `previous` (the latest approved
/// spec), whose digest it must name as `based_on` and whose version plus one
/// it must carry as `expected_version`. Empty: it may be stacked. Order: NoWhy;
/// for an AI's revision NoEvidence and IntentChanged; Stale; BadVersion;
/// SilentRemoval; NotRemoved. A reworded clause (same id) needs no `removes`.
std::vector<RevisionProblem> clause_diff(const Spec& previous, std::string_view expected_digest,
                                         const Versioned& revision, uint32_t expected_version);

/// The sentence that tells a person the problem, in the current language. A
/// silent removal lists each dropped clause on its own line, indented by four
/// blanks.
std::string revision_problem_text(const RevisionProblem& problem);

}  // namespace gw::spec
