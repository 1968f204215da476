// Tests of the spec's history: the fixture chain told clause by clause, search, no or broken chain.
#include "gw/engine/chain/spec_history.h"

#include <gtest/gtest.h>

#include "gw/engine/chain/test_chain.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/write.h"

namespace gw::engine {
namespace {

// Runs the history functions on chains written to disk under root_. The first two tests share the
// fixture chain of four revisions, versions 0 to 3: one checks the head and each revision's
// changes, the other searches them. The third starts with no spec at all, then adds a spec file
// and at last a malformed revision file. The fourth overwrites one revision of the fixture chain.
// Clause ids are compared as whole lists, so a test fails on a wrong order as well as on a missing
// or extra clause.
std::vector<std::string> ids(const std::vector<spec::Clause>& clauses) {
  std::vector<std::string> out;
  for (const spec::Clause& c : clauses) out.push_back(c.id);
  return out;
}

class History : public TestProject {
 protected:
  // The expected clause texts are English. Held as a member, the language setting lasts for the
  // whole test body.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

TEST_F(History, TheFixtureChainToldClauseByClause) {
  ASSERT_TRUE(testing::write_fixture_chain(root_).has_value());
  std::vector<spec::Spec> specs = testing::fixture_chain_specs();

  auto head = head_revision(root_);
  ASSERT_TRUE(head.has_value()) << head.error().detail;
  // The result wraps an optional: the check before rules out an error, this one an empty chain.
  ASSERT_TRUE(head->has_value());
  EXPECT_EQ((*head)->version, 3u);
  EXPECT_EQ((*head)->spec, specs[3]);
  EXPECT_EQ((*head)->digest, canonical_digest(specs[3]));

  auto history = revision_history(root_);
  ASSERT_TRUE(history.has_value()) << history.error().detail;
  ASSERT_EQ(history->size(), 4u);
  const std::vector<HistoryItem>& h = *history;
  // The origin against the default spec: what it introduced, without the
  // policy clauses it left at their defaults.
  EXPECT_EQ(h[0].revision.version, 0u);
  // The list is exact, so a policy clause left at its default would make it fail if it were
  // reported as added.
  EXPECT_EQ(ids(h[0].changes.added), (std::vector<std::string>{"layer:app", "module:billing", "rule:acyclic:src/**"}));
  EXPECT_TRUE(h[0].changes.removed.empty());
  EXPECT_TRUE(h[0].changes.changed.empty());
  // New paths: one changed pair.
  EXPECT_EQ(h[1].revision.title, "Invoices join billing");
  EXPECT_TRUE(h[1].changes.added.empty());
  EXPECT_TRUE(h[1].changes.removed.empty());
  ASSERT_EQ(h[1].changes.changed.size(), 1u);
  EXPECT_EQ(h[1].changes.changed[0].before.text, "Module \"billing\" = src/billing/**");
  EXPECT_EQ(h[1].changes.changed[0].after.text, "Module \"billing\" = src/billing/**, src/invoices/**");
  // A rename: the old clause removed, the new one added.
  EXPECT_EQ(ids(h[2].changes.added), (std::vector<std::string>{"module:payments"}));
  // The id carries the module's name, so the renamed module has no clause of the same id to pair
  // with, and the changed list stays empty.
  EXPECT_EQ(ids(h[2].changes.removed), (std::vector<std::string>{"module:billing"}));
  EXPECT_TRUE(h[2].changes.changed.empty());
  // Nothing changed.
  EXPECT_TRUE(h[3].changes.empty());
  // A revision without changes still has its item, with its own data intact.
  EXPECT_EQ(h[3].revision.at, "2026-03-06T23:59:59Z");
}

TEST_F(History, SearchFindsAdditionChangeAndRemovalInChainOrder) {
  ASSERT_TRUE(testing::write_fixture_chain(root_).has_value());
  auto hits = find_clause_changes(root_, "billing");
  ASSERT_TRUE(hits.has_value()) << hits.error().detail;
  // Version 0 adds the billing clause, version 1 changes it and version 2 removes it. The payments
  // clause added in version 2 does not hold the needle, so there are three hits.
  ASSERT_EQ(hits->size(), 3u);
  const std::vector<ClauseChange>& c = *hits;
  EXPECT_EQ(c[0].version, 0u);
  EXPECT_EQ(c[0].kind, ChangeKind::Added);
  EXPECT_EQ(c[0].text, "Module \"billing\" = src/billing/**");
  EXPECT_EQ(c[1].version, 1u);
  EXPECT_EQ(c[1].kind, ChangeKind::Changed);
  EXPECT_EQ(c[1].text, "Module \"billing\" = src/billing/**, src/invoices/**");  // the later text
  EXPECT_EQ(c[2].version, 2u);
  EXPECT_EQ(c[2].kind, ChangeKind::Removed);
  EXPECT_EQ(c[2].revision.origin, spec::Origin::Ai);
  // Each hit carries the whole revision, not just its version.
  EXPECT_EQ(c[2].revision.evidence.size(), 2u);

  // Ids match as well as texts; the match is case-sensitive; empty matches all.
  auto by_id = find_clause_changes(root_, "module:pay");
  ASSERT_TRUE(by_id.has_value());
  // Only the id can match here: the text begins with a capital and has a space and a quote before
  // the name.
  ASSERT_EQ(by_id->size(), 1u);
  EXPECT_EQ(by_id->front().text, "Module \"payments\" = src/payments/**");
  EXPECT_EQ(find_clause_changes(root_, "BILLING").value().size(), 0u);
  // Three additions in version 0, one change in version 1, an addition and a removal in version 2
  // and nothing in version 3: 3 + 1 + 2 + 0 = 6.
  EXPECT_EQ(find_clause_changes(root_, "").value().size(), 6u);

  EXPECT_EQ(change_kind_text(ChangeKind::Added), "added");
  EXPECT_EQ(change_kind_text(ChangeKind::Changed), "changed");
  EXPECT_EQ(change_kind_text(ChangeKind::Removed), "removed");
}

TEST_F(History, NoChainAndASpecWithoutRevisionFolder) {
  // A project without a spec is no error: the call succeeds and its optional is empty.
  EXPECT_EQ(head_revision(root_).value(), std::nullopt);
  EXPECT_TRUE(revision_history(root_).value().empty());
  EXPECT_TRUE(find_clause_changes(root_, "").value().empty());

  spec::Spec s = testing::fixture_origin_spec();
  // The leading comment makes the file's text differ from the written tables, yet the digest
  // expected below is that of the spec alone, so it does not depend on such text.
  put(".gantrywell/spec.toml", "# kept by hand\n" + spec::write_spec_tables(s));
  auto head = head_revision(root_);
  ASSERT_TRUE(head.has_value() && head->has_value());
  EXPECT_EQ((*head)->version, 0u);
  EXPECT_EQ((*head)->digest, canonical_digest(s));
  auto history = revision_history(root_);
  ASSERT_TRUE(history.has_value());
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().changes.added.size(), 3u);
  EXPECT_FALSE(has(".gantrywell/spec"));  // reading writes nothing

  // A revision file that cannot be read ends all three with its error.
  put(".gantrywell/spec/0000-origin.toml", "[revision\n");
  EXPECT_FALSE(head_revision(root_).has_value());
  EXPECT_FALSE(revision_history(root_).has_value());
  // The needle plays no part in this failure, as the chain is read before any clause is tested.
  EXPECT_FALSE(find_clause_changes(root_, "x").has_value());
}

TEST_F(History, ABrokenChainIsReadAsItStands) {
  ASSERT_TRUE(testing::write_fixture_chain(root_).has_value());
  spec::Spec edited = testing::fixture_chain_specs()[1];
  // Only version 1 gets the extra layer. The file of version 2 is left alone and still lacks it,
  // so the layer shows as added in version 1 and removed in version 2.
  edited.layers.push_back({"extra", {"src/extra/**"}, ""});
  spec::Versioned v{{1, "Invoices join billing", "", spec::Origin::Human, "x", {}, {}, "", {}}, edited};
  put(".gantrywell/spec/0001-invoices-join-billing.toml", spec::write_spec(v));
  auto history = revision_history(root_);
  ASSERT_TRUE(history.has_value());
  // Still four items: the edited file took the place of version 1 and did not add a revision.
  ASSERT_EQ(history->size(), 4u);
  EXPECT_EQ(ids((*history)[1].changes.added), (std::vector<std::string>{"layer:extra"}));
  // The extra layer's removal joins that of billing, which the rename in version 2 removes in the
  // unedited chain too.
  EXPECT_EQ(ids((*history)[2].changes.removed), (std::vector<std::string>{"layer:extra", "module:billing"}));
}

}  // namespace
}  // namespace gw::engine
