// The decide operation: the interrupt verdict recorded, causes dismissed or unmuted, its texts.
#include "gw/engine/gate/decide.h"

#include <future>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "gw/history/diff.h"
#include "gw/i18n/catalog.h"
#include "gw/look/analysis.h"
#include "gw/look/behavior.h"
#include "gw/store/interrupts.h"
#include "gw/store/theta.h"

namespace gw::engine {

namespace {

// Rounds for the sentences only: 0.30000000000000004 becomes "0.30", and 0.125, an exact half,
// becomes "0.12". The JSON form keeps the full value.
std::string two_decimals(double value) { return fmt::format("{:.2f}", value); }

}  // namespace

core::Result<InterruptVerdict> record_interrupt(const std::filesystem::path& root, int64_t now) {
  // The change cost depends on the history alone: it is read beside the
  // analysis, on its own thread and database connection, as the check does.
  std::future<history::ChangeCosts> costs = std::async(std::launch::async, [&root] { return store::load_theta(root); });
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  // The reader thread holds `root` by reference. This get(), or the future's destructor if the
  // analysis throws, waits for the thread, so it cannot outlive `root`.
  history::ChangeCosts cost = costs.get();
  look::BehaviorAnalysis behavior = look::analyze_behavior(analysis, cost);
  // Every changed path counts here, not only source files.
  std::optional<history::ChangeSet> set = history::worktree_status(root, false);
  static const std::vector<std::string> kNoPaths;
  // When worktree_status gives no change set, the policy still runs, with no paths and an empty
  // base revision, and judges by the behaviour changes and the cost.
  InterruptVerdict verdict = decide_interrupt(root, set ? set->paths : kNoPaths, behavior.changes, cost,
                                              set ? set->base_rev : std::string(), now);
  // The policy is not given `too_large`. It is attached here for the caller, and
  // write_decide_verdict leaves it out of the JSON.
  verdict.too_large = std::move(behavior.too_large);
  // Later verdicts are measured against these rows: the same cause in the same session is then
  // already said, and another cause less than 15 minutes later is too soon. Notify and Silent
  // leave no row, so they use up none of the session's budget.
  if (verdict.action == InterruptAction::Interrupt) {
    auto db = store::open_store(root);
    if (!db) return std::unexpected(db.error().core_error());
    auto added = store::insert_interrupt(*db, now, verdict.session, verdict.cause.value_or(""), verdict.reversibility);
    if (!added) return std::unexpected(added.error().core_error());
  }
  return verdict;
}

store::StoreResult<uint32_t> dismiss_cause(const std::filesystem::path& root, std::string_view cause, int64_t ts) {
  auto db = store::open_store(root);
  if (!db) return std::unexpected(db.error());
  return store::add_dismissal(*db, cause, ts);
}

store::StoreResult<void> unmute_cause(const std::filesystem::path& root, std::string_view cause) {
  auto db = store::open_store(root);
  if (!db) return std::unexpected(db.error());
  return store::delete_dismissal(*db, cause);
}

core::Result<InterruptVerdict> decide(const std::filesystem::path& root, const std::optional<std::string>& dismiss,
                                      const std::optional<std::string>& unmute, int64_t now) {
  if (dismiss) {
    if (auto counted = dismiss_cause(root, *dismiss, now); !counted) {
      return std::unexpected(counted.error().core_error());
    }
  }
  // Unmuting must follow the dismissal: when both name one cause, the count just added is wiped
  // too. The other way round, a dismissal of 1 would remain.
  if (unmute) {
    if (auto forgotten = unmute_cause(root, *unmute); !forgotten) {
      return std::unexpected(forgotten.error().core_error());
    }
  }
  // Runs last so that the verdict already sees the changed dismissals: a third dismissal of a
  // cause can demote it in this very call.
  return record_interrupt(root, now);
}

nlohmann::json write_decide_verdict(const InterruptVerdict& verdict) {
  using nlohmann::json;
  json because = json::object();
  const InterruptReason& r = verdict.because;
  because["kind"] = interrupt_reason_text(r.kind);
  // Each kind writes only the fields that belong to it, so a reader must look at `kind` first.
  // There is no default case: a new kind without a case here would come out with `kind` alone.
  switch (r.kind) {
    case InterruptReason::Kind::Reversible:
    case InterruptReason::Kind::Irreversible:
      because["reversibility"] = r.reversibility;
      break;
    case InterruptReason::Kind::Demoted:
    case InterruptReason::Kind::AlreadySaid:
      because["cause"] = r.cause;
      break;
    case InterruptReason::Kind::Budget:
      because["limit"] = r.limit;
      break;
    case InterruptReason::Kind::TooSoon:
      because["minutes"] = r.minutes;
      break;
    case InterruptReason::Kind::NoGround:
    case InterruptReason::Kind::NoMemory:
      break;
  }
  json fired = json::array();
  for (const FiredFeature& f : verdict.fired) {
    json entry = json::object();
    entry["feature"] = f.feature;
    entry["weight"] = f.weight;
    entry["paths"] = f.paths;
    entry["count"] = f.count;
    // `added` is left out when empty, so a reader must test for the key and not expect an empty
    // array.
    if (!f.added.empty()) entry["added"] = f.added;
    fired.push_back(std::move(entry));
  }
  json out = json::object();
  out["action"] = interrupt_action_text(verdict.action);
  // A missing basis or cause is written as null, not left out, so the top-level keys are the same
  // for every verdict.
  out["basis"] = verdict.basis == InterruptBasis::None ? json(nullptr) : json(interrupt_basis_text(verdict.basis));
  out["because"] = std::move(because);
  out["cause"] = verdict.cause ? json(*verdict.cause) : json(nullptr);
  out["fired"] = std::move(fired);
  out["reversibility"] = verdict.reversibility;
  out["session"] = verdict.session;
  return out;
}

std::string decide_outcome_text(const FiredFeature& feature) {
  if (!feature.added.empty()) {
    return i18n::message("decide.added", {{"names", fmt::format("{}", fmt::join(feature.added, ", "))}});
  }
  // The catalog key is built from the feature's name: "migration" looks up "decide.f.migration". A
  // new feature therefore needs its own catalog entry in every language.
  std::string what(i18n::lookup_message("decide.f." + feature.feature));
  return i18n::message("decide.touched", {{"what", what}, {"n", std::to_string(feature.count)}});
}

std::string decide_reason_text(const InterruptReason& reason) {
  switch (reason.kind) {
    case InterruptReason::Kind::Reversible:
      return i18n::message("decide.why-reversible", {{"r", two_decimals(reason.reversibility)}});
    case InterruptReason::Kind::NoGround:
      return std::string(i18n::lookup_message("decide.why-no-ground"));
    case InterruptReason::Kind::NoMemory:
      return std::string(i18n::lookup_message("decide.why-no-memory"));
    case InterruptReason::Kind::Demoted:
      // Demotion happens at three dismissals; the sentence says so whatever the count.
      return i18n::message("decide.why-demoted", {{"cause", reason.cause}, {"n", "3"}});
    case InterruptReason::Kind::AlreadySaid:
      return i18n::message("decide.why-already", {{"cause", reason.cause}});
    case InterruptReason::Kind::Budget:
      return i18n::message("decide.why-budget", {{"n", std::to_string(reason.limit)}});
    case InterruptReason::Kind::TooSoon:
      return i18n::message("decide.why-too-soon", {{"m", std::to_string(reason.minutes)}});
    case InterruptReason::Kind::Irreversible:
      return i18n::message("decide.why-irreversible", {{"r", two_decimals(reason.reversibility)}});
  }
  // Reached only when `kind` holds a value outside the cases above; the function must still return
  // a sentence.
  return std::string(i18n::lookup_message("decide.why-no-ground"));
}

}  // namespace gw::engine
