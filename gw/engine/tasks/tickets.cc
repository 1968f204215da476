// Opening and closing work tickets, each with a check, and the JSON of their answers.
#include "gw/engine/tasks/tickets.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "gw/core/interner.h"
#include "gw/core/paths.h"
#include "gw/engine/check/check_answer.h"
#include "gw/engine/check/file_history.h"
#include "gw/engine/check/past_failures.h"
#include "gw/engine/check/record_check.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/memory/decided.h"
#include "gw/engine/memory/plan.h"
#include "gw/history/repo.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/contract.h"
#include "gw/store/db.h"

namespace gw::engine {

namespace {

using nlohmann::json;

// A ticket's state is compared only with these two texts here; one in any state but "done" goes
// through the whole closing, so a failed ticket can be closed again.
constexpr std::string_view kDone = "done";
constexpr std::string_view kFailed = "failed";

core::CoreError store_failure(const store::StoreError& error) { return core::CoreError::io_message(error.text()); }

core::CoreError no_spec() { return core::CoreError::spec(std::string(i18n::lookup_message("plan.no-spec"))); }

/// The check of a ticket: the project analysed and checked against a spec of
/// record that must exist.
core::Result<CheckOutcome> ticket_check(const std::filesystem::path& root) {
  auto outcome = perform_check(root);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // The check can succeed and still bring no spec or no run. Both are tested here because callers
  // dereference `check->spec` and `check->run` without a test of their own.
  if (!outcome->spec || !outcome->run) return std::unexpected(no_spec());
  return outcome;
}

/// What closing holds against a ticket, before it is worded.
struct Added {
  std::vector<PromiseChange> promises;  // empty: no promise item
  // These point into the findings of the check run, so the check outcome must outlive this value.
  std::vector<const spec::Violation*> findings;
};

// Words the same `Added` for one way of showing the repository's texts. Whether an item blocks
// does not depend on `shown`, so a verdict taken from one wording holds for the other.
std::vector<IntroducedItem> introduced_items(const Added& added, spec::Shown shown) {
  std::vector<IntroducedItem> items;
  if (!added.promises.empty()) {
    std::string names;
    // Only the names are cut off; the count in the message is the full size. Seven changes give
    // "7" with the first five names.
    for (size_t i = 0; i < added.promises.size() && i < kPromiseNamesShown; ++i) {
      if (i > 0) names += ", ";
      names += spec::shown_text(added.promises[i].path, shown);
      names += "::";
      names += spec::shown_text(added.promises[i].name, shown);
    }
    // All promise changes share one item, which blocks whatever the findings do. It goes in before
    // the findings, an order readers of the answer rely on.
    items.push_back({.blocking = true,
                     .human = i18n::message("task.promise-unrecorded",
                                            {{"n", std::to_string(added.promises.size())}, {"names", names}}),
                     .instruction = std::string(i18n::lookup_message("task.promise-record"))});
  }
  for (const spec::Violation* finding : added.findings) {
    items.push_back({.blocking = finding->severity == spec::Severity::Blocking,
                     .human = spec::violation_text(*finding, shown),
                     .instruction = spec::violation_instruction(*finding, shown)});
  }
  return items;
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

// One finding can give several fingerprints: a single finding over three unspecified files adds
// three entries. The size of this list is therefore not the number of findings.
std::vector<std::string> known_fingerprints(std::span<const spec::Violation> findings) {
  std::vector<std::string> out;
  for (const spec::Violation& finding : findings) {
    for (std::string& fingerprint : spec::violation_fingerprint(finding)) out.push_back(std::move(fingerprint));
  }
  return out;
}

// The check and the contract come before the ledger is opened, so a failure in them stores no
// ticket. The handoff is read last and joins only the answer.
core::Result<StartResult> start_ticket(const std::filesystem::path& root, std::string_view text,
                                       const std::optional<std::string>& region, spec::Shown shown) {
  auto check = ticket_check(root);
  if (!check) return std::unexpected(std::move(check.error()));
  // A reference into `check`, which has to stay alive until the fingerprints are taken below.
  const std::vector<spec::Violation>& findings = check->run->findings;
  auto weights = finding_file_history(root, findings);
  if (!weights) return std::unexpected(std::move(weights.error()));
  std::string contract = spec::work_contract(*check->spec, findings, text, *weights, shown);
  // Extends the contract in place before it is stored, so the stored text and the answer both have
  // this part.
  append_past_failures(root, contract);

  auto db = store::open_ledger(root);
  if (!db) return std::unexpected(store_failure(db.error()));
  std::vector<std::string> known = known_fingerprints(findings);
  auto id = store::insert_task(*db, text, now_ns(), history::head_commit_id(root), contract, known, region);
  if (!id) return std::unexpected(store_failure(id.error()));

  // The contract may be moved only now, since the insert above still reads it.
  StartResult out{.id = *id, .contract = std::move(contract), .known = known.size()};
  if (region) {
    out.handoff = read_handoff(root, *region);
    if (out.handoff) {
      std::string note = handoff_text(*out.handoff);
      out.contract += "\n\n";
      // `handoff_text` is not told how to show the note, so it is made fit for a terminal here;
      // the contract was composed with `shown` already.
      out.contract += shown == spec::Shown::OnTerminal ? core::terminal_lines(note) : note;
    }
  }
  return out;
}

std::vector<PromiseChange> promise_changes(const CheckRun& check, std::string_view region,
                                           const look::RepoAnalysis& analysis, const spec::Spec& spec) {
  // The plan is built from the analysis passed in. When a ticket is closed, the region's prefixes
  // are thus those of the project as it stands then, not as it was at opening.
  Plan plan = build_plan(analysis, &spec);
  auto named = std::find_if(plan.regions.begin(), plan.regions.end(),
                            [&](const PlanRegion& r) { return r.name == region; });
  if (named == plan.regions.end()) return {};
  std::vector<PromiseChange> out;
  for (const look::ItemChange& change : check.behavior.changes) {
    // Added items and changed bodies leave callers' use of an item as it was, so they are not
    // promise changes.
    bool promise = change.change == look::ChangeKind::Removed || change.change == look::ChangeKind::SignatureChanged;
    if (!change.exported || !promise) continue;
    // Compares plain text, not globs: the prefix `src/core/` takes in `src/core/c.ts`.
    bool inside = std::any_of(named->prefixes.begin(), named->prefixes.end(),
                              [&](const std::string& prefix) { return change.path.starts_with(prefix); });
    if (inside) out.push_back({change.path, change.name});
  }
  return out;
}

bool decided_by_ticket(const std::filesystem::path& root, std::string_view region, int64_t id) {
  std::vector<Decision> records = load_decisions(root, region);
  return std::any_of(records.begin(), records.end(), [&](const Decision& d) { return d.task == id; });
}

// Reads the ticket, checks the project, sorts the findings into inherited and added, then writes
// the verdict. A failing verdict is a normal answer with `ok` false; the error side is for a
// ledger, a check or a ticket number that fails.
core::Result<FinishResult> finish_ticket(const std::filesystem::path& root, int64_t id, spec::Shown shown) {
  auto db = store::open_ledger(root);
  if (!db) return std::unexpected(store_failure(db.error()));
  auto row = store::task_by_id(*db, id);
  if (!row) return std::unexpected(store_failure(row.error()));
  // Two layers: the outer test above is the database failing, this one is a query that worked and
  // found no row.
  if (!*row) return std::unexpected(core::CoreError::spec(i18n::message("task.no-such", {{"id", std::to_string(id)}})));
  const store::Task& ticket = (*row)->task;
  // Leaves before the check, so nothing is recorded or counted: `inherited` stays 0 and
  // `introduced` empty whatever the project looks like now.
  if (ticket.state == kDone) return FinishResult{.id = id, .ok = true, .attempts = ticket.attempts};

  auto check = ticket_check(root);
  // A check that cannot run leaves the ticket's state and attempts as they were.
  if (!check) return std::unexpected(std::move(check.error()));
  const CheckRun& run = *check->run;
  // The ticket is judged whatever becomes of the recording.
  (void)record_check(root, check->analysis, &run, &*check->spec, &check->costs);

  std::unordered_set<std::string, core::StringHash, std::equal_to<>> known;
  // Split at every line feed, exactly: an empty list gives the empty text.
  std::string_view stored_known = (*row)->known;
  // For "a\nb" the first round finds the line feed at 1 and keeps "a"; the second starts at 2,
  // finds none, keeps "b" and ends.
  for (size_t start = 0;;) {
    size_t end = stored_known.find('\n', start);
    known.emplace(stored_known.substr(start, end == std::string_view::npos ? end : end - start));
    // Has to come before the next line: `npos + 1` wraps to 0 and would start the text over.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  FinishResult out{.id = id};
  Added added;
  for (const spec::Violation& finding : run.findings) {
    // With `x.ts` known and `y.ts` new in one finding, the whole finding counts as added. One
    // without fingerprints counts as added too; the emptiness test is needed because `all_of` is
    // true for an empty list.
    std::vector<std::string> prints = spec::violation_fingerprint(finding);
    // A finding is the ticket's as soon as one of its fingerprints is new: one
    // more unspecified file in a finding that was there is still added work.
    bool inherited = !prints.empty() && std::all_of(prints.begin(), prints.end(),
                                                    [&](const std::string& p) { return known.contains(p); });
    if (inherited) {
      ++out.inherited;
    } else {
      added.findings.push_back(&finding);
    }
  }
  if (ticket.region) {
    added.promises = promise_changes(run, *ticket.region, check->analysis, *check->spec);
    // One decision under this ticket clears all the promise changes at once, whichever items it
    // names.
    if (!added.promises.empty() && decided_by_ticket(root, *ticket.region, id)) added.promises.clear();
  }

  // The exact wording is built whatever `shown` says, because the reason kept in the ledger is
  // taken from it.
  std::vector<IntroducedItem> stored = introduced_items(added, spec::Shown::Exact);
  std::string why;
  for (const IntroducedItem& item : stored) {
    if (!item.blocking) continue;
    if (!why.empty()) why += '\n';
    why += item.human;
  }
  out.ok = std::none_of(stored.begin(), stored.end(), [](const IntroducedItem& i) { return i.blocking; });
  // `stored` may be moved from only here, after `why` and `ok` have been read from it.
  out.introduced = shown == spec::Shown::Exact ? std::move(stored) : introduced_items(added, shown);
  // Worked out from the row read at the start, not read back, so it has to agree with how the
  // store counts attempts.
  out.attempts = ticket.attempts + 1;
  if (!out.ok) {
    if (auto r = store::fail_task(*db, id, why); !r) return std::unexpected(store_failure(r.error()));
    return out;
  }
  if (auto r = store::finish_task(*db, id, now_ns()); !r) return std::unexpected(store_failure(r.error()));
  // The note goes only after the store has accepted "done"; a failed ticket or a failed write
  // leaves it for the next attempt.
  if (ticket.region) out.handoff_gone = take_handoff(root, *ticket.region);
  return out;
}

core::Result<std::vector<store::Task>> list_open_tasks(const std::filesystem::path& root) {
  auto db = store::open_ledger(root);
  if (!db) return std::unexpected(store_failure(db.error()));
  auto tickets = store::open_tasks(*db);
  if (!tickets) return std::unexpected(store_failure(tickets.error()));
  return std::move(*tickets);
}

// `json` keeps its keys sorted, so the order of these assignments does not shape the answer. A
// missing handoff leaves its key out instead of giving null.
json encode_start_result(const StartResult& result) {
  json out = json::object();
  out["contract"] = result.contract;
  if (result.handoff) out["handoff"] = encode_handoff(*result.handoff);
  out["id"] = result.id;
  out["known"] = result.known;
  return out;
}

json encode_finish_result(const FinishResult& result) {
  json out = json::object();
  out["attempts"] = result.attempts;
  if (result.handoff_gone) out["handoff_gone"] = encode_handoff(*result.handoff_gone);
  out["id"] = result.id;
  out["inherited"] = result.inherited;
  json items = json::array();
  for (const IntroducedItem& item : result.introduced) {
    json entry = json::object();
    entry["blocking"] = item.blocking;
    entry["human"] = item.human;
    entry["instruction"] = item.instruction;
    items.push_back(std::move(entry));
  }
  out["introduced"] = std::move(items);
  out["ok"] = result.ok;
  return out;
}

// Every row has all nine keys, with null for an absent value, so a reader need not test whether a
// key exists.
json encode_task_rows(std::span<const store::Task> tasks) {
  json rows = json::array();
  for (const store::Task& task : tasks) {
    json row = json::object();
    row["attempts"] = task.attempts;
    row["base_sha"] = optional_text(task.base_sha);
    row["closed_ns"] = task.closed_ns ? json(*task.closed_ns) : json(nullptr);
    row["id"] = task.id;
    row["last_why"] = optional_text(task.last_why);
    row["opened_ns"] = task.opened_ns;
    row["region"] = optional_text(task.region);
    row["state"] = task.state;
    row["text"] = task.text;
    rows.push_back(std::move(row));
  }
  return rows;
}

uint64_t count_failed(std::span<const store::Task> tasks) {
  return static_cast<uint64_t>(
      std::count_if(tasks.begin(), tasks.end(), [](const store::Task& t) { return t.state == kFailed; }));
}

}  // namespace gw::engine
