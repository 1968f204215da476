/*
 * Turns a spec into a flat list of clauses, matches two such lists by id, and uses the result to
 * work out what stands against a revision. Ids are the join key; sentences are compared only to
 * tell a reworded clause from an unchanged one. The sentences come from the message catalog, so
 * both lists of a comparison have to be built in the same language or clauses would look changed.
 * The folder lists are built in step with the clause list, entry i for clause i. Problems leave
 * the check as typed values and become sentences in a separate step.
 */
#include "gw/spec/clauses.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gw/core/overload.h"
#include "gw/core/white_space.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/contract.h"
#include "gw/spec/globs.h"

namespace gw::spec {

namespace {

// Keeps the order given, and the result ends up in clause sentences, so reordering a layer's globs
// or an allow list shows as a changed clause.
std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

Clause clause(std::string id, std::string_view key, const i18n::Slots& slots = {}) {
  return Clause{std::move(id), i18n::message(key, slots)};
}

// The id carries only what identifies a rule; limits and lists go into the sentence. Raising a
// max-files limit from 40 to 50 therefore keeps the id and changes the text. There is no catch-all
// branch, so a new rule kind does not compile until it gets a clause here.
Clause rule_clause(const Rule& rule) {
  return std::visit(
      core::Overload{
          [](const Forbid& r) {
            // Both ends are in the id, so changing either one reads as one clause removed and
            // another added.
            return clause(fmt::format("rule:forbid:{}>{}", r.from, r.to), "clause.forbid",
                          {{"from", r.from}, {"to", r.to}});
          },
          [](const Acyclic& r) { return clause("rule:acyclic:" + r.scope, "clause.acyclic", {{"scope", r.scope}}); },
          [](const MaxFanIn& r) {
            return clause("rule:max-fan-in:" + r.target, "clause.max-fan-in",
                          {{"target", r.target}, {"n", std::to_string(r.limit)}});
          },
          [](const MaxFiles& r) {
            return clause("rule:max-files:" + r.scope, "clause.max-files",
                          {{"scope", r.scope}, {"n", std::to_string(r.limit)}});
          },
          [](const Require& r) { return clause("rule:require:" + r.path, "clause.require", {{"path", r.path}}); },
          [](const SliceEntry& r) {
            return clause("rule:slice-entry:" + r.scope, "clause.slice-entry",
                          {{"scope", r.scope}, {"entry", joined(r.entry)}});
          },
          [](const Dependencies& r) {
            // The id names no scope, so two dependency lists in one spec share it.
            return clause("rule:dependencies", "clause.dependencies",
                          {{"n", std::to_string(r.allow.size())}, {"allow", joined(r.allow)}});
          },
          [](const Reachable& r) {
            return clause("rule:reachable:" + r.scope, "clause.reachable",
                          {{"scope", r.scope}, {"entries", joined(r.entries)}});
          },
          [](const SliceIsolation& r) {
            return clause("rule:slice-isolation:" + r.scope, "clause.slice-isolation", {{"scope", r.scope}});
          },
          [](const Segments& r) {
            return clause("rule:segments:" + r.scope, "clause.segments", {{"scope", r.scope}, {"allow", joined(r.allow)}});
          },
      },
      rule);
}

// Index of the first clause of each id: a repeated id (two forbid rules with
// the same ends, two dependency lists) is matched by its first occurrence only.
using FirstById = std::unordered_map<std::string_view, size_t>;

// The keys are views of the ids inside `clauses`, so the vector must outlive the map and stay
// unmodified while the map is in use. try_emplace leaves an existing key alone: ids a, b, a give a
// at 0 and b at 1.
FirstById first_by_id(const std::vector<Clause>& clauses) {
  FirstById first;
  first.reserve(clauses.size());
  for (size_t i = 0; i < clauses.size(); ++i) first.try_emplace(clauses[i].id, i);
  return first;
}

}  // namespace

// The order here is a contract with clause_folders, which pushes its entries under the same
// conditions.
std::vector<Clause> clause_list(const Spec& spec) {
  std::vector<Clause> clauses;
  // The 3 is room for the intent and the two policy clauses; without an intent one slot stays
  // unused.
  clauses.reserve(spec.layers.size() + spec.modules.size() + spec.rules.size() + 3);
  for (const Layer& layer : spec.layers) {
    clauses.push_back(clause("layer:" + layer.name, "clause.layer", {{"name", layer.name}, {"paths", joined(layer.paths)}}));
  }
  for (const Module& module : spec.modules) {
    clauses.push_back(
        clause("module:" + module.name, "clause.module", {{"name", module.name}, {"paths", joined(module.paths)}}));
  }
  for (const Rule& rule : spec.rules) clauses.push_back(rule_clause(rule));
  // A blank intent is still an intent: only the empty text says none was written.
  if (!spec.project.intent.empty()) {
    clauses.push_back(clause("project:intent", "clause.intent", {{"intent", spec.project.intent}}));
  }
  // Both settings share one id, so flipping the policy is a change of wording and not a removal.
  clauses.push_back(clause("policy:forbid_unspecified_files", spec.policy.forbid_unspecified_files
                                                                   ? "clause.unspecified-forbid"
                                                                   : "clause.unspecified-allow"));
  // The fraction is shown as a whole percent, 0.85 as 85. Two values that round to the same
  // percent give the same sentence and so count as no change.
  clauses.push_back(
      clause("policy:min_coverage", "clause.min-coverage", {{"pct", whole_width(spec.policy.min_coverage * 100)}}));
  return clauses;
}

// The views point into the strings of `spec`, so the caller must keep it alive and unmodified for
// as long as the result is used.
std::vector<std::vector<std::string_view>> clause_folders(const Spec& spec) {
  auto folders_of = [](const std::vector<std::string>& globs) {
    std::vector<std::string_view> out;
    for (const std::string& glob : globs) out.push_back(glob_folder(glob));
    return out;
  };
  std::vector<std::vector<std::string_view>> out;
  out.reserve(spec.layers.size() + spec.modules.size() + spec.rules.size() + 3);
  for (const Layer& layer : spec.layers) out.push_back(folders_of(layer.paths));
  for (const Module& module : spec.modules) out.push_back(folders_of(module.paths));
  for (const Rule& rule : spec.rules) {
    std::vector<std::string_view> folders;
    // The generic lambda serves the kinds that have a `scope`; the exact overloads win over it for
    // the others. A new kind without a `scope` fails to compile until it gets its own branch.
    std::visit(core::Overload{
                   [&](const Forbid& r) { folders.push_back(glob_folder(r.from)); },
                   [&](const MaxFanIn& r) { folders.push_back(glob_folder(r.target)); },
                   [&](const Require& r) { folders.push_back(glob_folder(r.path)); },
                   [](const Dependencies&) {},
                   [&](const auto& r) { folders.push_back(glob_folder(r.scope)); },
               },
               rule);
    out.push_back(std::move(folders));
  }
  // Must test the same condition as clause_list, or the entries after it shift by one against
  // their clauses.
  if (!spec.project.intent.empty()) out.emplace_back();
  out.emplace_back();  // the two policy clauses
  out.emplace_back();
  return out;
}

// An empty folder list covers nothing, which is how dependencies, intent and policy clauses stay
// out.
bool clause_covers(const std::vector<std::string_view>& folders, std::string_view path) {
  return std::ranges::any_of(folders, [&](std::string_view folder) { return path_in_folder(path, folder); });
}

// Two passes: older against newer finds what was removed or reworded, then newer against older
// finds what was added. The clauses are copied into the result, so it does not depend on the
// inputs afterwards.
ClauseChanges spec_clauses(const std::vector<Clause>& older, const std::vector<Clause>& newer) {
  ClauseChanges changes;
  FirstById newer_first = first_by_id(newer);
  for (const Clause& before : older) {
    auto it = newer_first.find(before.id);
    if (it == newer_first.end()) {
      changes.removed.push_back(before);
    } else if (const Clause& after = newer[it->second]; after.text != before.text) {
      changes.changed.push_back({before, after});
    }
  }
  FirstById older_first = first_by_id(older);
  for (const Clause& after : newer) {
    if (!older_first.contains(after.id)) changes.added.push_back(after);
  }
  return changes;
}

ClauseChanges spec_clauses(const Spec& older, const Spec& newer) {
  return spec_clauses(clause_list(older), clause_list(newer));
}

// Checks do not stop at the first failure, so one call reports everything that is wrong. Only
// removed clauses are looked at below; added and changed ones raise no problem.
std::vector<RevisionProblem> clause_diff(const Spec& previous, std::string_view expected_digest,
                                         const Versioned& revision, uint32_t expected_version) {
  const Revision& header = revision.revision;
  std::vector<RevisionProblem> problems;
  if (core::is_blank(header.why)) problems.push_back(NoWhy{});
  if (header.origin == Origin::Ai) {
    // One item that is not blank is enough; an empty list leaves this false.
    bool grounded = false;
    for (const std::string& item : header.evidence) grounded = grounded || !core::is_blank(item);
    if (!grounded) problems.push_back(NoEvidence{});
    // What is being built is the person's to say: compared byte for byte.
    if (previous.project.intent != revision.spec.project.intent) {
      problems.push_back(IntentChanged{previous.project.intent, revision.spec.project.intent});
    }
  }
  if (header.based_on != expected_digest) problems.push_back(Stale{header.based_on, std::string(expected_digest)});
  if (header.version != expected_version) problems.push_back(BadVersion{expected_version, header.version});

  ClauseChanges changes = spec_clauses(previous, revision.spec);
  // Ids must match exactly, with no prefixes or patterns.
  auto named = [&](std::string_view id) {
    for (const std::string& r : header.removes) {
      if (r == id) return true;
    }
    return false;
  };
  // Unnamed removals are gathered into one problem, in the older spec's order.
  SilentRemoval silent;
  for (const Clause& gone : changes.removed) {
    if (!named(gone.id)) silent.clauses.push_back(gone);
  }
  if (!silent.clauses.empty()) problems.push_back(std::move(silent));
  // The reverse check: an id in `removes` must match a clause that really went away. A mistyped id
  // thus yields two problems, the unnamed removal and the unmatched name.
  NotRemoved not_removed;
  for (const std::string& id : header.removes) {
    bool dropped = false;
    for (const Clause& gone : changes.removed) dropped = dropped || gone.id == id;
    if (!dropped) not_removed.ids.push_back(id);
  }
  if (!not_removed.ids.empty()) problems.push_back(std::move(not_removed));
  return problems;
}

std::string revision_problem_text(const RevisionProblem& problem) {
  // Each branch returns std::string because std::visit needs one common return type, hence the
  // explicit conversions of looked-up messages.
  return std::visit(
      core::Overload{
          [](const NoWhy&) { return std::string(i18n::lookup_message("rev.no-why")); },
          [](const NoEvidence&) { return std::string(i18n::lookup_message("rev.no-evidence")); },
          [](const Stale&) { return std::string(i18n::lookup_message("rev.stale")); },
          [](const BadVersion& p) {
            return i18n::message("rev.bad-version",
                                 {{"expected", std::to_string(p.expected)}, {"got", std::to_string(p.got)}});
          },
          [](const SilentRemoval& p) {
            std::string text(i18n::lookup_message("rev.silent-removal"));
            // Uses the sentence stored in the clause, so these lines keep the language the clause
            // was built in.
            for (const Clause& c : p.clauses) text += "\n    " + c.text;
            return text;
          },
          [](const NotRemoved& p) { return i18n::message("rev.not-removed", {{"ids", joined(p.ids)}}); },
          [](const IntentChanged& p) {
            return i18n::message("rev.intent-changed", {{"before", p.before}, {"after", p.after}});
          },
      },
      problem);
}

}  // namespace gw::spec
