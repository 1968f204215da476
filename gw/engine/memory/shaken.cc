// Finding shaken decisions: symbols mapped to files, reach over imports, later decisions elsewhere.
#include "gw/engine/memory/shaken.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "gw/core/fs.h"
#include "gw/engine/memory/plan.h"
#include "gw/extract/extraction.h"
#include "gw/extract/surface.h"

namespace gw::engine {

namespace {

/// True when `a` is later than `b`, comparing the texts byte for byte; a
/// longer text with an equal start is later, equal texts are not.
bool later(std::string_view a, std::string_view b) { return a > b; }

/// The last part of a qualified surface name ("Cart::total", "Cart.total"):
/// the identifier that a file defining the name must hold in its text.
std::string_view last_part(std::string_view name) {
  size_t cut = name.find_last_of(".:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

using SymbolMap = std::unordered_map<std::string, core::FileId>;

struct RegionRecord {
  const PlanRegion* region = nullptr;
  std::vector<Decision> live;
  SymbolMap symbols;  // public item name → the first file of the region defining it
};

/// The map of the names the region's decisions are about. A file whose text
/// holds none of the names still missing cannot define one and is not
/// parsed; once every name is found no file is read.
SymbolMap symbol_map(const std::filesystem::path& root, const core::Interner& files, const PlanRegion& region,
                     const std::vector<Decision>& live) {
  std::vector<std::string_view> wanted;
  for (const Decision& d : live) {
    for (const std::string& name : d.about) {
      if (!name.empty() && std::ranges::find(wanted, name) == wanted.end()) wanted.push_back(name);
    }
  }
  SymbolMap map;
  if (wanted.empty()) return map;
  for (core::FileId id = 0; id < files.length() && map.size() < wanted.size(); ++id) {
    std::string_view path = files.text(id);
    bool inside = std::ranges::any_of(region.prefixes, [&](const std::string& p) { return path.starts_with(p); });
    if (!inside) continue;
    auto text = core::read_regular_file(root / std::filesystem::path(path), false, extract::kMaxParsedFileBytes);
    if (!text) continue;
    bool may_define = std::ranges::any_of(wanted, [&](std::string_view name) {
      return !map.contains(std::string(name)) && text->find(last_part(name)) != std::string::npos;
    });
    if (!may_define) continue;
    extract::FileSurface surface = extract::file_surface(path, *text);
    if (!surface.parsed) continue;
    for (const extract::SurfaceItem& item : surface.items) {
      if (!item.exported) continue;
      if (std::ranges::find(wanted, item.name) != wanted.end()) map.try_emplace(item.name, id);
    }
  }
  return map;
}

/// Whether file `from` reaches file `to` over the components: the same
/// component, or a path along the condensation. Its edges run to lower
/// numbers, so no component numbered below the target's is searched.
class Reach {
 public:
  explicit Reach(const graph::Components& components) : c_(components), seen_(components.count(), 0) {}

  bool operator()(core::FileId from, core::FileId to) {
    if (from >= c_.component.size() || to >= c_.component.size()) return false;
    uint32_t start = c_.component[from], goal = c_.component[to];
    if (start == goal) return true;
    if (start < goal) return false;
    ++mark_;
    stack_.assign(1, start);
    seen_[start] = mark_;
    while (!stack_.empty()) {
      uint32_t at = stack_.back();
      stack_.pop_back();
      for (uint32_t e = c_.condensation.row_begin(at); e < c_.condensation.row_end(at); ++e) {
        uint32_t next = c_.condensation.targets[e];
        if (next == goal) return true;
        if (next < goal || seen_[next] == mark_) continue;
        seen_[next] = mark_;
        stack_.push_back(next);
      }
    }
    return false;
  }

 private:
  const graph::Components& c_;
  std::vector<uint32_t> seen_;
  std::vector<uint32_t> stack_;
  uint32_t mark_ = 0;
};

/// The files of `names` that `map` holds, in the order of the names.
std::vector<core::FileId> files_of(const std::vector<std::string>& names, const SymbolMap& map) {
  std::vector<core::FileId> out;
  for (const std::string& name : names) {
    if (auto it = map.find(name); it != map.end()) out.push_back(it->second);
  }
  return out;
}

}  // namespace

std::vector<ShakenDecision> shaken_decisions(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                                             const spec::Spec& spec) {
  Plan plan = build_plan(analysis, &spec);
  if (!plan.available) return {};
  const core::Interner& files = analysis.extraction.files;

  std::vector<RegionRecord> records;
  for (const PlanRegion& region : plan.regions) {
    std::vector<Decision> live = live_decisions(root, region.name);
    if (live.empty()) continue;
    RegionRecord record{.region = &region, .live = std::move(live)};
    record.symbols = symbol_map(root, files, region, record.live);
    records.push_back(std::move(record));
  }

  Reach reach(analysis.structural_components);
  std::vector<ShakenDecision> out;
  for (const RegionRecord& a : records) {
    if (a.symbols.empty()) continue;
    for (const Decision& d : a.live) {
      std::vector<core::FileId> targets = files_of(d.about, a.symbols);
      if (targets.empty()) continue;
      std::vector<ShakenBy> by;
      for (const RegionRecord& b : records) {
        if (&b == &a || b.symbols.empty()) continue;
        for (const Decision& e : b.live) {
          if (!later(e.at, d.at)) continue;
          std::optional<ShakenBy> found;
          for (core::FileId f : files_of(e.about, b.symbols)) {
            for (core::FileId t : targets) {
              if (!reach(t, f)) continue;
              found = ShakenBy{.decision = e, .region = b.region->name, .from = std::string(files.text(t)),
                               .to = std::string(files.text(f))};
              break;
            }
            if (found) break;
          }
          if (found) by.push_back(std::move(*found));
        }
      }
      if (by.empty()) continue;
      std::ranges::stable_sort(by, [](const ShakenBy& x, const ShakenBy& y) { return later(x.decision.at, y.decision.at); });
      out.push_back({.decision = d, .region = a.region->name, .by = std::move(by)});
    }
  }
  std::ranges::stable_sort(out, [](const ShakenDecision& x, const ShakenDecision& y) {
    return later(x.decision.at, y.decision.at);
  });
  return out;
}

nlohmann::json encode_shaken(const ShakenDecision& shaken) {
  nlohmann::json by = nlohmann::json::array();
  for (const ShakenBy& b : shaken.by) {
    nlohmann::json entry = nlohmann::json::object();
    entry["decision"] = encode_decision(b.decision);
    entry["from"] = b.from;
    entry["region"] = b.region;
    entry["to"] = b.to;
    by.push_back(std::move(entry));
  }
  nlohmann::json out = nlohmann::json::object();
  out["by"] = std::move(by);
  out["decision"] = encode_decision(shaken.decision);
  out["region"] = shaken.region;
  return out;
}

}  // namespace gw::engine
