// The scan figures and the check answer in JSON, non-finite numbers written as null.
#include "gw/engine/check/scan_figures.h"

#include <cmath>
#include <utility>

namespace gw::engine {

namespace {

// JSON has no NaN or infinity.
nlohmann::json number(double value) {
  // The value is already null inside the object, so code that reads the json before it is written
  // out sees null too.
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace

// Copies the figures out of the analysis and, when there is a check, takes over its counts and
// entries. Having check by value lets the entries be moved instead of copied.
ScanReport scan_report(const look::RepoAnalysis& analysis, std::optional<CheckFigures> check) {
  ScanReport r;
  r.files = analysis.extraction.files.length();
  // Two edge counts are kept apart: this one comes from the extracted graph, structural_edges from
  // the metrics.
  r.edges = analysis.extraction.graph.edge_count();
  r.structural_edges = analysis.metrics.edge_count;
  r.coverage = analysis.coverage();
  r.coverage_trustworthy = analysis.coverage_trusted();
  r.metrics = analysis.metrics;
  r.elapsed_ms = analysis.elapsed_ms;
  r.extract_ms = analysis.extract_ms;
  r.graph_ms = analysis.graph_ms;
  r.graph_bytes = analysis.graph_bytes;
  // Without a check the fields set below keep the defaults of ScanReport.
  if (check) {
    r.spec_present = true;
    r.spec_coverage = check->spec_coverage;
    r.blocking = check->blocking;
    r.warnings = check->warnings;
    r.accepted = check->accepted;
    r.violations = std::move(check->violations);
  }
  return r;
}

ReadFigures read_figures(const look::RepoAnalysis& analysis) {
  // Filled by position: files, edges, resolved, unresolved. Swapping the last two would still
  // compile but would invert the coverage that plain_status works out.
  return {analysis.extraction.files.length(), analysis.extraction.graph.edge_count(),
          analysis.extraction.resolved, analysis.extraction.unresolved};
}

nlohmann::json violation_entry(nlohmann::json detail, std::string_view human, std::string_view instruction,
                               std::string_view severity) {
  nlohmann::json entry = nlohmann::json::object();
  entry["detail"] = std::move(detail);
  entry["human"] = human;
  entry["instruction"] = instruction;
  entry["severity"] = severity;
  return entry;
}

nlohmann::json pulse_metrics_json(const ScanReport& r) {
  nlohmann::json metrics = nlohmann::json::object();
  metrics["cyclic_ratio"] = number(r.metrics.cyclic_ratio);
  metrics["edge_count"] = r.metrics.edge_count;
  metrics["file_count"] = r.metrics.file_count;
  metrics["largest_scc"] = r.metrics.largest_scc;
  metrics["max_k_core"] = r.metrics.max_k_core;
  metrics["max_k_core_size"] = r.metrics.max_k_core_size;
  metrics["molloy_reed"] = number(r.metrics.molloy_reed);
  metrics["propagation_cost"] = number(r.metrics.propagation_cost);

  nlohmann::json out = nlohmann::json::object();
  out["accepted"] = r.accepted;
  out["blocking"] = r.blocking;
  out["coverage"] = number(r.coverage);
  out["coverage_trustworthy"] = r.coverage_trustworthy;
  out["edges"] = r.edges;
  out["elapsed_ms"] = r.elapsed_ms;
  out["extract_ms"] = r.extract_ms;
  out["files"] = r.files;
  out["graph_bytes"] = r.graph_bytes;
  out["graph_ms"] = r.graph_ms;
  out["metrics"] = std::move(metrics);
  // null has two sources here: no spec coverage was given, or its value is not finite.
  out["spec_coverage"] = r.spec_coverage ? number(*r.spec_coverage) : nullptr;
  out["spec_present"] = r.spec_present;
  out["structural_edges"] = r.structural_edges;
  // r is const, so the by-value parameter gets a copy of the entries and the report keeps its own.
  put_violations_field(out, r.violations);
  out["warnings"] = r.warnings;
  return out;
}

void put_violations_field(nlohmann::json& object, std::vector<nlohmann::json> entries) {
  // Starting from array() makes an empty list come out as [], where a default json value would be
  // null.
  nlohmann::json list = nlohmann::json::array();
  for (nlohmann::json& e : entries) list.push_back(std::move(e));
  object["violations"] = std::move(list);
}

void add_check_status(nlohmann::json& figures, const PlainStatus& status, bool spec_present,
                      nlohmann::json changes) {
  // A string key on an array or a plain value would throw in nlohmann::json, so anything but an
  // object is left as it was.
  if (!figures.is_object()) return;
  figures["signal"] = signal_name(status.signal);
  figures["now"] = status.now;
  figures["cause"] = status.cause;
  figures["next"] = status.next;
  // Replaces a value that pulse_metrics_json may have written from the report, so the argument
  // decides.
  figures["spec_present"] = spec_present;
  figures["changes"] = std::move(changes);
}

// Builds the figures first and puts the status on top; the order matters because both write
// spec_present and the later value stays.
core::Envelope check_answer(const ScanReport& report, const PlainStatus& status, bool spec_present,
                            nlohmann::json changes) {
  nlohmann::json data = pulse_metrics_json(report);
  add_check_status(data, status, spec_present, std::move(changes));
  return core::Envelope::success("check", std::move(data), report.blocking, report.warnings);
}

}  // namespace gw::engine
