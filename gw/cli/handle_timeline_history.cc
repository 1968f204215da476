// Timeline and history: measurements over time and change cost from git.
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/cli/handlers.h"
#include "gw/cli/report_json.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/view/view.h"
#include "gw/history/path_summary.h"
#include "gw/history/walk.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

/// Until this many observations are stored, nothing is said about change.
constexpr int64_t kObservationsNeeded = static_cast<int64_t>(engine::kObservationsNeeded);

/// Paths changed fewer times than this are left out of the history table,
/// which shows at most kHistoryRows of them.
constexpr uint32_t kHistoryMinCommits = 10;
// Counts printed rows only; paths dropped for too few commits do not use up a place.
constexpr size_t kHistoryRows = 15;

// Filled by position in history_summary, so reordering these fields without changing the
// initializer there would silently swap figures of the same type. `oldest` and `newest` are in
// seconds, as the division by 86400 in the history handler shows.
struct HistorySummary {
  uint64_t elapsed_ms = 0;
  uint64_t commits = 0;
  uint64_t scanned = 0;
  int64_t oldest = 0;
  int64_t newest = 0;
  std::vector<history::PathSummary> rows;
};

/// The walk of the repository serving `root` and its per-path figures; none
/// when `root` lies in no git repository.
core::Result<std::optional<HistorySummary>> history_summary(const std::filesystem::path& root,
                                                            uint64_t max_commits) {
  history::WalkOptions options = history::default_walk_options();
  options.max_commits = max_commits;
  options.cutoff = 0;
  auto walk = history::history_walk(root, options);
  // The walk answers in two layers. An empty outer one means there is no repository, which is
  // passed on as an empty optional and not as an error.
  if (!walk) return std::optional<HistorySummary>{};
  // A repository was found but the walk failed, so this one does become an error.
  if (!*walk) return std::unexpected(core::CoreError::io_message(walk->error()));
  const history::HistoryWalk& w = **walk;
  return HistorySummary{w.elapsed_ms, w.commits.size(), w.scanned, w.oldest, w.newest,
                        history::path_summaries(w.commits)};
}

// llround takes halves away from zero, so 2.5 gives "3" and 2.4 gives "2".
std::string whole(double v) { return std::to_string(std::llround(v)); }

}  // namespace

core::Result<uint8_t> handle(const cmd::Timeline& command, Output& o) {
  auto loaded = engine::load_view_history(command.path, command.limit);
  if (!loaded) return std::unexpected(loaded.error().core_error());
  const auto& [rows, total] = *loaded;
  // Comes before the test for no rows, so an empty history still yields JSON and not the sentence
  // meant for people.
  if (o.json) {
    o.line(snapshot_json(rows));
    return 0;
  }
  if (rows.empty()) {
    o.line(lookup_message("cli.timeline.empty"));
    return 0;
  }
  o.line(message("cli.timeline.count", {{"shown", std::to_string(rows.size())}, {"total", std::to_string(total)}}));
  o.blank();
  o.line("  " + align_left(lookup_message("cli.col.when"), 20) + "  " +
         align_right(lookup_message("cli.col.files"), 6) + "  " + align_right(lookup_message("cli.col.edges"), 6) +
         "  " + align_right(lookup_message("cli.col.reach"), 7) + "  " +
         align_right(lookup_message("cli.col.todo"), 6) + "  " + align_right(lookup_message("cli.col.held"), 6));
  for (const store::Snapshot& s : rows) {
    // `propagation` is a fraction and is shown as a percentage with one decimal: 0.125 prints as
    // 12.5%.
    o.line("  " + align_left(engine::utc_time_text(s.ts), 20) + "  " + align_right(std::to_string(s.files), 6) +
           "  " + align_right(std::to_string(s.edges), 8) + "  " +
           align_right(fmt::format("{:.1f}", s.propagation * 100), 6) + "%  " +
           align_right(std::to_string(s.blocking), 6) + "  " + align_right(std::to_string(s.accepted), 6));
  }
  // Goes by the total, not by the rows shown, so a small limit does not bring up this note. The
  // message gives the number still lacking: with two fewer than needed, it says 2.
  if (static_cast<int64_t>(total) < kObservationsNeeded) {
    o.blank();
    o.line(message("cli.timeline-more", {{"n", std::to_string(kObservationsNeeded - static_cast<int64_t>(total))}}));
    o.line(lookup_message("cli.timeline.not-yet"));
  }
  return 0;
}

core::Result<uint8_t> handle(const cmd::History& command, Output& o) {
  auto summary = history_summary(command.path, command.max_commits);
  if (!summary) return std::unexpected(summary.error());
  // No repository is a refusal with status 2, with or without JSON; a failed walk was already
  // returned as an error above.
  if (!*summary) {
    o.refusal(lookup_message("cli.no-git-history"));
    return 2;
  }
  const HistorySummary& h = **summary;
  if (o.json) {
    nlohmann::json doc = nlohmann::json::object();
    doc["commits"] = h.commits;
    doc["elapsed_ms"] = h.elapsed_ms;
    // The JSON gets every path summary. The minimum number of commits and the row limit apply only
    // to the printed table.
    doc["files"] = history_widths_json(h.rows);
    doc["newest"] = h.newest;
    doc["oldest"] = h.oldest;
    doc["scanned"] = h.scanned;
    o.line(core::json_pretty(doc));
    return 0;
  }
  // Whole days between the oldest and newest commit, with the remainder dropped: 200,000 seconds
  // give 2. An `oldest` of zero or less gives 0 days, which keeps a missing time from being
  // counted as a span since 1970.
  int64_t days = h.oldest <= 0 ? 0 : (h.newest - h.oldest) / 86400;
  o.line(message("cli.history-summary", {{"commits", std::to_string(h.commits)},
                                         {"scanned", std::to_string(h.scanned)},
                                         {"days", std::to_string(days)},
                                         {"ms", std::to_string(h.elapsed_ms)}}));
  o.blank();
  if (h.rows.empty()) {
    o.line(lookup_message("cli.history.short"));
    return 0;
  }
  o.line(lookup_message("cli.history.heading"));
  o.blank();
  o.line("  " + align_right(lookup_message("cli.col.width"), 6) + "  " +
         align_right(lookup_message("cli.col.mean"), 6) + "  " + align_right(lookup_message("cli.col.changes"), 6) +
         "  " + align_right(lookup_message("cli.col.followup"), 6) + "  " +
         align_right(lookup_message("cli.col.revert"), 6) + "   " + std::string(lookup_message("cli.col.files")));
  size_t shown = 0;
  for (const history::PathSummary& r : h.rows) {
    // Skipped before the row is counted. A path with 10 commits stays and one with 9 is left out.
    if (r.commits < kHistoryMinCommits) continue;
    // The value before the increment is compared, so 0 to 14 let fifteen rows through and the
    // sixteenth qualifying path ends the loop. Which paths make the table therefore depends on the
    // order path_summaries returns.
    if (shown++ == kHistoryRows) break;
    // The median width is rounded to a whole number while the mean keeps one decimal. The two
    // rates are fractions, so 0.333 prints as 33%; five places and the percent sign fill the
    // six-wide headings.
    o.line("  " + align_right(whole(r.median_width), 6) + "  " +
           align_right(fmt::format("{:.1f}", r.cochange_width), 6) + "  " +
           align_right(std::to_string(r.commits), 6) + "  " + align_right(whole(r.follow_up_rate * 100), 5) +
           "%  " + align_right(whole(r.revert_rate * 100), 5) + "%   " + core::terminal_text(r.path));
  }
  o.blank();
  o.line(lookup_message("cli.history.legend-1"));
  o.line(lookup_message("cli.history.legend-2"));
  return 0;
}

}  // namespace gw::cli
