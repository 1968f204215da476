// One finding: a place where the code leaves the spec of record, or a fact
// about the spec itself that a person must act on. Every consumer (texts,
// findings memory, tickets, the screen, the CI report) reads this one record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gw::spec {

/// Blocking fails a check; Warning is reported; Info the checker never makes.
/// The order is also the order findings are sorted in.
enum class Severity : uint8_t { Blocking, Warning, Info };

/// The names, in Severity order.
inline constexpr std::array<std::string_view, 3> kSeverityTexts = {"Blocking", "Warning", "Info"};

/// "Blocking", "Warning" or "Info".
std::string_view severity_text(Severity severity);
/// The severity whose name is exactly `text`, or none.
std::optional<Severity> severity_from_text(std::string_view text);

// Paths are repository-relative with '/' separators.

struct LayerBreach {
  std::string from, to, from_layer, to_layer;
  bool operator==(const LayerBreach&) const = default;
};
struct Forbidden {
  std::string from, to;
  std::string reason;  // the forbid rule's, may be empty
  bool operator==(const Forbidden&) const = default;
};
struct ModuleBoundary {
  std::string from, to;
  std::string module;                // module or slice name
  std::vector<std::string> public_;  // what may be imported instead
  bool operator==(const ModuleBoundary&) const = default;
};
struct Cycle {
  std::string scope;                 // the acyclic rule's glob
  std::vector<std::string> members;  // in scope, byte order, at least two
  bool operator==(const Cycle&) const = default;
};
struct FanInExceeded {
  std::string target;
  uint32_t actual = 0, limit = 0;
  std::string reason;
  bool operator==(const FanInExceeded&) const = default;
};
struct FileCountExceeded {
  std::string scope;
  uint32_t actual = 0, limit = 0;
  std::string reason;
  bool operator==(const FileCountExceeded&) const = default;
};
struct MissingRequired {
  std::string path;  // the require rule's glob
  std::string reason;
  bool operator==(const MissingRequired&) const = default;
};
struct Unspecified {
  std::vector<std::string> files;
  bool operator==(const Unspecified&) const = default;
};
struct DecisionsDisagree {
  std::string proposition;
  std::vector<std::string> claims;  // "{id} = {value}"
  bool operator==(const DecisionsDisagree&) const = default;
};
struct SupportWithdrawn {
  std::vector<std::string> files;
  std::vector<std::string> decisions;  // ids of the retired decisions covering them
  bool operator==(const SupportWithdrawn&) const = default;
};
struct LowCoverage {
  double ratio = 0;  // resolved / (resolved + unresolved)
  double min = 0;    // the policy's min_coverage
  bool operator==(const LowCoverage&) const = default;
};
struct SpecChanged {
  std::string approved_at;
  /// The chain's head when it holds the changed spec but was stacked after
  /// the approval on record: a stack cut short before approving it, which
  /// has texts of its own. None for every other change.
  std::optional<uint32_t> unapproved_revision;
  bool operator==(const SpecChanged&) const = default;
};
struct NewDependency {
  std::string name, manifest, kind;
  bool operator==(const NewDependency&) const = default;
};
struct Unreachable {
  std::string path;
  bool operator==(const Unreachable&) const = default;
};
struct SilentChange {
  std::string path;
  std::vector<std::string> symbols;
  std::string base;
  uint32_t impact = 0;
  bool operator==(const SilentChange&) const = default;
};
struct CrossSlice {
  std::string from, to;
  std::string from_slice, to_slice;  // "{prefix}/{slice name}"
  bool operator==(const CrossSlice&) const = default;
};
struct Misplaced {
  std::string path;
  std::string slice;  // "{prefix}/{slice name}"
  std::vector<std::string> allowed;
  bool operator==(const Misplaced&) const = default;
};

/// The seventeen kinds; the variant index is the kind's number.
using ViolationKind = std::variant<LayerBreach, Forbidden, ModuleBoundary, Cycle, FanInExceeded, FileCountExceeded,
                                   MissingRequired, Unspecified, DecisionsDisagree, SupportWithdrawn, LowCoverage,
                                   SpecChanged, NewDependency, Unreachable, SilentChange, CrossSlice, Misplaced>;
inline constexpr size_t kViolationKindCount = 17;

/// The tags, by kind number: the "type" in JSON and the middle of the message keys.
inline constexpr std::array<std::string_view, kViolationKindCount> kViolationTags = {
    "layer-breach",       "forbidden",           "module-boundary",  "cycle",
    "fan-in-exceeded",    "file-count-exceeded", "missing-required", "unspecified",
    "decisions-disagree", "support-withdrawn",   "low-coverage",     "spec-changed",
    "new-dependency",     "unreachable",         "silent-change",    "cross-slice",
    "misplaced",
};

struct Violation {
  Severity severity = Severity::Blocking;
  ViolationKind kind;
  bool operator==(const Violation&) const = default;
};

inline std::string_view violation_tag(const Violation& v) { return kViolationTags[v.kind.index()]; }

/// The baseline keys of a finding: one per file for the two file-list kinds
/// (none for an empty list), one for every other kind. Fields outside the
/// key (names, reasons, counts other than the cycle's) never change it.
std::vector<std::string> violation_fingerprint(const Violation& violation);

/// The cycle key: member count, FNV-1a hash of the members joined by LF as
/// 16 hex digits, first member.
std::string cycle_fingerprint(std::span<const std::string> members);

/// Every fingerprint of every finding, finding by finding, computed as the
/// previous ones are used up; duplicates are passed on.
class Fingerprints {
 public:
  explicit Fingerprints(std::span<const Violation> violations) : violations_(violations) {}

  class iterator {
   public:
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::span<const Violation> rest) : rest_(rest) { fill(); }
    const std::string& operator*() const { return current_[at_]; }
    iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return rest_.empty() && at_ >= current_.size(); }

   private:
    void fill();
    std::span<const Violation> rest_;
    std::vector<std::string> current_;
    size_t at_ = 0;
  };

  iterator begin() const { return iterator(violations_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::span<const Violation> violations_;
};

inline Fingerprints fingerprints_of(std::span<const Violation> violations) { return Fingerprints(violations); }

/// The paths a finding concerns, borrowed from it (a missing-required glob
/// included); empty for file-count, disagreement, coverage, spec-change and
/// dependency findings.
std::vector<std::string_view> violation_paths(const Violation& violation);

}  // namespace gw::spec
