// The interrupt policy: whether a change is worth interrupting a person about now.
// It weighs whether a change in the working tree is hard enough to undo to
// interrupt a person, and whether the memory of earlier interruptions lets it
// speak now. It reads the database and writes nothing; recording an
// interruption is the decide operation's job (decide.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/project_json.h"
#include "gw/history/change_cost.h"
#include "gw/look/item_changes.h"

namespace gw::engine {

/// A rule that fires on changed paths, matched word by word on the folded path.
struct PathFeature {
  std::string_view name;
  /// A word equal to one of these matches.
  std::span<const std::string_view> words;
  /// A folded path ending in one of these matches (a plain ending).
  std::span<const std::string_view> suffixes;
  /// A word equal to one of these matches only when a word of the same path
  /// equals one of `context_words`.
  std::span<const std::string_view> paired_words;
  std::span<const std::string_view> context_words;
  double weight = 0;
};

/// The six path features in their fixed order: migration, schema, auth,
/// billing, serialization, config.
std::span<const PathFeature> path_features();

/// The folded path (fold_path) cut into words at '/', '.', '_' and '-' holds a
/// word of the feature, ends with one of its endings, or holds a paired word
/// together with a context word.
bool match_path_feature(const PathFeature& feature, std::string_view path);

/// One feature that fired for this change.
struct FiredFeature {
  std::string feature;
  double weight = 0;
  /// Changed paths, manifest paths, or "path::name" item texts.
  std::vector<std::string> paths;
  /// Matching paths, added identities or matching items; for public-api it
  /// can exceed the length of `paths`.
  uint64_t count = 0;
  /// The added dependency identities (dependency only).
  std::vector<std::string> added;
  friend bool operator==(const FiredFeature&, const FiredFeature&) = default;
};

enum class InterruptAction { Interrupt, Notify, Silent };

/// How the wide-export feature ranked files: by the change cost observed in
/// the history, by reach through imports, or not at all (it did not fire).
enum class InterruptBasis { Observed, Reach, None };

/// The rule that decided, with its payload; only the kind's own field is set.
struct InterruptReason {
  enum class Kind { Reversible, NoGround, NoMemory, Demoted, AlreadySaid, Budget, TooSoon, Irreversible };
  Kind kind = Kind::NoGround;
  double reversibility = 0;  // Reversible, Irreversible
  std::string cause;         // Demoted, AlreadySaid
  uint64_t limit = 0;        // Budget
  int64_t minutes = 0;       // TooSoon
  friend bool operator==(const InterruptReason&, const InterruptReason&) = default;
};

struct InterruptVerdict {
  /// 1 − min(sum of the fired weights, 1).
  double reversibility = 1.0;
  /// Highest weight first; equal weights in the order they were found.
  std::vector<FiredFeature> fired;
  /// The first fired feature's name.
  std::optional<std::string> cause;
  InterruptAction action = InterruptAction::Silent;
  InterruptReason because;
  /// "task:{id}" while a work ticket is open, else "idle:{four-hour block}".
  std::string session;
  InterruptBasis basis = InterruptBasis::None;
  /// Changed manifests read as broken for being past a size or nesting
  /// bound, for the person at the terminal; not part of the answer.
  std::vector<core::PassedOverFile> passed_over;
  /// Changed source files the comparison passed over, unread, for their size
  /// (look::BehaviorAnalysis::too_large); for the person, as above.
  std::vector<std::string> too_large;
};

/// Interruptions allowed per session.
inline constexpr uint64_t kSessionBudget = 2;

/// Weighs the change (`changed`: repository paths of the working-tree change
/// set; `items`: the behaviour analysis's changes; `cost`: the change costs of
/// HEAD; `base_rev`: the change set's base revision) and asks the project's
/// database at `root` whether to speak at `now` (Unix seconds). Never fails:
/// a database that cannot be opened answers no-memory for an irreversible
/// change, and every other read error counts as an absence.
InterruptVerdict decide_interrupt(const std::filesystem::path& root, std::span<const std::string> changed,
                                  std::span<const look::ItemChange> items, const history::ChangeCosts& cost,
                                  const std::string& base_rev, int64_t now);

std::string_view interrupt_action_text(InterruptAction action);
std::string_view interrupt_basis_text(InterruptBasis basis);
std::string_view interrupt_reason_text(InterruptReason::Kind kind);

}  // namespace gw::engine
