// Files no module claims, weighed against the decision documents: a live
// decision justifies a file, one that is no longer live leaves it without
// support, and a file nothing covers is unspecified. Then the live decisions
// that answer one proposition differently.
#include <algorithm>

#include "gw/spec/check_state.h"

namespace gw::spec::detail {

// Returns how many files a module claims. With no modules in the spec all paths count as claimed,
// and neither findings nor orphans are added.
uint64_t weigh_unclaimed(CheckState& s, CheckResult& result) {
  if (s.spec.modules.empty()) return s.paths.size();
  uint64_t claimed = 0;
  DecisionCovers covers(s.in.decisions);
  std::vector<std::string> candidates;
  for (uint32_t f = 0; f < s.file_count(); ++f) {
    if (s.module[f] != kNone) {
      ++claimed;
      continue;
    }
    auto live = covers.live(s.paths[f]);
    // A live decision outranks a retired one: a file covered by both is justified here and never
    // reaches the retired test below.
    if (live.empty()) {
      candidates.emplace_back(s.paths[f]);
      continue;
    }
    std::vector<std::string> ids;
    ids.reserve(live.size());
    for (const DecisionDoc* d : live) ids.push_back(d->id);
    result.justified.emplace_back(std::string(s.paths[f]), std::move(ids));
  }
  std::stable_sort(result.justified.begin(), result.justified.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::stable_sort(candidates.begin(), candidates.end());

  std::vector<std::string> unspecified, withdrawn, retired_ids;
  for (std::string& path : candidates) {
    auto retired = covers.retired(path);
    if (retired.empty()) {
      unspecified.push_back(std::move(path));
      continue;
    }
    withdrawn.push_back(std::move(path));
    for (const DecisionDoc* d : retired) {
      // One retired decision may cover several files, so its id is kept once.
      if (std::find(retired_ids.begin(), retired_ids.end(), d->id) == retired_ids.end()) retired_ids.push_back(d->id);
    }
  }
  std::stable_sort(retired_ids.begin(), retired_ids.end());

  // The policy governs only the findings; the orphans below are filled either way.
  if (s.spec.policy.forbid_unspecified_files) {
    if (!withdrawn.empty()) {
      // The file list is copied, not moved, because it still has to go into the orphans.
      s.findings.push_back({s.template_severity, SupportWithdrawn{withdrawn, std::move(retired_ids)}});
    }
    if (!unspecified.empty()) s.findings.push_back({s.template_severity, Unspecified{unspecified}});
  }
  result.orphans = std::move(unspecified);
  std::move(withdrawn.begin(), withdrawn.end(), std::back_inserter(result.orphans));
  // Joining two sorted lists does not give a sorted one: a, d followed by b must become a, b, d.
  std::stable_sort(result.orphans.begin(), result.orphans.end());
  return claimed;
}

// These findings are always Blocking, unlike those above, which take the template severity. Each
// claim becomes one text, such as "D1 = yes".
void find_disagreements(CheckState& s) {
  for (Disagreement& d : disagreeing_claims(s.in.decisions)) {
    DecisionsDisagree finding{std::move(d.proposition), {}};
    finding.claims.reserve(d.claims.size());
    for (const auto& [id, value] : d.claims) finding.claims.push_back(id + " = " + value);
    s.findings.push_back({Severity::Blocking, std::move(finding)});
  }
}

}  // namespace gw::spec::detail
