// Tests of stacking revisions: refusals, hand edits, reverts, approvals and stackers at once.
#include "gw/engine/chain/spec_revisions.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_history.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/text_digest.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/write.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

spec::Spec shop() {
  spec::Spec s;
  s.project.name = "shop";
  s.project.intent = "Sell things";
  s.layers = {{"ui", {"src/ui/**"}, ""}, {"app", {"src/app/**"}, ""}};
  s.modules = {{"orders", {"src/app/orders/**"}, "", {"src/app/orders/index.ts"}}};
  s.rules = {spec::Forbid{"src/ui/**", "src/infra/**", "screens never talk to the database"}};
  return s;
}

// Each test works on the project under root_. The helpers that return a value use EXPECT with an
// early return or a fallback, because the ASSERT macros compile only in functions returning void.
class Stacking : public TestProject {
 protected:
  // Writes the same canonical text that stacking writes, so tests can compare the file byte for
  // byte with write_spec_tables.
  void put_spec(const spec::Spec& s) { put(".gantrywell/spec.toml", spec::write_spec_tables(s)); }
  /// The shop spec, approved: the chain holds its origin.
  void start() {
    put_spec(shop());
    auto lock = approve_spec(root_);
    ASSERT_TRUE(lock.has_value()) << lock.error().detail;
  }
  // A failed read is reported here and yields an empty list, so callers that index into the result
  // check its size first.
  std::vector<RevisionEntry> chain() {
    auto c = list_revisions(root_);
    EXPECT_TRUE(c.has_value()) << c.error().detail;
    return c.value_or(std::vector<RevisionEntry>{});
  }
  // Needs a chain with at least one entry, since back() on an empty vector is undefined.
  std::string head_digest() { return chain().back().digest; }
  /// An agent's proposal of `s` on the current head, with a reason and grounds.
  RevisionDraft proposal(spec::Spec s, std::string title = "Change") {
    // The digest is read when the proposal is built, so the draft goes stale once a revision with
    // different tables is stacked after it.
    return {std::move(s), std::move(title), "because", spec::Origin::Ai, {"a measurement"}, {}, head_digest()};
  }
  /// Every file under the data folder with its bytes.
  std::map<std::string, std::string> files() {
    // Keyed by path relative to the root, so comparing two of these maps shows a file that was
    // added, removed or changed.
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(data_dir(root_))) {
      if (e.is_regular_file()) all[fs::relative(e.path(), root_).string()] = get(fs::relative(e.path(), root_));
    }
    return all;
  }
  /// The chain is whole and the live spec is as approved.
  void expect_in_line() {
    // Both checks return an optional inside a result: an error means the check could not run,
    // while nullopt means it ran and found nothing to report.
    auto broken = verify_revision_chain(root_);
    ASSERT_TRUE(broken.has_value()) << broken.error().detail;
    EXPECT_EQ(*broken, std::nullopt);
    auto drift = spec_lock_drift(root_);
    ASSERT_TRUE(drift.has_value()) << drift.error().detail;
    EXPECT_EQ(*drift, std::nullopt);
  }
  // Tests also call this for its check alone and drop the path: a refusal or an error fails the
  // test even when the result is unused.
  static fs::path stacked_path(const core::Result<RevisionOutcome>& outcome) {
    EXPECT_TRUE(outcome.has_value()) << outcome.error().detail;
    if (!outcome) return {};
    const auto* stacked = std::get_if<Stacked>(&*outcome);
    EXPECT_NE(stacked, nullptr) << "refused";
    return stacked ? stacked->path : fs::path{};
  }
  // The mirror of stacked_path: get_if gives null for the other alternative, so a draft that was
  // stacked by mistake fails the check and yields an empty list.
  static std::vector<spec::RevisionProblem> problems(const core::Result<RevisionOutcome>& outcome) {
    EXPECT_TRUE(outcome.has_value()) << outcome.error().detail;
    if (!outcome) return {};
    const auto* rejected = std::get_if<Rejected>(&*outcome);
    EXPECT_NE(rejected, nullptr) << "stacked";
    return rejected ? rejected->problems : std::vector<spec::RevisionProblem>{};
  }
  // The conditional keeps error() from being called on a successful outcome, which would be
  // undefined.
  static std::string error_text(const core::Result<RevisionOutcome>& outcome) {
    EXPECT_FALSE(outcome.has_value());
    return outcome ? "" : outcome.error().detail;
  }

  // Tests compare catalogue messages and the file names made from catalogue titles with literal
  // English, so the language stays pinned for as long as the fixture lives.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

TEST_F(Stacking, RefusalsNameEveryProblemAndWriteNothing) {
  start();
  // One digest serves every case below, because a refused draft must leave the head as it was.
  const std::string head = head_digest();
  spec::Spec no_ui = shop();
  no_ui.layers.erase(no_ui.layers.begin());
  // The expected SilentRemoval carries whole clauses, not just ids, so the clause is taken from
  // the list; the assertion guards the assumption that the first one is the UI layer.
  const spec::Clause ui_clause = spec::clause_list(shop())[0];
  ASSERT_EQ(ui_clause.id, "layer:ui");
  spec::Spec new_intent = shop();
  new_intent.project.intent = "Sell and ship things";

  struct Case {
    std::string name;
    RevisionDraft draft;
    std::vector<spec::RevisionProblem> want;
  };
  std::vector<Case> cases = {
      {"no why, no grounds", {shop(), "t", "", spec::Origin::Ai, {}, {}, head}, {spec::NoWhy{}, spec::NoEvidence{}}},
      {"blanks only", {shop(), "t", " \t\u3000", spec::Origin::Ai, {" ", ""}, {}, head},
       {spec::NoWhy{}, spec::NoEvidence{}}},
      {"old digest", {shop(), "t", "w", spec::Origin::Ai, {"e"}, {}, "0123"}, {spec::Stale{"0123", head}}},
      {"an agent's intent", {new_intent, "t", "w", spec::Origin::Ai, {"e"}, {}, head},
       {spec::IntentChanged{"Sell things", "Sell and ship things"}}},
      {"silent removal", {no_ui, "t", "w", spec::Origin::Ai, {"e"}, {}, head}, {spec::SilentRemoval{{ui_clause}}}},
      {"removed in name only", {shop(), "t", "w", spec::Origin::Human, {}, {"layer:app", "layer:nope"}, head},
       {spec::NotRemoved{{"layer:app", "layer:nope"}}}},
      {"all at once",
       {no_ui, "t", "", spec::Origin::Ai, {}, {"module:orders"}, "0123"},
       {spec::NoWhy{}, spec::NoEvidence{}, spec::Stale{"0123", head}, spec::SilentRemoval{{ui_clause}},
        spec::NotRemoved{{"module:orders"}}}},
  };
  const auto before = files();
  for (Case& c : cases) {
    // Moving the draft leaves name and want intact for the checks. The files stay equal because
    // stack_on returns Rejected before it creates the revision file.
    EXPECT_EQ(problems(record_revision(root_, std::move(c.draft))), c.want) << c.name;
    EXPECT_EQ(files(), before) << c.name;
  }
}

TEST_F(Stacking, NamingADroppedClauseStacksItAndBringsTheSpecFileInLine) {
  start();
  // Taken before stacking, because afterwards head_digest() would give the digest of the new
  // revision.
  const std::string origin_digest = head_digest();
  spec::Spec no_ui = shop();
  no_ui.layers.erase(no_ui.layers.begin());
  RevisionDraft draft = proposal(no_ui, "Drop the UI layer");
  // Without this line the draft would be refused with SilentRemoval, as in the refusal cases
  // above.
  draft.removes = {"layer:ui"};
  draft.evidence = {"nothing lives in src/ui", "the screens moved out"};
  // spec.toml still holds the origin: the proposal is written over it.
  fs::path path = stacked_path(record_revision(root_, draft));
  // The name is the version padded to four digits, then the title in lower case with dashes for
  // spaces.
  EXPECT_EQ(path, root_ / ".gantrywell/spec/0001-drop-the-ui-layer.toml");
  EXPECT_EQ(get(".gantrywell/spec.toml"), spec::write_spec_tables(no_ui));
  expect_in_line();

  std::vector<RevisionEntry> c = chain();
  ASSERT_EQ(c.size(), 2u);
  // Refers into the local vector c; binding to chain()[1] instead would dangle once the temporary
  // vector was gone.
  const spec::Revision& r = c[1].revision;
  EXPECT_EQ(r.version, 1u);
  EXPECT_EQ(r.title, "Drop the UI layer");
  EXPECT_EQ(r.why, "because");
  EXPECT_EQ(r.origin, spec::Origin::Ai);
  EXPECT_EQ(r.based_on, origin_digest);
  EXPECT_EQ(r.evidence, draft.evidence);
  EXPECT_EQ(r.removes, std::vector<std::string>{"layer:ui"});
  EXPECT_EQ(r.reverts, std::nullopt);
  // The time comes from the clock, so only its shape is checked: the form YYYY-MM-DDTHH:MM:SSZ has
  // 20 characters and ends in Z.
  EXPECT_EQ(r.at.size(), 20u);
  EXPECT_EQ(r.at.back(), 'Z');
  EXPECT_EQ(c[1].spec, no_ui);
}

TEST_F(Stacking, ASpecFileThatAlreadyHoldsTheProposalIsLeftByteForByte) {
  start();
  spec::Spec next = shop();
  next.modules.push_back({"infra", {"src/infra/**"}, "", {}});
  // The comments make the bytes differ from the canonical text while the tables stay equal, which
  // is the case where bring_spec_file_in_line returns without writing.
  const std::string commented = "# Our shop, in the owner's words.\n" + spec::write_spec_tables(next) + "# the end\n";
  put(".gantrywell/spec.toml", commented);
  stacked_path(record_revision(root_, proposal(next)));
  EXPECT_EQ(get(".gantrywell/spec.toml"), commented);
  auto lock = parse_spec_lock(get(".gantrywell/spec.lock"));
  ASSERT_TRUE(lock.has_value());
  // The lock digests the file's text, comments included, unlike a revision's digest, which depends
  // on the spec tables.
  EXPECT_EQ(lock->spec_digest, text_digest(commented));
  expect_in_line();
}

TEST_F(Stacking, ASpecFileMissingUnreadableOrDifferentIsWrittenWhole) {
  start();
  // The empty string stands for a missing file. The second text does not parse and the third
  // parses to other tables, so all three miss the early return. Each pass stacks one more
  // revision, and proposal() reads the new head each time.
  for (const char* live : {"", "[project\n", "[project]\nname = \"other\"\n"}) {
    if (*live == 0) fs::remove(spec_file(root_));
    else put(".gantrywell/spec.toml", live);
    stacked_path(record_revision(root_, proposal(shop())));
    EXPECT_EQ(get(".gantrywell/spec.toml"), spec::write_spec_tables(shop())) << live;
    expect_in_line();
  }
}

TEST_F(Stacking, AnUnchangedSpecIsStackedOnItsParentsDigest) {
  start();
  fs::path path = stacked_path(record_revision(root_, proposal(shop(), "!!! --- ?")));
  // A title without letters or digits is named "rev".
  EXPECT_EQ(path.filename(), "0001-rev.toml");
  std::vector<RevisionEntry> c = chain();
  ASSERT_EQ(c.size(), 2u);
  // The two headers differ but the digests match, so the digest covers the spec and not the
  // header. Stacking an unchanged spec therefore does not make other drafts stale.
  EXPECT_EQ(c[1].digest, c[0].digest);
  EXPECT_EQ(c[1].revision.based_on, c[0].digest);
  expect_in_line();
}

TEST_F(Stacking, TheFirstStackKeepsTheOriginAndABrokenChainTakesNothing) {
  // No chain yet: the spec file becomes the origin, then the proposal stacks on it.
  put_spec(shop());
  // The origin is filed only inside record_revision, so the digest is computed from the spec. That
  // the draft stacks shows that the origin gets this same digest.
  RevisionDraft draft{shop(), "Same", "w", spec::Origin::Ai, {"e"}, {}, canonical_digest(shop())};
  stacked_path(record_revision(root_, draft));
  EXPECT_TRUE(has(".gantrywell/spec/0000-origin.toml"));
  EXPECT_TRUE(has(".gantrywell/spec/0001-same.toml"));

  // Revision 0 rewritten by hand: the link to revision 1 breaks.
  spec::Spec other = shop();
  other.project.name = "other";
  // A default revision header has version 0, so this still reads as the origin, but its digest no
  // longer matches the based_on of revision 1.
  put(".gantrywell/spec/0000-origin.toml", spec::write_spec({{}, other}));
  const auto before = files();
  // The proposal itself is sound and names the current head's digest; stackable_chain refuses the
  // chain before the draft is looked at.
  EXPECT_EQ(error_text(record_revision(root_, proposal(shop()))),
            "The spec that revision 1 was based on has changed. Revision 0 may have been rewritten.");
  EXPECT_EQ(files(), before);
}

TEST_F(Stacking, AHandEditIsAcceptedWithEveryDroppedClauseNamed) {
  start();
  spec::Spec edited = shop();
  edited.project.intent = "Sell and ship things";  // a person may change it
  edited.modules.clear();
  edited.rules.clear();
  put_spec(edited);
  fs::path path = stacked_path(accept_hand_edit(root_, "The owner rewrote it"));
  EXPECT_EQ(path.filename(), "0001-edited-by-hand.toml");
  const spec::Revision r = chain().back().revision;
  EXPECT_EQ(r.title, "Edited by hand");
  EXPECT_EQ(r.why, "The owner rewrote it");
  EXPECT_EQ(r.origin, spec::Origin::Human);
  EXPECT_TRUE(r.evidence.empty());
  // Ids come in the order of the head's clauses, modules before rules. The changed intent is not a
  // clause and so is not named.
  EXPECT_EQ(r.removes, (std::vector<std::string>{"module:orders", "rule:forbid:src/ui/**>src/infra/**"}));
  expect_in_line();

  // Only a missing reason can refuse it.
  const auto before = files();
  // The file already equals the head here, so nothing is dropped and the blank reason is the one
  // problem left.
  EXPECT_EQ(problems(accept_hand_edit(root_, "  ")), std::vector<spec::RevisionProblem>{spec::NoWhy{}});
  EXPECT_EQ(files(), before);
}

TEST_F(Stacking, AcceptBeforeAnyOriginIsRefusedAndCreatesNothing) {
  put(".gantrywell/spec.toml", "[project\n");
  auto refused = accept_hand_edit(root_, "w");
  // accept_hand_edit parses the file before it looks for a chain, so a malformed file gives the
  // parse error and not rev.no-origin-yet.
  EXPECT_NE(error_text(refused).find("TOML parse error"), std::string::npos) << error_text(refused);
  put_spec(shop());
  EXPECT_EQ(error_text(accept_hand_edit(root_, "w")), i18n::lookup_message("rev.no-origin-yet"));
  // lock_if_chained returns without taking the lock when no chain has begun, so even the revision
  // folder is not created.
  EXPECT_FALSE(has(".gantrywell/spec"));
  EXPECT_FALSE(has(".gantrywell/spec.lock"));
}

TEST_F(Stacking, RevertStacksTheSpecFromBeforeTheRevision) {
  start();
  // 1 adds a layer, 2 a module, 3 a rule, 4 another layer.
  std::vector<spec::Spec> specs{shop()};
  // Each call stacks one revision, so specs[v] is the spec as of revision v, with specs[0] the
  // origin. The edit is made on a copy before push_back, which may move the vector's elements.
  auto add = [&](auto change) {
    spec::Spec s = specs.back();
    change(s);
    specs.push_back(s);
    put_spec(s);
    stacked_path(accept_hand_edit(root_, "grow"));
  };
  add([](spec::Spec& s) { s.layers.push_back({"domain", {"src/domain/**"}, ""}); });
  add([](spec::Spec& s) { s.modules.push_back({"infra", {"src/infra/**"}, "", {}}); });
  add([](spec::Spec& s) { s.rules.push_back(spec::Require{"README.md", ""}); });
  add([](spec::Spec& s) { s.layers.push_back({"infra", {"src/infra/**"}, ""}); });

  // The target is the entry before revision 3, so specs[2] returns as revision 5. That undoes
  // revision 4 as well, which is why the layer it added is among the removed ids below.
  fs::path path = stacked_path(revert_revision(root_, 3, "too strict"));
  EXPECT_EQ(path.filename(), "0005-revert-revision-3.toml");
  std::vector<RevisionEntry> c = chain();
  ASSERT_EQ(c.size(), 6u);
  const RevisionEntry& revert = c.back();
  EXPECT_EQ(revert.version, 5u);
  EXPECT_EQ(revert.spec, specs[2]);
  EXPECT_EQ(revert.revision.title, "Revert revision 3");
  EXPECT_EQ(revert.revision.why, "too strict");
  EXPECT_EQ(revert.revision.origin, spec::Origin::Human);
  EXPECT_EQ(revert.revision.evidence, std::vector<std::string>{"revision 3"});
  EXPECT_EQ(revert.revision.removes, (std::vector<std::string>{"layer:infra", "rule:require:README.md"}));
  EXPECT_EQ(revert.revision.reverts, std::nullopt);
  EXPECT_EQ(get(".gantrywell/spec.toml"), spec::write_spec_tables(specs[2]));
  expect_in_line();

  // A revert is a revision like any other, and can be reverted in turn.
  stacked_path(revert_revision(root_, 5, "keep it after all"));
  // Reverting revision 5 brings back the entry before it, revision 4, and with it the rule and the
  // layer that the first revert dropped.
  EXPECT_EQ(chain().back().spec, specs[4]);

  const auto before = files();
  EXPECT_EQ(error_text(revert_revision(root_, 0, "w")), "The original cannot be reverted.");
  EXPECT_EQ(error_text(revert_revision(root_, 99, "w")), "There is no revision 99.");
  EXPECT_EQ(files(), before);
}

TEST_F(Stacking, RevertWithoutAChainCreatesNothing) {
  // With no spec file either, the list is empty and the lookup finds no version at all.
  EXPECT_EQ(error_text(revert_revision(root_, 1, "w")), "There is no revision 1.");
  put_spec(shop());
  // Now the spec file alone counts as the chain, with version 0 at index 0, so 0 is found but has
  // nothing before it, while 1 is still unknown.
  EXPECT_EQ(error_text(revert_revision(root_, 0, "w")), "The original cannot be reverted.");
  EXPECT_EQ(error_text(revert_revision(root_, 1, "w")), "There is no revision 1.");
  EXPECT_FALSE(has(".gantrywell/spec"));
}

TEST_F(Stacking, StackersAtOnceNeverShareAVersion) {
  start();
  // The draft must differ from the origin: with equal tables the head's digest would not change
  // after the first stack, and the later drafts would not be stale.
  spec::Spec next = shop();
  next.modules.push_back({"infra", {"src/infra/**"}, "", {}});
  put_spec(next);
  // All built on the origin: the first to hold the lock stacks, every later
  // one reads its revision as the head and is stale.
  const RevisionDraft draft = proposal(next);
  std::atomic<int> stacked = 0, stale = 0, other = 0;
  // Runs the given stacker on 20 threads and sorts the outcomes into the three counters, which are
  // atomic because all the threads update them.
  auto race = [&](auto stack) {
    std::vector<std::thread> stackers;
    for (int i = 0; i < 20; ++i) {
      stackers.emplace_back([&] {
        // Each thread pins the language for itself before stacking, since titles and messages are
        // looked up on the thread that stacks.
        i18n::ScopedThreadLanguage english(i18n::Language::En);
        core::Result<RevisionOutcome> outcome = stack();
        if (!outcome) {
          ++other;
        } else if (std::holds_alternative<Stacked>(*outcome)) {
          ++stacked;
        } else {
          // Counts as stale only when Stale is the sole problem; any other refusal lands in other
          // and fails the test.
          const auto& p = std::get<Rejected>(*outcome).problems;
          (p.size() == 1 && std::holds_alternative<spec::Stale>(p[0]) ? stale : other)++;
        }
      });
    }
    // The counters and the captured references are used after this point, so every thread has to
    // finish first.
    for (std::thread& t : stackers) t.join();
  };
  race([&] { return record_revision(root_, draft); });
  EXPECT_EQ(stacked, 1);
  EXPECT_EQ(stale, 19);
  EXPECT_EQ(other, 0);

  // A person's accept builds on whatever the head is: all of them stack.
  stacked = 0;
  // The head is read under the lock and the draft takes its digest from it, so none of these can
  // be stale, however the threads interleave.
  race([&] { return accept_hand_edit(root_, "seen"); });
  EXPECT_EQ(stacked, 20);
  EXPECT_EQ(other, 0);

  std::vector<RevisionEntry> c = chain();
  // The origin, one proposal and 20 accepted edits make 22, numbered 0 to 21 without gaps.
  ASSERT_EQ(c.size(), 22u);
  for (uint32_t v = 0; v < c.size(); ++v) EXPECT_EQ(c[v].version, v);
  expect_in_line();
}

TEST_F(Stacking, AVersionTakenByHandIsAnErrorAndNeverReplaced) {
  // The top of the range: a next version would wrap to the origin's number.
  spec::Versioned top{{}, shop()};
  // The largest uint32_t, so adding 1 would give 0. The file is named 0000, yet the overflow is
  // still hit, because the version is taken from the header and not from the name.
  top.revision.version = 4294967295u;
  put_spec(shop());
  put(".gantrywell/spec/0000-origin.toml", spec::write_spec(top));
  EXPECT_EQ(record_revision(root_, proposal(shop())).error().os_code, EOVERFLOW);

  // A second version-0 file named as revision 1: the next version's name is taken.
  spec::Versioned odd{{}, shop()};
  // The link has to hold, or the chain would be refused as broken before the number clash is
  // reached.
  odd.revision.based_on = canonical_digest(shop());
  put(".gantrywell/spec/0000-origin.toml", spec::write_spec({{}, shop()}));
  put(".gantrywell/spec/0001-odd.toml", spec::write_spec(odd));
  const auto before = files();
  // The head's version is 0, so the next is 1. The proposal is titled "Change" and its file name
  // would differ from 0001-odd.toml, so the clash is over the number and not the whole name.
  EXPECT_EQ(record_revision(root_, proposal(shop())).error().os_code, EEXIST);
  EXPECT_EQ(files(), before);
}

using Approving = Stacking;

TEST_F(Approving, WithoutAChainItApprovesAsItStands) {
  put_spec(shop());
  auto approval = approve_current_spec(root_);
  ASSERT_TRUE(approval.has_value()) << approval.error().detail;
  EXPECT_EQ(approval->lock, root_ / ".gantrywell/spec.lock");
  // With no chain begun, approve_spec_into_chain goes straight to approve_spec and reports no
  // revision.
  EXPECT_EQ(approval->revision, std::nullopt);
  EXPECT_EQ(chain().size(), 1u);
  expect_in_line();
}

TEST_F(Approving, AHandEditEntersTheChainBeforeItIsApproved) {
  start();
  spec::Spec next = shop();
  next.layers.push_back({"domain", {"src/domain/**"}, ""});
  put_spec(next);
  stacked_path(accept_hand_edit(root_, "domain"));

  // Only comments changed: the head already says it; the lock takes the text.
  const std::string commented = "# reworded\n" + spec::write_spec_tables(next);
  put(".gantrywell/spec.toml", commented);
  auto approval = approve_current_spec(root_);
  ASSERT_TRUE(approval.has_value()) << approval.error().detail;
  // Equal tables take the branch that only renews the lock. No drift afterwards shows that the
  // lock now matches the reworded text.
  EXPECT_EQ(approval->revision, std::nullopt);
  EXPECT_EQ(chain().size(), 2u);
  expect_in_line();

  // A module dropped by hand: stacked as revision 2, with the module named.
  spec::Spec edited = next;
  edited.modules.clear();
  put(".gantrywell/spec.toml", "# by hand\n" + spec::write_spec_tables(edited));
  approval = approve_current_spec(root_);
  ASSERT_TRUE(approval.has_value()) << approval.error().detail;
  EXPECT_EQ(approval->revision, root_ / ".gantrywell/spec/0002-edited-by-hand-and-approved.toml");
  std::vector<RevisionEntry> c = chain();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2].spec, edited);
  EXPECT_EQ(c[2].revision.origin, spec::Origin::Human);
  EXPECT_EQ(c[2].revision.why, i18n::lookup_message("rev.approved-edit-why"));
  EXPECT_EQ(c[2].revision.removes, std::vector<std::string>{"module:orders"});
  // Stacking finds the tables already in the file and leaves it alone, so the person's comment
  // survives approval.
  EXPECT_EQ(get(".gantrywell/spec.toml"), "# by hand\n" + spec::write_spec_tables(edited));
  auto head = head_revision(root_);
  // Two layers to check: the read succeeded, and there is a head.
  ASSERT_TRUE(head.has_value() && head->has_value());
  EXPECT_EQ((*head)->spec, edited);
  expect_in_line();
}

TEST_F(Approving, ASpecThatDoesNotParseOrABrokenChainIsRefused) {
  start();
  const auto approved = files();
  put(".gantrywell/spec.toml", "[project\n");
  auto approval = approve_current_spec(root_);
  ASSERT_FALSE(approval.has_value());
  EXPECT_NE(approval.error().detail.find("TOML parse error"), std::string::npos) << approval.error().detail;
  auto now = files();
  // The test itself broke this file, so it is taken out of both maps before they are compared.
  now.erase(".gantrywell/spec.toml");
  auto then = approved;
  then.erase(".gantrywell/spec.toml");
  EXPECT_EQ(now, then);  // the lock and the chain are untouched

  // A broken chain takes no hand edit.
  put_spec(shop());
  // Stacks the unchanged spec as revision 1, so that there is a link for the rewritten origin to
  // break.
  stacked_path(accept_hand_edit(root_, "again"));
  spec::Spec other = shop();
  other.project.name = "other";
  put(".gantrywell/spec/0000-origin.toml", spec::write_spec({{}, other}));
  spec::Spec edited = shop();
  // The edit has to differ from the head: with equal tables approval returns before the links are
  // checked.
  edited.layers.pop_back();
  put_spec(edited);
  approval = approve_current_spec(root_);
  ASSERT_FALSE(approval.has_value());
  EXPECT_EQ(approval.error().detail,
            "The spec that revision 1 was based on has changed. Revision 0 may have been rewritten.");
  EXPECT_EQ(chain().size(), 2u);
}

}  // namespace
}  // namespace gw::engine
