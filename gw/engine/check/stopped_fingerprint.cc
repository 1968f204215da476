// The key text of each kind of finding, its BLAKE3 fingerprint and its short kind word.
#include "gw/engine/check/stopped_fingerprint.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gw/core/digest.h"
#include "gw/core/overload.h"

namespace gw::engine {

namespace {

// Keeps the order it is given and adds nothing for an empty list, so a Cycle with scope "s" and no
// members gets the key "cycle|s|".
std::string joined(const std::vector<std::string>& list) { return fmt::format("{}", fmt::join(list, ",")); }

// The list is taken by value so that sorting works on a copy and the finding keeps its own order.
// Duplicates stay: b, a, a becomes "a,a,b".
std::string sorted_joined(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return joined(list);
}

}  // namespace

// Open records are matched by the hash of this text. Changing a word or the order of fields here
// makes record_findings miss the open record, open a new one and close the old.
std::string finding_key(const spec::ViolationKind& kind) {
  using namespace spec;
  // There is no catch-all lambda, so a kind added to the variant does not compile until it is
  // given a key here.
  return std::visit(
      core::Overload{
          [](const LayerBreach& k) { return fmt::format("layer-breach|{}|{}", k.from, k.to); },
          [](const Forbidden& k) { return fmt::format("forbidden|{}|{}", k.from, k.to); },
          [](const ModuleBoundary& k) { return fmt::format("module-boundary|{}|{}|{}", k.from, k.to, k.module); },
          [](const Cycle& k) { return fmt::format("cycle|{}|{}", k.scope, sorted_joined(k.members)); },
          [](const FanInExceeded& k) { return fmt::format("fan-in|{}", k.target); },
          [](const FileCountExceeded& k) { return fmt::format("file-count|{}", k.scope); },
          [](const MissingRequired& k) { return fmt::format("missing|{}", k.path); },
          [](const Unspecified& k) { return fmt::format("unspecified|{}", sorted_joined(k.files)); },
          [](const DecisionsDisagree& k) {
            return fmt::format("decisions-disagree|{}|{}", k.proposition, joined(k.claims));
          },
          [](const SupportWithdrawn& k) { return fmt::format("unspecified|{}", sorted_joined(k.files)); },
          [](const LowCoverage&) { return std::string("low-coverage"); },
          [](const SpecChanged& k) { return fmt::format("spec-changed|{}", k.approved_at); },
          [](const NewDependency& k) {
            // The package name goes last, as in
            // "new-dependency|package.json|dependencies|left-pad".
            return fmt::format("new-dependency|{}|{}|{}", k.manifest, k.kind, k.name);
          },
          [](const Unreachable& k) { return fmt::format("unreachable|{}", k.path); },
          [](const SilentChange& k) { return fmt::format("silent|{}|{}", k.path, sorted_joined(k.symbols)); },
          [](const CrossSlice& k) { return fmt::format("cross-slice|{}|{}", k.from, k.to); },
          [](const Misplaced& k) { return fmt::format("misplaced|{}|{}", k.path, k.slice); },
      },
      kind);
}

std::string finding_fingerprint(const spec::ViolationKind& kind) {
  // Nothing but the key goes into the hash, so kinds with equal keys get equal fingerprints; the
  // word from kind_word is what still tells them apart.
  return core::to_hex(core::blake3(finding_key(kind)));
}

std::string_view kind_word(const spec::ViolationKind& kind) {
  // The two limit kinds must be caught before the table lookup, because their tags are longer:
  // "fan-in-exceeded" is the tag where "fan-in" is wanted.
  if (std::holds_alternative<spec::FanInExceeded>(kind)) return "fan-in";
  if (std::holds_alternative<spec::FileCountExceeded>(kind)) return "file-count";
  // The variant's index picks the tag, so the table must list its tags in the order of the
  // variant's alternatives.
  return spec::kViolationTags[kind.index()];
}

}  // namespace gw::engine
