// The dispatcher: each operation run for a project and its result made an answer envelope.
#include "gw/engine/answer/answer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/arch/fit.h"
#include "gw/arch/templates.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/engine/chain/spec_revisions.h"
#include "gw/engine/check/accept_baseline.h"
#include "gw/engine/check/check_answer.h"
#include "gw/engine/check/current_contract.h"
#include "gw/engine/check/past_failures.h"
#include "gw/engine/check/record_check.h"
#include "gw/engine/check/scan_figures.h"
#include "gw/engine/check/silent_changes.h"
#include "gw/engine/check/stopped_answer.h"
#include "gw/engine/compare/conflict.h"
#include "gw/engine/compare/divergence.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/founding/found.h"
#include "gw/engine/founding/founding.h"
#include "gw/engine/founding/place.h"
#include "gw/engine/gate/decide.h"
#include "gw/engine/memory/agents_files.h"
#include "gw/engine/memory/board.h"
#include "gw/engine/memory/decided.h"
#include "gw/engine/memory/handoff.h"
#include "gw/engine/memory/plan_answer.h"
#include "gw/engine/memory/record_decision.h"
#include "gw/engine/tasks/assignment.h"
#include "gw/engine/tasks/context.h"
#include "gw/engine/tasks/tickets.h"
#include "gw/engine/view/ci_report.h"
#include "gw/engine/view/view.h"
#include "gw/engine/view/view_json.h"
#include "gw/engine/wiring/doctor.h"
#include "gw/engine/wiring/project_setup.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/look/analysis.h"
#include "gw/look/behavior.h"
#include "gw/look/behavior_report.h"
#include "gw/store/db.h"
#include "gw/store/tasks.h"

namespace gw::engine {

namespace {

using Answer = core::Result<core::Envelope>;
using nlohmann::json;

/// Where a decision or a handoff goes: the region the request names, else the
/// region of the first open ticket (failed ones first, then the newest); and
/// that ticket's id as the task. A ledger that cannot be read counts as no
/// ticket; why is kept for the person at the terminal.
struct Placement {
  // Stays empty when the request names no region and no ticket could supply one; the callers then
  // refuse.
  std::optional<std::string> region;
  // Set from the first ticket even when the request named the region, so the two can belong to
  // different regions.
  std::optional<int64_t> task;
  std::optional<std::string> store_problem;
};

// The named region is stored first, so it survives a ledger that fails to open or read. With
// "core" named and a first ticket 7 in region "ui", the result is region "core" and task 7.
Placement place_by_ticket(const std::filesystem::path& root, const std::optional<std::string>& named) {
  Placement out;
  out.region = named;
  auto db = store::open_ledger(root);
  if (!db) {
    out.store_problem = db.error().text();
    return out;
  }
  auto tickets = store::open_tasks(*db);
  if (!tickets) {
    out.store_problem = tickets.error().text();
    return out;
  }
  // front() on an empty list is undefined, so this return has to come before it.
  if (tickets->empty()) return out;
  const store::Task& first = tickets->front();
  if (!out.region) out.region = first.region;
  out.task = first.id;
  return out;
}

/// Problems as a refusal's text: a line feed between each two.
std::string one_per_line(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

/// The built-in templates as the templates answer lists them.
json templates_listing() {
  // Generic, so it takes each of the template's lists, whatever their container, as long as the
  // elements convert to string_view. An empty list gives [] and not null.
  auto texts = [](const auto& names) {
    json out = json::array();
    for (std::string_view n : names) out.push_back(n);
    return out;
  };
  json out = json::array();
  for (const arch::Template& t : arch::all_templates()) {
    json roles = json::array();
    for (const arch::TemplateLayer& layer : t.layers) {
      json role = json::object();
      role["name"] = layer.name;
      role["dirs"] = texts(layer.dirs);
      // The duty is a catalog key, as are the template's name, origin and summary below; ids,
      // directories and kinds go out as they are.
      role["duty"] = i18n::lookup_message(layer.duty);
      roles.push_back(std::move(role));
    }
    json kinds = json::array();
    for (const arch::TemplatePlace& p : t.places) kinds.push_back(p.kind);
    json one = json::object();
    one["id"] = t.id;
    one["name"] = i18n::lookup_message(t.name);
    one["origin"] = i18n::lookup_message(t.origin);
    one["summary"] = i18n::lookup_message(t.summary);
    one["roles"] = std::move(roles);
    one["slices"] = texts(t.slices);
    one["slice_entry"] = texts(t.slice_entry);
    one["slice_isolated"] = t.slice_isolated;
    one["segments"] = texts(t.segments);
    one["kinds"] = std::move(kinds);
    out.push_back(std::move(one));
  }
  return out;
}

/// One arm per variant, in operation order. Objects built here are
/// nlohmann::json, whose keys come out in ascending byte order.
class Arms {
 public:
  // Keeps references to root and op, so an Arms must not outlive the call that made it. The arms
  // report in two ways: an unexpected error when the work failed, and a failure envelope when it
  // ran but has to refuse. Counts passed to success are the blocking ones first, then the others.
  Arms(const std::filesystem::path& root, const Op& op, OpNotices* notices)
      : root_(root), op_(op), notices_(notices) {}

  // Reading the code: the repository analysis and its figures.
  Answer operator()(const ops::Scan&) const {
    look::RepoAnalysis analysis = look::analyze_with_store(root_);
    note_store(analysis.store_problem);
    // No behavior analysis is made here, so the null leaves status_blocker in the notices as it
    // was.
    note_passed_over(analysis, nullptr);
    return core::Envelope::success(std::string(op_name(op_)),
                                   pulse_metrics_json(scan_report(analysis, std::nullopt)));
  }
  // Runs the check, builds the answer from its outcome, and only then records the run. A check
  // that fails outright returns before anything is recorded.
  Answer operator()(const ops::Check&) const {
    auto outcome = perform_check(root_);
    if (!outcome) return std::unexpected(outcome.error());
    core::Envelope answer = check_envelope(*outcome);
    // Recording never changes the answer.
    auto recorded = record_check(root_, outcome->analysis, outcome->run ? &*outcome->run : nullptr,
                                 outcome->spec ? &*outcome->spec : nullptr, &outcome->costs);
    // A failed recording surfaces only here, as a notice joined with any store problem of the
    // analysis.
    note_store(check_store_problem(outcome->analysis, recorded));
    note_passed_over(outcome->analysis, outcome->run ? &outcome->run->behavior : nullptr);
    return answer;
  }
  // Builds the behavior analysis on top of the repository analysis, so both feed the notices.
  // Silent changes are counted as warnings; nothing here blocks.
  Answer operator()(const ops::Behavior&) const {
    look::RepoAnalysis analysis = look::analyze_with_store(root_);
    note_store(analysis.store_problem);
    look::BehaviorAnalysis behavior = look::analyze_behavior(analysis);
    note_passed_over(analysis, &behavior);
    // Set apart from note_passed_over, which does not touch not_compared, and so needs its own
    // null check.
    if (notices_ != nullptr) notices_->not_compared = behavior.too_large;
    uint64_t silent = silent_change_warnings(behavior).size();
    return core::Envelope::success(std::string(op_name(op_)), look::behavior_report(behavior), 0, silent);
  }

  // Templates and founding.
  Answer operator()(const ops::Templates&) const {
    // Needs neither the project nor the store, so this arm has no error path.
    json data = json::object();
    data["templates"] = templates_listing();
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }
  Answer operator()(const ops::Fit&) const {
    std::optional<std::string> store_problem;
    std::vector<arch::TemplateMatch> matches = arch::fit_templates(root_, &store_problem);
    // fit_templates returns its matches directly and reports a store problem through the out
    // parameter, so it must be read after the call.
    note_store(store_problem);
    json data = json::object();
    data["fits"] = arch::encode_fit_report(matches);
    // Taken from the first match; with no match it is an empty string, since front() needs at
    // least one element.
    data["source_root"] = matches.empty() ? std::string() : matches.front().root;
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }
  Answer operator()(const ops::Place& op) const {
    // The advice comes back as data or as an error; there is no refusal in between.
    auto advice = place_in_template(root_, op.kind, op.name);
    if (!advice) return std::unexpected(std::move(advice.error()));
    return core::Envelope::success(std::string(op_name(op_)), encode_place_report(*advice));
  }
  Answer operator()(const ops::Contract& op) const {
    // The result has two layers: an outer error means the contract could not be worked out, an
    // inner empty value means there is no spec and becomes a refusal.
    auto contract = current_contract(root_, op.task);
    if (!contract) return std::unexpected(contract.error());
    if (!*contract) return refusal("cli.no-spec-yet");
    note_store((*contract)->store_problem);
    // Adds to the contract's text in place, so it has to run before the text is moved into the
    // answer.
    append_past_failures(root_, (*contract)->text);
    json data = json::object();
    data["contract"] = std::move((*contract)->text);
    // Only the text was moved out above; the two counts in the same object are still valid.
    return core::Envelope::success(std::string(op_name(op_)), std::move(data), (*contract)->blocking,
                                   (*contract)->others);
  }
  Answer operator()(const ops::Brief& op) const {
    // Depends on the intent alone, so the project root is not used.
    return core::Envelope::success(std::string(op_name(op_)), encode_found_brief(found_brief(op.intent)));
  }
  Answer operator()(const ops::Found& op) const {
    auto outcome = found_project(root_, op.name, op.intent, op.design);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // The outcome is a variant: a list of problems becomes a failure envelope with one problem per
    // line, so the caller gets all of them at once; otherwise it holds the new layout.
    if (auto* problems = std::get_if<std::vector<FoundProblem>>(&*outcome)) {
      return core::Envelope::failure(std::string(op_name(op_)), one_per_line(encode_found_problems(*problems)));
    }
    return core::Envelope::success(std::string(op_name(op_)), encode_found_report(std::get<NewLayout>(*outcome)));
  }
  Answer operator()(const ops::Emit& op) const {
    // Loaded before the analysis, so a project without a spec is refused without analyzing its
    // code.
    auto spec = load_spec(root_);
    if (!spec) return std::unexpected(spec.error());
    if (!*spec) return refusal("cli.no-spec-yet");
    look::RepoAnalysis analysis = look::analyze_with_store(root_);
    note_store(analysis.store_problem);
    // The last argument is the inverse of op.check, so a request to check passes false.
    auto emitted = emit_agents_files(root_, analysis, **spec, !op.check);
    if (!emitted) return std::unexpected(std::move(emitted.error()));
    // Gives the paths with forward slashes, so the answer reads the same on each platform.
    auto slash_texts = [](const std::vector<std::filesystem::path>& files) {
      json out = json::array();
      for (const std::filesystem::path& f : files) out.push_back(core::path_to_slash_string(f));
      return out;
    };
    json data = json::object();
    data["kept"] = slash_texts(emitted->kept);
    data["stale"] = slash_texts(emitted->stale);
    data["written"] = slash_texts(emitted->written);
    // Stale files count as warnings: two of them give 0 blocking and 2 others.
    return core::Envelope::success(std::string(op_name(op_)), std::move(data), 0, emitted->stale.size());
  }
  Answer operator()(const ops::Decided& op) const {
    // A region the request names is refused before anything is read.
    if (op.region && !decided_region_usable(*op.region)) return std::unexpected(unusable_decided_region());
    // Looked up even when the request names a region, because the ticket id is wanted as well. An
    // unreadable ledger stops the decision only if no region was named.
    Placement place = place_by_ticket(root_, op.region);
    note_store(place.store_problem);
    if (!place.region) return refusal("decided.no-region");
    auto outcome = record_decision(root_, *place.region, op.what, op.why, op.about, op.supersedes, place.task,
                                   op.deadend ? kDeadEnd : "");
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // Problems with the decision's content are a refusal that lists them; the error above is for
    // work that could not be carried out.
    if (auto* problems = std::get_if<std::vector<DecidedProblem>>(&*outcome)) {
      return core::Envelope::failure(std::string(op_name(op_)), one_per_line(decided_problem_text(*problems)));
    }
    const Decision& decision = std::get<Decision>(*outcome);
    json data = encode_decision(decision);
    data["region"] = *place.region;
    // Put together from the region's folder and the decision's own file stem, so it has to follow
    // the naming that record_decision uses when it writes the file.
    data["path"] = core::path_to_slash_string(decided_region_dir(root_, *place.region) /
                                              (decision_file_stem(decision) + ".toml"));
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }
  Answer operator()(const ops::Context& op) const {
    auto report = context_for_paths(root_, op.paths);
    if (!report) return std::unexpected(std::move(report.error()));
    note_store(report->store_problem);
    // A flag, not a count: one path outside or five both give a single warning.
    return core::Envelope::success(std::string(op_name(op_)), encode_ticket(*report), any_outside(*report) ? 1 : 0);
  }
  Answer operator()(const ops::Assign& op) const {
    auto outcome = assign_region(root_, op.region, op.task, op.ticket);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // The string alternative is the reason no assignment was made, and it becomes the text of the
    // failure envelope.
    if (auto* why = std::get_if<std::string>(&*outcome)) return core::Envelope::failure(std::string(op_name(op_)), *why);
    // A non-const reference, so that the text can be moved out below instead of copied.
    Assignment& assigned = std::get<Assignment>(*outcome);
    note_store(assigned.store_problem);
    json data = json::object();
    data["assignment"] = std::move(assigned.text);
    // The key stays present and is null without a ticket, so a reader of the answer need not test
    // for it.
    data["ticket"] = assigned.ticket ? json(*assigned.ticket) : json(nullptr);
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }
  Answer operator()(const ops::View&) const {
    auto view = view_op(root_);
    if (!view) return std::unexpected(std::move(view.error()));
    auto data = encode_view(*view);
    // The encoded view is optional too; without one the answer is still a success, with null as
    // its data.
    return core::Envelope::success(std::string(op_name(op_)), data ? std::move(*data) : json(nullptr));
  }
  Answer operator()(const ops::Adopt& op) const {
    // The default name stands in only when no name was given; a name that is given, even an empty
    // one, is passed on as it is.
    auto adopted = adopt_template(root_, op.template_, op.name ? *op.name : default_project_name(root_));
    if (!adopted) return std::unexpected(std::move(adopted.error()));
    note_store(adopted->store_problem);
    json data = json::object();
    data["spec"] = core::path_to_slash_string(adopted->spec_path);
    data["template"] = op.template_;
    // The share is worked out from the same fit whose unplaced entries are reported below, so the
    // two figures agree.
    data["ratio"] = arch::fit_share(adopted->fit);
    data["accepted"] = adopted->accepted;
    data["unplaced"] = adopted->fit.unplaced;
    data["has_tests"] = adopted->has_tests;
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }
  // Raises a proposal from the project itself where Adopt starts from a named template; the
  // default for the name is the same.
  Answer operator()(const ops::Init& op) const {
    auto raised = propose_init(root_, op.name ? *op.name : default_project_name(root_));
    if (!raised) return std::unexpected(std::move(raised.error()));
    note_store(raised->store_problem);
    json data = json::object();
    data["spec"] = core::path_to_slash_string(raised->spec_path);
    data["modules"] = raised->proposal.spec.modules.size();
    // The gates come from the proposal's hints, while the module count above comes from its spec.
    data["gates"] = encode_init_modules(raised->proposal.hints);
    data["has_tests"] = raised->has_tests;
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }
  Answer operator()(const ops::Accept&) const {
    auto accepted = accept_current_findings(root_);
    if (!accepted) return std::unexpected(accepted.error());
    // An empty inner value means there was no spec to accept findings against: a refusal, not an
    // error.
    if (!*accepted) return refusal("rev.no-spec");
    note_store((*accepted)->store_problem);
    json data = json::object();
    data["accepted"] = (*accepted)->accepted;
    data["baseline"] = core::path_to_slash_string((*accepted)->file);
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }

  Answer operator()(const ops::Approve&) const {
    // A hand edit enters the chain before it is approved; `revision` names it.
    auto approval = approve_current_spec(root_);
    if (!approval) return std::unexpected(approval.error());
    json data = json::object();
    data["lock"] = core::path_to_slash_string(approval->lock);
    // Unlike the null ticket of Assign, this key is left out when no revision was made, so readers
    // must test for it.
    if (approval->revision) data["revision"] = core::path_to_slash_string(*approval->revision);
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }

  // Work tickets.
  Answer operator()(const ops::Start& op) const {
    // No third argument is given from here; the task is all the request supplies.
    auto started = start_ticket(root_, op.task, std::nullopt);
    if (!started) return std::unexpected(std::move(started.error()));
    return core::Envelope::success(std::string(op_name(op_)), encode_start_result(*started));
  }
  Answer operator()(const ops::Finish& op) const {
    auto finished = finish_ticket(root_, op.id);
    if (!finished) return std::unexpected(std::move(finished.error()));
    uint64_t blocking = 0, others = 0;
    // The conditional yields one of the two counters itself, so the increment lands there: three
    // items with one blocking give 1 and 2.
    for (const IntroducedItem& item : finished->introduced) ++(item.blocking ? blocking : others);
    return core::Envelope::success(std::string(op_name(op_)), encode_finish_result(*finished), blocking, others);
  }
  Answer operator()(const ops::Tasks&) const {
    auto tickets = list_open_tasks(root_);
    if (!tickets) return std::unexpected(std::move(tickets.error()));
    json data = json::object();
    data["tasks"] = encode_task_rows(*tickets);
    // Failed tickets are the blocking count, so a list of open tickets without a failed one blocks
    // nothing.
    return core::Envelope::success(std::string(op_name(op_)), std::move(data), count_failed(*tickets));
  }
  Answer operator()(const ops::Plan& op) const {
    look::RepoAnalysis analysis = look::analyze_with_store(root_);
    note_store(analysis.store_problem);
    auto spec = load_spec(root_);
    // Only a spec that fails to load is an error. A missing one is allowed and reaches build_plan
    // as a null pointer, where Emit would refuse.
    if (!spec) return std::unexpected(spec.error());
    Plan plan = build_plan(analysis, *spec ? &**spec : nullptr, op.agents);
    // An unavailable plan is a refusal with its own reason, or with an empty text if it gives
    // none.
    if (!plan.available) return core::Envelope::failure(std::string(op_name(op_)), plan.why.value_or(""));
    return core::Envelope::success(std::string(op_name(op_)), encode_plan(plan));
  }
  Answer operator()(const ops::Doctor&) const {
    // The report's bad findings become the blocking count and its warnings the others, so trouble
    // in the project is still a successful answer.
    DoctorReport report = run_doctor(root_);
    return core::Envelope::success(std::string(op_name(op_)), encode_doctor_report(report), report.bad, report.warn);
  }
  Answer operator()(const ops::Board& op) const {
    // The result matters only for its error, so it is scoped to the if; the seats are counted from
    // the board itself below.
    if (auto written = write_board(root_, op.seats); !written) return std::unexpected(std::move(written.error()));
    // Read back after the write, so the answer gives the seats the stored board holds and not the
    // ones that were asked for. The order of these two calls matters.
    size_t seats = read_board(root_).seats.size();
    json data = json::object();
    data["arranged"] = seats > 0;
    data["seats"] = seats;
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }
  Answer operator()(const ops::Conflict& op) const {
    look::RepoAnalysis analysis = look::analyze_with_store(root_);
    note_store(analysis.store_problem);
    ConflictReport report = conflict_op(analysis, op.a, op.b);
    // Tested before the findings are counted, so a comparison that could not be made is not
    // reported as one without conflicts.
    if (!report.available) return core::Envelope::failure(std::string(op_name(op_)), report.why.value_or(""));
    uint64_t blocking = std::count_if(report.findings.begin(), report.findings.end(),
                                      [](const ConflictFinding& f) { return f.blocking; });
    // The blocking findings are a subset of the list, so the unsigned subtraction cannot wrap:
    // five findings with two blocking leave 3.
    uint64_t others = report.findings.size() - blocking;
    return core::Envelope::success(std::string(op_name(op_)), encode_conflict_report(report), blocking, others);
  }
  Answer operator()(const ops::Diverged&) const {
    look::RepoAnalysis analysis = look::analyze_with_store(root_);
    note_store(analysis.store_problem);
    DivergenceReport report = diverged(analysis);
    uint64_t pairs = report.found.size();
    // Pairs that diverged count as warnings only; the blocking count is fixed at 0.
    return core::Envelope::success(std::string(op_name(op_)), encode_diverged_report(report), 0, pairs);
  }
  Answer operator()(const ops::Decide& op) const {
    // The current time is handed in as an argument, so decide gets its clock from the caller.
    auto verdict = decide(root_, op.dismiss, op.unmute, now_seconds());
    if (!verdict) return std::unexpected(std::move(verdict.error()));
    // Filled from the verdict because this arm holds no analysis to give to note_passed_over. The
    // other notices are left as they were.
    if (notices_ != nullptr) {
      notices_->passed_over = verdict->passed_over;
      notices_->not_compared = verdict->too_large;
    }
    // At most one of the two counts is 1: Interrupt gives 1 and 0, Notify gives 0 and 1, and an
    // action that is neither gives 0 and 0.
    uint64_t blocking = verdict->action == InterruptAction::Interrupt ? 1 : 0;
    uint64_t warnings = verdict->action == InterruptAction::Notify ? 1 : 0;
    return core::Envelope::success(std::string(op_name(op_)), write_decide_verdict(*verdict), blocking, warnings);
  }
  Answer operator()(const ops::Park& op) const {
    // Checked before the ledger is opened, so an unusable name fails early and as an error, while
    // a missing region further down is a refusal.
    if (op.region && region_name_unusable(*op.region)) {
      return std::unexpected(unusable_handoff_region());
    }
    Placement place = place_by_ticket(root_, op.region);
    note_store(place.store_problem);
    if (!place.region) return refusal("decided.no-region");
    // One non-blank entry is enough, either the next step or anything done. A handoff of only
    // spaces, or of U+3000, counts as empty and is refused before a file is written.
    bool says_something = !core::is_blank(op.next) || std::any_of(op.done.begin(), op.done.end(), [](const auto& d) {
                            return !core::is_blank(d);
                          });
    if (!says_something) return refusal("handoff.empty");
    auto path = write_handoff(root_, *place.region, op.done, op.next, place.task);
    if (!path) return std::unexpected(std::move(path.error()));
    json data = json::object();
    data["note"] = i18n::lookup_message("handoff.parked-note");
    data["path"] = core::path_to_slash_string(*path);
    data["region"] = *place.region;
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }
  Answer operator()(const ops::Repair&) const {
    // Repair hands back its report directly, so there is no error to pass on; what went wrong has
    // to be read from the report.
    return core::Envelope::success(std::string(op_name(op_)), encode_repair(repair_project(root_)));
  }
  Answer operator()(const ops::Begin&) const {
    auto begun = begin_project(root_);
    if (!begun) return std::unexpected(std::move(begun.error()));
    return core::Envelope::success(std::string(op_name(op_)), encode_begin(*begun));
  }
  // The findings memory and the run ledger.
  Answer operator()(const ops::Stopped& op) const {
    // The limit applies only when the request leaves it out; a limit of 0 is a value and is passed
    // on.
    auto summary = stopped_tallies(root_, op.limit.value_or(kStoppedLimit));
    // This error has a type of its own and has to be turned into the core error that Answer
    // carries; Past does the same.
    if (!summary) return std::unexpected(summary.error().core_error());
    json data = json::object();
    data["stopped"] = encode_stopped_records(summary->entries);
    data["tally"] = encode_stopped_tally(*summary);
    return core::Envelope::success(std::string(op_name(op_)), std::move(data));
  }
  Answer operator()(const ops::Past& op) const {
    auto history = past_entries(root_, op.symbol, op.path, op.limit.value_or(kPastLimit));
    if (!history) return std::unexpected(history.error().core_error());
    return core::Envelope::success(std::string(op_name(op_)), encode_symbol_history(*history));
  }
  Answer operator()(const ops::Ci& op) const {
    auto report = ci_op(root_, op.base);
    if (!report) return std::unexpected(std::move(report.error()));
    note_store(report->store_problem);
    // ci_envelope builds the whole answer, counts included, so the operation's name is not passed
    // here.
    return ci_envelope(*report);
  }

 private:
  /// The operation ran but cannot do its job, for the reason the key words.
  Answer refusal(std::string_view key) const {
    // A failure envelope is still a value of Answer, so dispatch_op hands it back as a result and
    // not as an error.
    return core::Envelope::failure(std::string(op_name(op_)), std::string(i18n::lookup_message(key)));
  }

  /// The work behind the operation is not part of this program yet; saying
  /// so is better than an answer that pretends.
  Answer unavailable() const {
    return std::unexpected(
        core::CoreError::io_message(fmt::format("operation {} is not available in this build", op_name(op_))));
  }

  void note_store(const std::optional<std::string>& problem) const {
    // The first problem wins: an arm may call this more than once, and a later problem does not
    // replace an earlier one. A problem already in the notices when the caller passes them in
    // stays too.
    if (notices_ != nullptr && problem && !notices_->store_problem) notices_->store_problem = problem;
  }

  // Overwrites the lists, unlike note_store, so the last call counts. A null behavior means none
  // was made and leaves status_blocker alone.
  void note_passed_over(const look::RepoAnalysis& analysis, const look::BehaviorAnalysis* behavior) const {
    if (notices_ == nullptr) return;
    notices_->unparsed = analysis.extraction.too_large;
    notices_->passed_over = analysis.extraction.passed_over;
    if (behavior != nullptr) notices_->status_blocker = behavior->blocked_by;
  }

  const std::filesystem::path& root_;
  const Op& op_;
  // Not owned and may be null when the caller wants no notices, so each use tests it first.
  OpNotices* notices_;
};

}  // namespace

core::Result<core::Envelope> dispatch_op(const std::filesystem::path& root, const Op& op, OpNotices* notices) {
  // The variant's alternative picks the overload at run time, while a new operation without an arm
  // fails to compile. The temporary Arms lives until visit returns, which is long enough for its
  // references.
  return std::visit(Arms(root, op, notices), op);
}

// For callers that want one envelope in each case: an error from the dispatch is turned into a
// failure envelope. Callers that must tell errors from refusals use dispatch_op.
core::Envelope answer_op(const std::filesystem::path& root, const Op& op, OpNotices* notices) {
  auto answer = dispatch_op(root, op, notices);
  if (!answer) return engine_error_envelope(op, answer.error());
  return std::move(*answer);
}

core::Envelope engine_error_envelope(std::string_view op_name, const core::CoreError& error) {
  // The error is put into words here through the catalog, so the envelope carries text for a
  // reader and no longer the error's code as such.
  return core::Envelope::failure(std::string(op_name), i18n::describe_core_error(error));
}

}  // namespace gw::engine
