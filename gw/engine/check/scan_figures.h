// The figures of one analysed repository and of its check, and the answers built on them.
// When a check ran, they carry its counts and findings: the data of the scan
// answer and the core of the check answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/core/envelope.h"
#include "gw/engine/check/plain_status.h"
#include "gw/look/analysis.h"

namespace gw::engine {

/// What a check adds to the figures. Info findings count in neither number.
struct CheckFigures {
  double spec_coverage = 0;
  uint64_t blocking = 0;
  uint64_t warnings = 0;
  uint64_t accepted = 0;                  // set aside by the baseline
  std::vector<nlohmann::json> violations;  // violation_entry values, in the check's order
};

struct ScanReport {
  uint64_t files = 0;             // interned files
  uint64_t edges = 0;             // distinct edges of the full import graph, every kind
  uint64_t structural_edges = 0;  // without type-only imports
  double coverage = 1;
  bool coverage_trustworthy = true;
  look::GraphMetrics metrics;
  uint64_t elapsed_ms = 0;
  uint64_t extract_ms = 0;
  uint64_t graph_ms = 0;
  uint64_t graph_bytes = 0;
  bool spec_present = false;  // a check was given
  std::optional<double> spec_coverage;
  uint64_t blocking = 0;
  uint64_t warnings = 0;
  uint64_t accepted = 0;
  std::vector<nlohmann::json> violations;
};

/// The report of an analysis, with the check's figures when one ran.
ScanReport scan_report(const look::RepoAnalysis& analysis, std::optional<CheckFigures> check);

/// What the plain-language status reads of an analysis.
ReadFigures read_figures(const look::RepoAnalysis& analysis);

/// One finding as the answer lists it: its kind in JSON form (an object with
/// "type" and the kind's fields), its texts for people and for an agent, and
/// "Blocking", "Warning" or "Info".
nlohmann::json violation_entry(nlohmann::json detail, std::string_view human, std::string_view instruction,
                               std::string_view severity);

/// The report as one JSON object; floats that are not finite are null.
nlohmann::json pulse_metrics_json(const ScanReport& report);

/// Sets `violations` of the object to the entries, as an array.
void put_violations_field(nlohmann::json& object, std::vector<nlohmann::json> entries);

/// The check answer: the figures plus the status (signal, now, cause, next),
/// whether a spec of record was found, and the check's behaviour report
/// (null without a check). Keys are added only to an object.
void add_check_status(nlohmann::json& figures, const PlainStatus& status, bool spec_present,
                      nlohmann::json changes);

/// The answer of the check operation: the figures with the status added,
/// counting the report's Blocking and Warning findings.
core::Envelope check_answer(const ScanReport& report, const PlainStatus& status, bool spec_present,
                            nlohmann::json changes);

}  // namespace gw::engine
