/*
 * Copies a finished BehaviorAnalysis into one JSON object, turning enum values into their text
 * forms and building the change and evidence arrays apart before moving them into the report.
 */
#include "gw/look/behavior_report.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace gw::look {

nlohmann::json behavior_report(const BehaviorAnalysis& analysis) {
  nlohmann::json report = nlohmann::json::object();
  report["base"] = analysis.base;
  report["working"] = analysis.working;
  report["files"] = analysis.files;
  nlohmann::json changes = nlohmann::json::array();
  for (const ItemChange& c : analysis.changes) {
    nlohmann::json item = {
        {"change", change_kind_text(c.change)},
        {"exported", c.exported},
        {"guarded", c.guarded},
        {"impact", c.impact},
        {"name", c.name},
        {"path", c.path},
        {"sym", item_kind_text(c.sym)},
        {"theta", nullptr},
    };
    // The item starts with a null theta, so an absent, NaN or infinite value leaves the key in
    // place. The presence test must come first, because the second test dereferences the optional.
    if (c.theta && std::isfinite(*c.theta)) item["theta"] = *c.theta;
    changes.push_back(std::move(item));
  }
  report["changes"] = std::move(changes);
  report["has_tests"] = analysis.has_tests;
  report["available"] = analysis.available;
  nlohmann::json evidence = nlohmann::json::array();
  for (const FileEvidence& e : analysis.evidence) {
    evidence.push_back({
        {"grade", evidence_grade_text(e.grade)},
        {"guards", e.guards},
        {"moved", e.moved},
        {"path", e.path},
    });
  }
  report["evidence"] = std::move(evidence);
  report["torn_files"] = analysis.torn_files;
  return report;
}

}  // namespace gw::look
