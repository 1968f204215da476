// Recording a decision: the request checked against the region's records, then one file written.
#include "gw/engine/memory/record_decision.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/engine/files/folder_lock.h"
#include "gw/engine/files/time_text.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<uint32_t>& ids, uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

core::CoreError unusable_decided_region() {
  return core::CoreError::io_message(std::string(i18n::lookup_message("decided.bad-region")));
}

core::Result<DecisionOutcome> record_decision(const fs::path& root, std::string_view region, std::string_view what,
                                              std::string_view why, const std::vector<std::string>& about,
                                              const std::vector<uint32_t>& supersedes, std::optional<int64_t> task,
                                              std::string_view kind) {
  if (!decided_region_usable(region)) return std::unexpected(unusable_decided_region());
  // Held from loading the records to writing the new one: two requests at
  // once would otherwise read the same highest id, and neither would see the
  // other's claim on a name. The folder is made first so that it can be
  // locked; a refused first request leaves it empty.
  const fs::path folder = decided_region_dir(root, region);
  auto held = lock_project_folder(root, folder.lexically_relative(root), /*create=*/true);
  if (!held) return std::unexpected(std::move(held.error()));
  const std::vector<Decision> loaded = load_decisions(root, region);

  Decision record;
  record.what = core::utf8_lossy(core::trim_white_space(what));
  record.why = core::utf8_lossy(core::trim_white_space(why));
  for (const std::string& name : about) record.about.push_back(core::utf8_lossy(name));
  record.supersedes = supersedes;
  record.kind = core::utf8_lossy(kind);

  std::vector<DecidedProblem> problems;
  if (record.what.empty()) problems.push_back({.kind = DecidedProblem::Kind::NoWhat});
  if (record.why.empty()) problems.push_back({.kind = DecidedProblem::Kind::NoWhy});
  auto carried = [&](uint32_t id) {
    return std::any_of(loaded.begin(), loaded.end(), [&](const Decision& d) { return d.id == id; });
  };
  for (uint32_t id : supersedes) {
    if (!carried(id)) problems.push_back({.kind = DecidedProblem::Kind::NoPrior, .id = id});
  }
  // An ordinary decision is only blocked by ordinary ones, a dead end only by
  // dead ends; naming a holder in supersedes lifts its claim.
  for (const std::string& name : record.about) {
    std::vector<Decision> holders;
    for (const Decision& d : loaded) {
      if (d.superseded_by || d.kind != record.kind || contains(supersedes, d.id)) continue;
      if (std::find(d.about.begin(), d.about.end(), name) != d.about.end()) holders.push_back(d);
    }
    if (!holders.empty()) {
      problems.push_back({.kind = DecidedProblem::Kind::Already, .name = name, .holders = std::move(holders)});
    }
  }
  uint32_t highest = 0;
  for (const Decision& d : loaded) highest = std::max(highest, d.id);
  // Numbers never wrap: after the highest there is no next one.
  if (highest == std::numeric_limits<uint32_t>::max()) {
    problems.push_back({.kind = DecidedProblem::Kind::NoNextId, .id = highest});
  }
  if (!problems.empty()) return DecisionOutcome(std::move(problems));

  record.id = loaded.empty() ? 1 : highest + 1;
  record.at = utc_timestamp_text();
  record.by = "ai";
  record.task = task;

  auto written = core::write_file_atomic_at(held->folder, folder / (decision_file_stem(record) + ".toml"),
                                            decided_file_text(region, record));
  if (!written) return std::unexpected(std::move(written.error()));
  return DecisionOutcome(std::move(record));
}

std::vector<std::string> decided_problem_text(const std::vector<DecidedProblem>& problems) {
  std::vector<std::string> out;
  for (const DecidedProblem& p : problems) {
    switch (p.kind) {
      case DecidedProblem::Kind::NoWhat: out.emplace_back(i18n::lookup_message("decided.no-what")); break;
      case DecidedProblem::Kind::NoWhy: out.emplace_back(i18n::lookup_message("decided.no-why")); break;
      case DecidedProblem::Kind::NoPrior:
        out.push_back(i18n::message("decided.no-prior", {{"id", std::to_string(p.id)}}));
        break;
      case DecidedProblem::Kind::Already: {
        std::string text = i18n::message("decided.already", {{"name", p.name}});
        for (const Decision& d : p.holders) {
          text += "\n    #" + std::to_string(d.id) + "  " + d.what + "  \uFF08" + d.why + "\uFF09";
        }
        out.push_back(std::move(text));
        break;
      }
      case DecidedProblem::Kind::NoNextId:
        out.push_back(i18n::message("decided.no-next-id", {{"id", std::to_string(p.id)}}));
        break;
    }
  }
  return out;
}

}  // namespace gw::engine
