// Stacking a revision: the draft checked against the head, then revision, spec and lock written.
#include "gw/engine/chain/spec_revisions.h"

#include <cerrno>
#include <limits>
#include <utility>

#include "gw/core/fs.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/time_text.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/read.h"
#include "gw/spec/write.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

core::CoreError catalogue_error(std::string_view key, const i18n::Slots& slots = {}) {
  return core::CoreError::spec(i18n::message(key, slots));
}

/// Takes the folder's lock when the chain has begun; none before the origin
/// was kept, when there is nothing to lock and nothing to stack on.
core::Result<std::optional<FolderLock>> lock_if_chained(const fs::path& root) {
  if (auto refused = refuse_linked_data_dir(root); !refused) return std::unexpected(std::move(refused.error()));
  if (!chain_started(root)) return std::nullopt;
  auto held = lock_revision_folder(root);
  if (!held) return std::unexpected(std::move(held.error()));
  return std::move(*held);
}

/// The chain a revision may be stacked on: whole and not empty.
core::Result<std::vector<RevisionEntry>> stackable_chain(const fs::path& root) {
  auto chain = list_revisions(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (auto link = find_broken_link(*chain)) return std::unexpected(core::CoreError::spec(broken_link_text(*link)));
  if (chain->empty()) return std::unexpected(catalogue_error("rev.no-spec"));
  return chain;
}

/// The ids of the clauses of `head` that `next` no longer has, in head order.
std::vector<std::string> dropped_clause_ids(const spec::Spec& head, const spec::Spec& next) {
  std::vector<std::string> ids;
  for (spec::Clause& gone : spec::spec_clauses(head, next).removed) ids.push_back(std::move(gone.id));
  return ids;
}

/// A person's revision of the head: built on its digest, naming every clause
/// it drops, so that only a missing reason can refuse it.
RevisionDraft person_draft(const RevisionEntry& head, spec::Spec next, std::string title, std::string why) {
  RevisionDraft draft;
  draft.removes = dropped_clause_ids(head.spec, next);
  draft.spec = std::move(next);
  draft.title = std::move(title);
  draft.why = std::move(why);
  draft.origin = spec::Origin::Human;
  draft.based_on = head.digest;
  return draft;
}

/// Leaves `spec.toml` as it is when it already holds the tables (its comments
/// and layout are the person's), else writes them whole.
core::Result<void> bring_spec_file_in_line(const fs::path& root, const spec::Spec& tables) {
  fs::path path = spec_file(root);
  auto live = spec::parse_spec(path);
  if (live && spec_tables_equal(*live, tables)) return {};
  return core::write_file_atomic_below(root, path.lexically_relative(root), spec::write_spec_tables(tables));
}

/// Checks the draft against the head and stacks it as the next version. The
/// caller holds the folder's lock and read `head` under it.
core::Result<RevisionOutcome> stack_on(const FolderLock& held, const fs::path& root,
                                       const RevisionEntry& head, RevisionDraft draft) {
  // A hand-made chain could reach the top of the version range; wrapping to 0
  // would file a revision under the origin's number.
  if (head.version == std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(core::CoreError::io(EOVERFLOW).at_file(head.path));
  }
  uint32_t version = head.version + 1;
  spec::Versioned next{spec::Revision{version, std::move(draft.title), std::move(draft.why), draft.origin,
                                      std::move(draft.based_on), std::move(draft.evidence), std::move(draft.removes),
                                      utc_now_text(), std::nullopt},
                       std::move(draft.spec)};
  std::vector<spec::RevisionProblem> problems = spec::clause_diff(head.spec, head.digest, next, version);
  if (!problems.empty()) return Rejected{std::move(problems)};

  std::string file_name = revision_file_name(version, next.revision.title);
  auto created = create_revision_file(held, root, next, file_name);
  if (!created) return std::unexpected(std::move(created.error()));
  // Under the lock the head is the highest version, so a file already filed
  // under the next number was named by hand against its content; it is never
  // replaced.
  if (!*created) return std::unexpected(core::CoreError::io(EEXIST).at_file(revision_dir(root) / file_name));
  if (auto live = bring_spec_file_in_line(root, next.spec); !live) return std::unexpected(std::move(live.error()));
  auto lock = approve_spec(root);
  if (!lock) return std::unexpected(std::move(lock.error()));
  return Stacked{std::move(**created)};
}

}  // namespace

bool spec_tables_equal(const spec::Spec& a, const spec::Spec& b) {
  return spec::write_spec_tables(a) == spec::write_spec_tables(b);
}

core::Result<RevisionOutcome> record_revision(const fs::path& root, RevisionDraft draft) {
  if (auto refused = refuse_linked_data_dir(root); !refused) return std::unexpected(std::move(refused.error()));
  if (auto origin = ensure_spec_origin(root); !origin) return std::unexpected(std::move(origin.error()));
  auto held = lock_revision_folder(root);
  if (!held) return std::unexpected(std::move(held.error()));
  auto chain = stackable_chain(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  return stack_on(*held, root, chain->back(), std::move(draft));
}

core::Result<RevisionOutcome> accept_hand_edit(const fs::path& root, std::string why) {
  auto held = lock_if_chained(root);
  if (!held) return std::unexpected(std::move(held.error()));
  // Read under the lock, so that an edit is taken as it stands after any
  // stack that was running.
  auto edited = spec::parse_spec(spec_file(root));
  if (!edited) return std::unexpected(std::move(edited.error()));
  if (!*held) return std::unexpected(catalogue_error("rev.no-origin-yet"));
  auto chain = stackable_chain(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  const RevisionEntry& head = chain->back();
  return stack_on(**held, root, head,
                  person_draft(head, std::move(*edited), std::string(i18n::lookup_message("rev.hand-edit-title")),
                               std::move(why)));
}

core::Result<RevisionOutcome> revert_revision(const fs::path& root, uint32_t version, std::string why) {
  auto held = lock_if_chained(root);
  if (!held) return std::unexpected(std::move(held.error()));
  auto chain = list_revisions(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  size_t at = 0;
  while (at < chain->size() && (*chain)[at].version != version) ++at;
  std::string v = std::to_string(version);
  if (at == chain->size()) return std::unexpected(catalogue_error("rev.no-version", {{"v", v}}));
  // Without a folder the chain is the spec file alone, whose one revision is
  // its first: `held` is set whenever there is a revision before the target.
  if (at == 0 || !*held) return std::unexpected(catalogue_error("rev.cannot-revert-origin"));
  spec::Spec before = (*chain)[at - 1].spec;
  if (auto link = find_broken_link(*chain)) return std::unexpected(core::CoreError::spec(broken_link_text(*link)));
  const RevisionEntry& head = chain->back();
  RevisionDraft draft = person_draft(head, std::move(before), i18n::message("rev.revert-title", {{"v", v}}),
                                     std::move(why));
  draft.evidence = {i18n::message("rev.revert-evidence", {{"v", v}})};
  return stack_on(**held, root, head, std::move(draft));
}

core::Result<Approval> approve_current_spec(const fs::path& root) {
  return approve_spec_into_chain(root, std::string(i18n::lookup_message("rev.approved-edit-title")),
                                 std::string(i18n::lookup_message("rev.approved-edit-why")));
}

core::Result<Approval> approve_spec_into_chain(const fs::path& root, std::string title, std::string why) {
  auto held = lock_if_chained(root);
  if (!held) return std::unexpected(std::move(held.error()));
  if (!*held) {
    auto lock = approve_spec(root);
    if (!lock) return std::unexpected(std::move(lock.error()));
    return Approval{std::move(*lock), std::nullopt};
  }
  auto current = spec::parse_spec(spec_file(root));
  if (!current) return std::unexpected(std::move(current.error()));
  auto chain = list_revisions(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  // The head already says what the file says (at most its comments or layout
  // differ): approving records the text, and the chain has nothing to add.
  if (chain->empty() || spec_tables_equal(chain->back().spec, *current)) {
    auto lock = approve_spec(root);
    if (!lock) return std::unexpected(std::move(lock.error()));
    return Approval{std::move(*lock), std::nullopt};
  }
  if (auto link = find_broken_link(*chain)) return std::unexpected(core::CoreError::spec(broken_link_text(*link)));
  const RevisionEntry& head = chain->back();
  auto outcome =
      stack_on(**held, root, head, person_draft(head, std::move(*current), std::move(title), std::move(why)));
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (auto* refused = std::get_if<Rejected>(&*outcome)) {
    // A person's revision on the head it was built from, with every dropped
    // clause named and a reason from the catalogue, has nothing to refuse; an
    // empty reason in a catalogue would be the one way here.
    std::string text;
    for (const spec::RevisionProblem& p : refused->problems) {
      if (!text.empty()) text += '\n';
      text += spec::revision_problem_text(p);
    }
    return std::unexpected(core::CoreError::spec(std::move(text)));
  }
  return Approval{spec_lock_file(root), std::move(std::get<Stacked>(*outcome).path)};
}

}  // namespace gw::engine
