// Decisions whose ground has moved: earlier decisions that a later one elsewhere may undercut.
// A decision of one region is about symbols of its files; when such a file
// reaches, through imports, a file of another region about whose symbols that
// region decided later, the later decision may have pulled the ground from
// under the earlier one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gw/engine/memory/decided.h"
#include "gw/look/analysis.h"
#include "gw/spec/model.h"

namespace gw::engine {

/// A later decision elsewhere, and the two files through which the shaken
/// decision's file reaches what it is about.
struct ShakenBy {
  Decision decision;
  std::string region;
  std::string from;  // the shaken decision's region's file
  std::string to;    // the later decision's region's file
  bool operator==(const ShakenBy&) const = default;
};

struct ShakenDecision {
  Decision decision;
  std::string region;
  std::vector<ShakenBy> by;  // later `at` first; never empty
  bool operator==(const ShakenDecision&) const = default;
};

/// Every live decision of a plan region that a later live decision of another
/// region has shaken, later `at` first (`at` compared as bytes; ties keep plan
/// order, then highest id first). A name maps to the first file of the
/// region, in file id order, whose parsed public surface has it. Reach runs
/// over the import graph without type-only imports. Never fails: no plan, an
/// unreadable file or record simply contributes nothing.
std::vector<ShakenDecision> shaken_decisions(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                                             const spec::Spec& spec);

/// The JSON of one: {by: [{decision, from, region, to}], decision, region}.
nlohmann::json encode_shaken(const ShakenDecision& shaken);

}  // namespace gw::engine
