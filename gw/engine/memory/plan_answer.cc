// The JSON of the work plan, its waves and its dependencies for the plan operation's answer.
#include "gw/engine/memory/plan_answer.h"

namespace gw::engine {

using nlohmann::json;

// Starting from json::array() makes an empty plan give [], where a default-made json would be
// null.
json encode_waves(const std::vector<std::vector<std::string>>& waves) {
  json out = json::array();
  for (const std::vector<std::string>& wave : waves) out.push_back(wave);
  return out;
}

json encode_depends(const std::vector<std::pair<std::string, std::vector<std::string>>>& depends) {
  json out = json::array();
  // Each pair becomes a two-element array such as ["ui", ["svc"]], so a region name stays a value
  // and never turns into a key.
  for (const auto& [name, on] : depends) out.push_back(json::array({name, on}));
  return out;
}

json encode_plan(const Plan& plan) {
  json regions = json::array();
  for (const PlanRegion& r : plan.regions) {
    json one = json::object();
    // nlohmann::json sorts object keys itself, so the order of these assignments does not reach
    // the output; the order of the regions array does.
    one["files"] = r.files;
    one["label"] = r.label;
    one["name"] = r.name;
    one["prefixes"] = r.prefixes;
    one["source"] = r.source;
    regions.push_back(std::move(one));
  }
  json out = json::object();
  out["available"] = plan.available;
  out["depends"] = encode_depends(plan.depends);
  out["max_parallel"] = plan.max_parallel;
  out["regions"] = std::move(regions);
  out["unassigned"] = plan.unassigned;
  out["waves"] = encode_waves(plan.waves);
  if (plan.why) out["why"] = *plan.why;
  return out;
}

}  // namespace gw::engine
