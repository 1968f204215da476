// The newest blocked runs from the ledger, appended verbatim to a work contract.
#include "gw/engine/check/past_failures.h"

#include <vector>

#include "gw/i18n/catalog.h"
#include "gw/store/db.h"
#include "gw/store/runs.h"

namespace gw::engine {

namespace {

// Reads the newest blocked runs in full, then builds a separate section and joins it to the
// contract in one last step. Nothing touches the contract before that step, so a failed open,
// query or payload read drops the runs already collected instead of leaving half a section.
constexpr int64_t kPastRuns = 3;

struct PastRun {
  store::RunHead head;
  std::vector<std::string> payloads;
};

std::optional<std::vector<PastRun>> read_past_runs(const std::filesystem::path& root) {
  auto db = store::open_ledger(root);
  if (!db) return std::nullopt;
  auto heads = store::blocked_runs(*db, kPastRuns);
  if (!heads) return std::nullopt;
  std::vector<PastRun> runs;
  for (store::RunHead& head : *heads) {
    // Needs head.id before the move below takes head.
    auto payloads = store::run_payloads(*db, head.id);
    if (!payloads) return std::nullopt;
    runs.push_back({std::move(head), std::move(*payloads)});
  }
  return runs;
}

}  // namespace

void append_past_failures(const std::filesystem::path& root, std::string& contract) {
  std::optional<std::vector<PastRun>> runs = read_past_runs(root);
  if (!runs || runs->empty()) return;
  std::string section = "\n\n";
  section += i18n::lookup_message("task.past-head");
  section += '\n';
  for (const PastRun& run : *runs) {
    // Size is tested before an entry is added, so a payload is not split and the section can end
    // past the limit: at 4090 bytes a 500-byte payload still goes in, making 4593.
    if (section.size() >= kPastFailuresMaxBytes) {
      section += i18n::lookup_message("past.more");
      section += '\n';
      break;
    }
    section += "- " + run.head.agent.value_or("") + "\n";
    for (const std::string& payload : run.payloads) {
      if (section.size() >= kPastFailuresMaxBytes) break;
      section += "  " + payload + "\n";
    }
  }
  contract += section;
}

}  // namespace gw::engine
