// Copies fixed on one side only: nearly equal functions whose inner decisions differ.
// A pair is two functions whose normalised bodies are nearly the same while
// their counts of inner decisions (branches and checks against missing values)
// differ. The pair is reported with the side that decides more and the side
// that decides less; which one is right is not judged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/look/analysis.h"

namespace gw::engine {

struct PairSide {
  std::string path;
  std::string name;
  uint32_t line = 0;
  /// Tokens in the normalised body.
  uint32_t size = 0;
  uint32_t branches = 0;
  uint32_t guards = 0;
  friend bool operator==(const PairSide&, const PairSide&) = default;
};

enum class InnerDecision : uint8_t { Guards = 0, Branches = 1 };

/// "guards", "branches".
std::string_view inner_decision_text(InnerDecision d);

struct DivergencePair {
  /// The side with more decisions (the first in size order when the sums tie).
  PairSide more;
  PairSide less;
  /// Guards first when both differ; never empty.
  std::vector<InnerDecision> differs;
  /// Jaccard similarity of the two shingle sets, 0.8 to 1.
  double same = 0;
  friend bool operator==(const DivergencePair&, const DivergencePair&) = default;
};

struct DivergenceReport {
  /// Most similar first, then by the lesser side's path and line.
  std::vector<DivergencePair> found;
  /// Functions that entered the comparison.
  uint64_t compared = 0;
  /// Files the analysis holds, taken or not.
  uint64_t parsed_files = 0;
};

/// Reads and parses every file of the analysis again and compares the shapes
/// of its functions. Both stages run on the data-parallel pool with results in
/// input order, so the report never depends on the number of threads. Files
/// that cannot be taken (tests, minified or generated-looking files, other
/// languages, unreadable or not UTF-8, no parse) are left out without a word.
DivergenceReport diverged(const look::RepoAnalysis& analysis);

/// The report as the data of the diverged operation's answer.
nlohmann::json encode_diverged_report(const DivergenceReport& report);

/// Puts the side object of `side` under `key` of `pair`.
void encode_diverged_item(nlohmann::json& pair, std::string_view key, const PairSide& side);

}  // namespace gw::engine
