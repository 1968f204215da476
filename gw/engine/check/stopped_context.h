// The context kept with a stopped finding, and the line comparison that later closes it.
// The context: the promise it breaks (`Against`), the lines being added when it
// was caught (`Attempt`) and how far it would reach if left (`Reach`). The line
// comparison later tells whether recorded lines are gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "gw/core/interner.h"
#include "gw/engine/check/stopped_json.h"
#include "gw/engine/memory/decided.h"
#include "gw/history/change_cost.h"
#include "gw/look/analysis.h"
#include "gw/spec/model.h"
#include "gw/spec/violation.h"

namespace gw::engine {

/// One region of the work plan: its name and the path prefixes it owns.
struct RegionPrefixes {
  std::string name;
  std::vector<std::string> prefixes;
  bool operator==(const RegionPrefixes&) const = default;
};

/// Where the decisions about a finding's files come from: the plan's regions
/// (in plan order) and each region's recorded decisions in load order. An
/// empty function gives no regions, or no decisions.
struct DecisionSource {
  std::function<std::vector<RegionPrefixes>(const look::RepoAnalysis&, const spec::Spec&)> regions;
  std::function<std::vector<Decision>(const std::filesystem::path& root, std::string_view region)> load;
};

/// The regions of the work plan (build_plan without an agent count), in plan
/// order.
std::vector<RegionPrefixes> plan_region_prefixes(const look::RepoAnalysis& analysis, const spec::Spec& spec);

/// The source a check records with: the regions of the work plan and each
/// region's records under `.gantrywell/decided` (load_decisions).
DecisionSource recorded_decisions();

/// The live decisions of `region` (superseded ones dropped), highest id first
/// with the loaded order kept among equal ids, that name one of `keys` in
/// their `about` list; none when `keys` is empty.
std::vector<Decision> decisions_about(const DecisionSource& source, const std::filesystem::path& root,
                                      std::string_view region, const std::vector<std::string>& keys);

/// True when `path` starts with `scope` stripped of its trailing "/**" and
/// then its trailing '*': byte-wise, with no separator check ("src/a/**"
/// matches "src/ab.ts").
bool scope_prefix_matches(std::string_view path, std::string_view scope);

using LineSet = std::unordered_set<std::string, core::StringHash, std::equal_to<>>;

/// Every line of `text` (split at LF, a CR before the LF dropped, a final LF
/// starting no line) trimmed of Unicode White_Space, the empty line included.
LineSet line_set(std::string_view text);
/// The trimmed lines of `text` that are not empty and not in `set`, in order,
/// repeats included.
std::vector<std::string> added_lines(std::string_view text, const LineSet& set);
/// False when the line contains a term, or the term's stem (its file name up
/// to the first '.'), anywhere.
bool mentions_none(const std::vector<std::string>& terms, std::string_view line);

/// The shortest decimal text that reads back as `value`, without exponent and
/// without a fraction when whole ("0.9", "1").
std::string plain_decimal(double value);

/// Forms the context of findings of one check. What every finding would
/// otherwise compute anew (the working-tree status, the repository, the
/// reversed import graph, the plan) is computed once, on first use.
class ContextMaker {
 public:
  ContextMaker(const std::filesystem::path& root, const look::RepoAnalysis& analysis, const spec::Spec& spec,
               const history::ChangeCosts& costs, DecisionSource decisions = {});
  ~ContextMaker();
  ContextMaker(const ContextMaker&) = delete;
  ContextMaker& operator=(const ContextMaker&) = delete;

  Against against(const spec::Violation& finding);
  /// None without a working-tree status or repository, for a kind without a
  /// file, or when the file cannot be read as UTF-8 inside the project.
  std::optional<Attempt> attempt(const spec::Violation& finding);
  Reach reach(const spec::Violation& finding);

 private:
  struct Lazy;
  std::filesystem::path root_;
  const look::RepoAnalysis& analysis_;
  const spec::Spec& spec_;
  const history::ChangeCosts& costs_;
  DecisionSource decisions_;
  std::unique_ptr<Lazy> lazy_;
};

}  // namespace gw::engine
