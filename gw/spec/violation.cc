/*
 * Derives from a finding the texts that identify it and the paths it concerns, and maps severities
 * to their names and back. Both derivations visit the kind variant, but they treat a new kind
 * differently: violation_fingerprint has no catch-all and will not compile until the kind gets a
 * key, while violation_paths silently gives it no paths. The Fingerprints iterator runs
 * violation_fingerprint on one finding at a time and holds only that finding's keys.
 */
#include "gw/spec/violation.h"

#include <fmt/format.h>

#include "gw/core/overload.h"

namespace gw::spec {

namespace {

// Shared by Unspecified and SupportWithdrawn, so a file that passes from one kind to the other
// keeps its key: src/a.cc gives "unspecified src/a.cc" in both cases.
std::vector<std::string> one_per_file(std::span<const std::string> files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const std::string& f : files) out.push_back(fmt::format("unspecified {}", f));
  return out;
}

}  // namespace

std::string_view severity_text(Severity severity) {
  auto i = static_cast<size_t>(severity);
  // A value outside the enum, say 7, reads as the last name, "Info", instead of indexing past the
  // array.
  return i < kSeverityTexts.size() ? kSeverityTexts[i] : kSeverityTexts.back();
}

std::optional<Severity> severity_from_text(std::string_view text) {
  for (size_t i = 0; i < kSeverityTexts.size(); ++i) {
    // The index becomes the enum value, so the names must stay in Severity order. The match is
    // case-sensitive: "blocking" gives none.
    if (kSeverityTexts[i] == text) return static_cast<Severity>(i);
  }
  return std::nullopt;
}

// The hash depends on the order of the members, so the same cycle gives the same key only if its
// members come in the same order.
std::string cycle_fingerprint(std::span<const std::string> members) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < members.size(); ++i) {
    // The separator keeps {"ab", "c"} and {"a", "bc"} apart, which would otherwise hash the same
    // bytes.
    if (i > 0) h = (h ^ '\n') * 0x100000001b3ULL;
    // Where char is signed, a byte above 0x7F would be sign-extended and flip the high bits too;
    // the cast gives one hash on every platform.
    for (char c : members[i]) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  return fmt::format("cycle {} files [{:016x}] {}", members.size(), h,
                     members.empty() ? std::string_view() : std::string_view(members[0]));
}

// Only the fields printed here identify a finding. A fan-in finding on a.h keeps the key "fan-in
// a.h" when its count goes from 12 to 15.
std::vector<std::string> violation_fingerprint(const Violation& violation) {
  using V = std::vector<std::string>;
  return std::visit(core::Overload{
                        [](const LayerBreach& k) { return V{fmt::format("layer {} -> {}", k.from, k.to)}; },
                        [](const Forbidden& k) { return V{fmt::format("forbid {} -> {}", k.from, k.to)}; },
                        [](const ModuleBoundary& k) { return V{fmt::format("boundary {} -> {}", k.from, k.to)}; },
                        [](const Cycle& k) { return V{cycle_fingerprint(k.members)}; },
                        [](const FanInExceeded& k) { return V{fmt::format("fan-in {}", k.target)}; },
                        [](const FileCountExceeded& k) { return V{fmt::format("file-count {}", k.scope)}; },
                        [](const MissingRequired& k) { return V{fmt::format("missing {}", k.path)}; },
                        [](const Unspecified& k) { return one_per_file(k.files); },
                        [](const DecisionsDisagree& k) {
                          // The claims stay out of the key, so two findings on one proposition
                          // share it whatever values they list.
                          return V{fmt::format("decisions-disagree {} never-accepted", k.proposition)};
                        },
                        [](const SupportWithdrawn& k) { return one_per_file(k.files); },
                        [](const LowCoverage&) { return V{"low-coverage"}; },
                        [](const SpecChanged&) { return V{"spec-changed never-accepted"}; },
                        [](const NewDependency& k) { return V{fmt::format("dependency {} ({})", k.name, k.manifest)}; },
                        [](const Unreachable& k) { return V{fmt::format("unreachable {}", k.path)}; },
                        [](const SilentChange&) { return V{"silent-change never-accepted"}; },
                        [](const CrossSlice& k) { return V{fmt::format("cross-slice {} -> {}", k.from, k.to)}; },
                        [](const Misplaced& k) { return V{fmt::format("misplaced {}", k.path)}; },
                    },
                    violation.kind);
}

void Fingerprints::iterator::fill() {
  // A loop, since a finding with an empty file list yields no keys and must be passed over.
  // Afterwards either current_[at_] is valid or both lists are used up, which is the test for the
  // end.
  while (at_ >= current_.size() && !rest_.empty()) {
    current_ = violation_fingerprint(rest_.front());
    rest_ = rest_.subspan(1);
    at_ = 0;
  }
}

// A refill replaces current_, so a reference taken from the iterator must not be used after this
// call.
Fingerprints::iterator& Fingerprints::iterator::operator++() {
  ++at_;
  fill();
  return *this;
}

// The views point into the finding's own strings, so the finding must outlive the result and stay
// unchanged meanwhile.
std::vector<std::string_view> violation_paths(const Violation& violation) {
  using P = std::vector<std::string_view>;
  auto all = [](std::span<const std::string> list) { return P(list.begin(), list.end()); };
  return std::visit(core::Overload{
                        [](const LayerBreach& k) {
                          return P{k.from, k.to};
                        },
                        [](const Forbidden& k) {
                          return P{k.from, k.to};
                        },
                        [](const ModuleBoundary& k) {
                          return P{k.from, k.to};
                        },
                        [](const CrossSlice& k) {
                          return P{k.from, k.to};
                        },
                        [&](const Cycle& k) { return all(k.members); },
                        [](const FanInExceeded& k) { return P{k.target}; },
                        [](const MissingRequired& k) { return P{k.path}; },
                        [](const Unreachable& k) { return P{k.path}; },
                        [](const SilentChange& k) { return P{k.path}; },
                        [](const Misplaced& k) { return P{k.path}; },
                        [&](const Unspecified& k) { return all(k.files); },
                        [&](const SupportWithdrawn& k) { return all(k.files); },
                        [](const auto&) { return P{}; },
                    },
                    violation.kind);
}

}  // namespace gw::spec
