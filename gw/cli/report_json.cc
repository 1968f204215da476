/*
 * Builds the values behind `--json`: rows or summaries gathered beforehand go in, and a JSON value
 * comes out. Only the snapshot list is rendered to text here, through core::json_pretty; the other
 * functions return a json value for the caller to place in a larger document. The stopped and gate
 * functions leave the shape of their objects to the engine's encoders.
 */
#include "gw/cli/report_json.h"

#include <cmath>

#include "gw/core/json.h"
#include "gw/engine/check/stopped_answer.h"
#include "gw/engine/view/view_json.h"

namespace gw::cli {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

template <typename T>
ordered_json or_null(const std::optional<T>& v) {
  // Both arms are spelled ordered_json because a T and a nullptr share no type. An optional
  // holding 0 gives 0; an empty one gives null.
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

std::string snapshot_json(const std::vector<store::Snapshot>& rows) {
  ordered_json out = ordered_json::array();
  for (const store::Snapshot& s : rows) {
    // ordered_json keeps keys in the order they are assigned, so moving a line below changes the
    // printed document.
    ordered_json row = ordered_json::object();
    row["id"] = s.id;
    row["ts"] = s.ts;
    row["commit_sha"] = or_null(s.commit_sha);
    row["files"] = s.files;
    row["edges"] = s.edges;
    row["coverage"] = s.coverage;  // the writer prints a non-finite number as null
    row["propagation"] = s.propagation;
    row["largest_scc"] = s.largest_scc;
    row["cyclic_ratio"] = s.cyclic_ratio;
    row["blocking"] = s.blocking;
    row["warnings"] = s.warnings;
    row["accepted"] = s.accepted;
    row["spec_coverage"] = or_null(s.spec_coverage);
    row["justified"] = or_null(s.justified);
    row["orphans"] = or_null(s.orphans);
    row["expired"] = or_null(s.expired);
    out.push_back(std::move(row));
  }
  return core::json_pretty(out);
}

// Plain json sorts its keys, so the order of the assignments has no effect here, unlike in
// snapshot_json.
json history_widths_json(const std::vector<history::PathSummary>& rows) {
  json out = json::array();
  for (const history::PathSummary& r : rows) {
    json row = json::object();
    row["cochange_width"] = r.cochange_width;
    row["commits"] = r.commits;
    row["follow_up_rate"] = r.follow_up_rate;
    row["last_touched"] = r.last_touched;
    row["median_width"] = r.median_width;
    row["path"] = r.path;
    row["revert_rate"] = r.revert_rate;
    out.push_back(std::move(row));
  }
  return out;
}

json stopped_tally_json(const engine::StoppedSummary& s) { return engine::encode_stopped_tally(s); }

json gate_tally_json(const engine::GateTally& tally) { return engine::encode_gate_tally(tally); }

json gate_stops_json(const std::vector<engine::Note>& notes) {
  json out = json::array();
  for (const engine::Note& n : notes) out.push_back(engine::encode_note(n));
  return out;
}

json stopped_records_json(const std::vector<const engine::StoppedEntry*>& shown) {
  std::vector<engine::StoppedEntry> entries;
  entries.reserve(shown.size());
  // Copies each entry in the order shown; the pointers must not be null.
  for (const engine::StoppedEntry* e : shown) entries.push_back(*e);
  return engine::encode_stopped_records(entries);
}

}  // namespace gw::cli
