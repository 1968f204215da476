// The history of the spec: the chain's head, each revision's clause changes, and a clause search.
#include "gw/engine/chain/spec_history.h"

#include <array>

namespace gw::engine {

namespace {

// Reads the revision chain through list_revisions and gives it back as its last entry, as clause
// differences between neighbours, or as a flat list of differences that hold a text. The search is
// built on revision_history, which is built on chain_history, so a failure to read the chain ends
// it before any clause is compared. Nothing is kept between calls: each call that takes a root
// reads the chain again.
constexpr std::array<std::string_view, 3> kChangeKindTexts = {"added", "changed", "removed"};

bool holds(const spec::Clause& clause, std::string_view needle) {
  // An empty needle is found at position 0, so it matches every clause.
  return clause.id.find(needle) != std::string::npos || clause.text.find(needle) != std::string::npos;
}

}  // namespace

core::Result<std::optional<SpecHead>> head_revision(const std::filesystem::path& root) {
  auto chain = list_revisions(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (chain->empty()) return std::nullopt;
  // The chain is local and dropped on return, so its last spec and digest can be moved out.
  RevisionEntry& last = chain->back();
  return SpecHead{std::move(last.spec), std::move(last.digest), last.version};
}

std::vector<HistoryItem> chain_history(std::span<const RevisionEntry> chain) {
  std::vector<HistoryItem> history;
  history.reserve(chain.size());
  // Each spec's clauses are built once and serve both comparisons it is in.
  std::vector<spec::Clause> before = spec::clause_list(spec::Spec{});
  for (const RevisionEntry& entry : chain) {
    std::vector<spec::Clause> after = spec::clause_list(entry.spec);
    history.push_back({entry.revision, spec::spec_clauses(before, after)});
    // This must follow the comparison, since the move empties what it compared. Three entries take
    // four clause lists, the default's included.
    before = std::move(after);
  }
  return history;
}

core::Result<std::vector<HistoryItem>> revision_history(const std::filesystem::path& root) {
  auto chain = list_revisions(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  return chain_history(*chain);
}

// The kind's number is the index, so the table must keep the enumerators' order: Removed is 2 and
// gives "removed".
std::string_view change_kind_text(ChangeKind kind) { return kChangeKindTexts[static_cast<size_t>(kind)]; }

core::Result<std::vector<ClauseChange>> find_clause_changes(const std::filesystem::path& root,
                                                            std::string_view needle) {
  auto history = revision_history(root);
  if (!history) return std::unexpected(std::move(history.error()));
  std::vector<ClauseChange> hits;
  for (const HistoryItem& item : *history) {
    auto hit = [&](const spec::Clause& clause, ChangeKind kind) {
      if (holds(clause, needle)) hits.push_back({item.revision, clause.text, item.revision.version, kind});
    };
    for (const spec::Clause& c : item.changes.added) hit(c, ChangeKind::Added);
    // A word that the change took out of the clause is not found here.
    for (const auto& pair : item.changes.changed) hit(pair.after, ChangeKind::Changed);
    for (const spec::Clause& c : item.changes.removed) hit(c, ChangeKind::Removed);
  }
  return hits;
}

}  // namespace gw::engine
