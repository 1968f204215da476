// What the decision documents cover and whether the live ones agree.
#include <algorithm>
#include <map>

#include "gw/spec/decisions.h"
#include "gw/spec/globs.h"

namespace gw::spec {

// Defined in this source file, so members that build, move or destroy Compiled objects have to
// come after it.
struct DecisionCovers::Compiled {
  GlobSet covers;  // matches nothing when the globs do not compile
};

// Keeps compiled_[i] paired with decisions_[i]. A document whose globs do not compile still gets
// an empty set, because leaving it out would shift every later pair.
DecisionCovers::DecisionCovers(std::span<const DecisionDoc> decisions) : decisions_(decisions) {
  compiled_.reserve(decisions.size());
  for (const DecisionDoc& d : decisions) {
    auto set = compile_globs(d.covers);
    compiled_.push_back(Compiled{set ? std::move(*set) : GlobSet()});
  }
}

// Defaulted here and not earlier because handling compiled_ needs the complete Compiled type.
DecisionCovers::DecisionCovers(DecisionCovers&&) noexcept = default;
DecisionCovers::~DecisionCovers() = default;

// live is compared for equality, so false selects the retired documents and not all of them. The
// pointers refer to elements of decisions_ and follow their order.
std::vector<const DecisionDoc*> DecisionCovers::covering(std::string_view path, bool live) const {
  std::vector<const DecisionDoc*> out;
  for (size_t i = 0; i < decisions_.size(); ++i) {
    if (decisions_[i].live == live && compiled_[i].covers.matches(path)) out.push_back(&decisions_[i]);
  }
  return out;
}

std::vector<const DecisionDoc*> DecisionCovers::live(std::string_view path) const { return covering(path, true); }

std::vector<const DecisionDoc*> DecisionCovers::retired(std::string_view path) const { return covering(path, false); }

// Compiles the globs of each live document on every call; for many paths DecisionCovers does that
// work once.
std::vector<const DecisionDoc*> decisions_covering(std::span<const DecisionDoc> decisions, std::string_view path) {
  std::vector<const DecisionDoc*> out;
  for (const DecisionDoc& d : decisions) {
    if (!d.live) continue;
    auto set = compile_globs(d.covers);
    if (set && set->matches(path)) out.push_back(&d);
  }
  return out;
}

// Collects (id, value) pairs per proposition and reports the groups with more than one value. If A
// claims p is x and B claims p is y, both pairs come back under p; if both say x, nothing does. A
// single document that claims both values is reported too.
std::vector<Disagreement> disagreeing_claims(std::span<const DecisionDoc> decisions) {
  // std::string orders by unsigned bytes, which is the order findings take.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> groups;
  for (const DecisionDoc& d : decisions) {
    if (!d.live) continue;
    for (const Claim& c : d.asserts) groups[c.p].emplace_back(d.id, c.v);
  }
  std::vector<Disagreement> out;
  for (auto& [proposition, pairs] : groups) {
    // A group exists only once a pair has been added, so front is valid. The reference points into
    // pairs, so it must not be used after the sort below.
    const std::string& first = pairs.front().second;
    bool differ = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.second != first; });
    if (!differ) continue;
    // Orders by id and then by value, so the result does not depend on the order of the documents.
    std::stable_sort(pairs.begin(), pairs.end());
    out.push_back(Disagreement{proposition, std::move(pairs)});
  }
  return out;
}

}  // namespace gw::spec
