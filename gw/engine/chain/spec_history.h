// The revision chain read as a story of promises, clause by clause.
// Every revision is told by the clauses it added, changed or removed against
// the one before it. Read-only: nothing here writes, and a broken chain is
// read as it stands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/spec/clauses.h"
#include "gw/spec/model.h"

namespace gw::engine {

/// The effective spec: the latest revision's tables, their canonical digest
/// (what a proposal names as `based_on`) and its version.
struct SpecHead {
  spec::Spec spec;
  std::string digest;
  uint32_t version = 0;
};

/// The last entry of the chain (before the revision folder exists, the spec
/// file itself as version 0); no value for an empty chain.
core::Result<std::optional<SpecHead>> head_revision(const std::filesystem::path& root);

/// One revision with what it did to the clauses of the one before it.
struct HistoryItem {
  spec::Revision revision;
  spec::ClauseChanges changes;
};

/// The history of a chain already read: the first revision against the
/// default spec, so that it shows what it introduced, every later one against
/// its predecessor in version order.
std::vector<HistoryItem> chain_history(std::span<const RevisionEntry> chain);

/// chain_history of the project's chain, in chain order; empty without one.
core::Result<std::vector<HistoryItem>> revision_history(const std::filesystem::path& root);

enum class ChangeKind : uint8_t { Added, Changed, Removed };
/// "added", "changed" or "removed".
std::string_view change_kind_text(ChangeKind kind);

/// One clause a revision added, changed or removed.
struct ClauseChange {
  spec::Revision revision;  // the revision that made the change
  std::string text;         // the clause's text; for a change, the later one
  uint32_t version = 0;
  ChangeKind kind = ChangeKind::Added;
};

/// Every change of a clause whose id or text holds `needle` (bytes, case
/// sensitive; for a change the later clause is tested), in chain order and
/// within a revision added, changed, removed. An empty needle matches all.
core::Result<std::vector<ClauseChange>> find_clause_changes(const std::filesystem::path& root,
                                                            std::string_view needle);

}  // namespace gw::engine
