// Picking out unguarded body changes and grouping them into one warning per file.
#include "gw/engine/check/silent_changes.h"

#include <string_view>
#include <unordered_map>

namespace gw::engine {

// Filters a behaviour analysis down to its unguarded body changes and folds them into one warning
// per file; the pointers handed between the two steps point into behavior.changes, so that list
// must stay alive and unaltered while they are used.
std::vector<const look::ItemChange*> silent_changes(const look::BehaviorAnalysis& behavior) {
  std::vector<const look::ItemChange*> out;
  if (!behavior.has_tests) return out;
  for (const look::ItemChange& c : behavior.changes) {
    if (c.change == look::ChangeKind::BodyChanged && !c.guarded && c.sym != look::ItemKind::Type) out.push_back(&c);
  }
  return out;
}

std::vector<spec::Violation> silent_change_warnings(const look::BehaviorAnalysis& behavior) {
  std::vector<spec::Violation> out;
  std::unordered_map<std::string_view, size_t> group_of;
  for (const look::ItemChange* c : silent_changes(behavior)) {
    // out.size() is the index a new file's warning is about to take; for a known path try_emplace
    // keeps the index stored earlier.
    auto [it, fresh] = group_of.try_emplace(c->path, out.size());
    if (fresh) out.push_back({spec::Severity::Warning, spec::SilentChange{c->path, {}, behavior.base, c->impact}});
    std::get<spec::SilentChange>(out[it->second].kind).symbols.push_back(c->name);
  }
  return out;
}

}  // namespace gw::engine
