// Stacking revisions on the approved chain: proposals, hand edits, reverts and approvals.
// Stacking is the only way the spec of record changes once it has a chain. An
// agent proposes, a person accepts a hand edit or reverts a revision, and
// approving a hand edit stacks it too; all of them end in one checked step that
// writes the revision file, brings `.gantrywell/spec.toml` in line and approves
// it. A refusal lists every problem at once and writes nothing.
//
// Each stacker holds the revision folder's lock from reading the head to
// writing the approval lock, so that two at once never build on one head: the
// second reads the first one's revision as its head.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gw/core/error.h"
#include "gw/spec/clauses.h"
#include "gw/spec/model.h"

namespace gw::engine {

/// What a revision puts forward: its spec tables and its header's own fields.
struct RevisionDraft {
  spec::Spec spec;
  std::string title;
  std::string why;
  spec::Origin origin = spec::Origin::Human;
  std::vector<std::string> evidence;
  std::vector<std::string> removes;  // clause ids declared as dropped
  std::string based_on;              // digest of the revision it was built on
};

/// The revision was stacked: its file in the revision folder.
struct Stacked {
  std::filesystem::path path;
};
/// The revision was refused for these problems, in the order they were found;
/// nothing was written.
struct Rejected {
  std::vector<spec::RevisionProblem> problems;
};
using RevisionOutcome = std::variant<Stacked, Rejected>;

/// Equal as the chain sees them: the same canonical text of the spec tables.
bool spec_tables_equal(const spec::Spec& a, const spec::Spec& b);

/// Checks `draft` against the head of the chain (keeping the current spec as
/// the origin first when there is no chain yet) and stacks it as the next
/// version: the revision file, then `spec.toml` (rewritten only when its tables
/// differ, so its comments survive), then the approval lock. Errors: a broken
/// chain (the broken-link text), an empty one (`rev.no-spec`), reading or
/// writing; a step that fails after the revision file was written leaves that
/// file in place.
core::Result<RevisionOutcome> record_revision(const std::filesystem::path& root, RevisionDraft draft);

/// Stacks the current `spec.toml`, edited by a person, as a revision of origin
/// human titled `rev.hand-edit-title`; every clause the edit dropped is named
/// as removed. `rev.no-origin-yet` when there is no chain to stack it on, for
/// then the text before the edit would be lost.
core::Result<RevisionOutcome> accept_hand_edit(const std::filesystem::path& root, std::string why);

/// Stacks, as a person's revision, the spec as it stood before revision
/// `version`, undoing it and every revision after it; titled and grounded by
/// `rev.revert-title` and `rev.revert-evidence`. `rev.no-version` for a version
/// the chain does not hold, `rev.cannot-revert-origin` for its first revision.
core::Result<RevisionOutcome> revert_revision(const std::filesystem::path& root, uint32_t version,
                                              std::string why);

/// What an approval wrote: the approval lock, and the revision that took a
/// hand edit into the chain first, when there was one.
struct Approval {
  std::filesystem::path lock;
  std::optional<std::filesystem::path> revision;
};

/// Approves the current `spec.toml` the way a person means it. Without a
/// chain, approve_spec. With one, a spec whose tables differ from the head is
/// a hand edit and is stacked first (as accept_hand_edit does, under the
/// approval's own title and reason), so that the approved spec is always the
/// head of the chain; a spec that does not parse is refused with the parse
/// error and nothing is written.
core::Result<Approval> approve_current_spec(const std::filesystem::path& root);

/// approve_current_spec with the title and reason of the revision that takes
/// a spec differing from the head into the chain (a person's revision naming
/// every clause it drops). Founding a spec over an existing chain comes through
/// here, so that the new spec becomes the head instead of standing beside it.
core::Result<Approval> approve_spec_into_chain(const std::filesystem::path& root, std::string title,
                                               std::string why);

}  // namespace gw::engine
