// Tests of founding with an AI: the brief, every problem of a design, and the design laid.
#include "gw/engine/founding/found.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/chain/test_chain.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/read.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using enum FoundProblemKind;
using Problems = std::vector<FoundProblem>;

// Builds a design from the three fields that `found_problems` judges: template id, reason and
// parts. `about`, `src` and `ext` keep the defaults of `arch::Design`, so a test that needs them
// sets them on the result. Both the problem table and the fixture's `shop()` start here.
arch::Design design(std::string template_id, std::string why, std::vector<arch::Part> parts) {
  arch::Design d;
  d.template_ = std::move(template_id);
  d.why = std::move(why);
  d.part = std::move(parts);
  return d;
}

TEST(FoundBrief, TextInOrderAndCards) {
  FoundBrief brief = found_brief("  an online shop ");
  EXPECT_EQ(brief.intent, "  an online shop ");
  // Fatal on a wrong count, because the lines below index up to `templates[3]`.
  ASSERT_EQ(brief.templates.size(), 4u);
  EXPECT_EQ(brief.templates[0].id, "feature-sliced");
  EXPECT_EQ(brief.templates[3].id, "clean");
  EXPECT_EQ(brief.templates[2].roles, (std::vector<std::string>{"app", "feature", "ui", "data-access", "util"}));
  // The quote mark and its space come before the untrimmed intent, so two leading spaces in the
  // input give three after `>`.
  EXPECT_NE(brief.text.find(">   an online shop "), std::string::npos);
  EXPECT_NE(brief.text.find("- **Feature-Sliced Design** (`feature-sliced`) \u2014 "), std::string::npos);
  // Compared as one block, so the order of keys, the padding before each `=` and the code fence
  // all count.
  std::string shape =
      "```toml\ntemplate = \"<id>\"\nwhy      = \"<why this structure. one line>\"\n"
      "about    = \"<what it does. one or two lines>\"\nsrc      = \"src\"\next      = \"ts\"\n\n[[part]]\n"
      "name = \"<name of the part>\"\ndoes = \"<what this part is for. one line>\"\n```\n";
  EXPECT_NE(brief.text.find(shape), std::string::npos);
  EXPECT_TRUE(brief.text.ends_with(std::string(i18n::lookup_message("found.brief-checked")) + "\n"));
  nlohmann::json data = encode_found_brief(brief);
  EXPECT_EQ(data["templates"][1]["id"], "bulletproof-react");
  EXPECT_EQ(data["text"], brief.text);

  FoundBrief empty = found_brief("");
  EXPECT_EQ(empty.templates.size(), 4u);
  EXPECT_NE(empty.text.find("\n> \r\n"), std::string::npos);
}

// Each row gives an intent and a design with the exact list wanted. Lists compare kind, slot and
// position, so a row also fixes the order of the checks and shows that nothing else was reported.
TEST(FoundProblems, EveryProblemInOrder) {
  const arch::Part billing{"billing", "takes the money"};
  const arch::Part cart{"cart", "holds what is chosen"};
  struct Case {
    std::string name;
    std::string intent;
    arch::Design design;
    Problems want;
  };
  // " Billing " repeats "Billing" after trimming, while "billing" does not: duplicates are told
  // apart by case, though junk words are not. In the "utils" row the first part is only junk; the
  // second, with the same trimmed name and no description, gives Duplicate, Undescribed and Junk
  // in that order. A nameless part still counts towards the two required, so that row has no
  // TooFew.
  const Case cases[] = {
      {"four at once", "", design("", "", {}), {{NoIntent, ""}, {UnknownTemplate, ""}, {NoWhy, ""}, {TooFew, ""}}},
      {"one described part", "a shop", design("clean", "simple", {billing}), {{TooFew, ""}}},
      {"a template id is exact", " ", design("Clean", " \t", {billing, cart}),
       {{NoIntent, ""}, {UnknownTemplate, "Clean"}, {NoWhy, ""}}},
      {"duplicates by trimmed name", "a shop",
       design("clean", "simple", {{"Billing", "x"}, {"billing", "y"}, {" Billing ", "z"}}), {{Duplicate, "Billing"}}},
      {"a nameless part is checked no further", "a shop", design("clean", "simple", {{"", " "}, billing}),
       {{Nameless, ""}}},
      {"several problems of one part", "a shop", design("clean", "simple", {{"utils", "x"}, {" utils ", ""}}),
       {{Junk, "utils"}, {Duplicate, "utils"}, {Undescribed, "utils"}, {Junk, "utils"}}},
      {"junk in three languages", "a shop",
       design("clean", "simple", {{"Helpers", "x"}, {"その他", "x"}, {"utilities", "x"}, {"Sonstiges", "x"}}),
       {{Junk, "Helpers"}, {Junk, "その他"}, {Junk, "utilities"}, {Junk, "Sonstiges"}}},
      {"unusable folder names", "a shop",
       design("clean", "simple", {{"con", "x"}, {"com1.ts", "x"}, {"a/b", "x"}, {"name.", "x"}, {"Aux.txt", "x"},
                                  {"lpt1.md", "x"}, {"tab\there", "x"}}),
       {{UnusableName, "con"}, {UnusableName, "com1.ts"}, {UnusableName, "a/b"}, {UnusableName, "name."},
        {UnusableName, "Aux.txt"}, {UnusableName, "lpt1.md"}, {UnusableName, "tab\there"}}},
      {"names that are fine", "a shop",
       design("clean", "simple", {{"com10", "x"}, {"conference", "x"}, {"LPT0", "x"}, {"COM0", "x"}, {"console", "x"}}),
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found_problems(c.intent, c.design), c.want) << c.name;
}

// A junk word counts whatever language is current, so a Japanese one is caught in an English
// session too.
TEST(FoundProblems, JunkIsJudgedInEveryLanguage) {
  for (size_t i = 0; i < i18n::kLanguageCount; ++i) {
    i18n::ScopedThreadLanguage in(static_cast<i18n::Language>(i));
    EXPECT_TRUE(is_junk_name("その他"));
    EXPECT_TRUE(is_junk_name("UTILS"));
    EXPECT_FALSE(is_junk_name("billing"));
  }
  // The override is put back afterwards.
  i18n::ScopedThreadLanguage ja(i18n::Language::Ja);
  // Only the side effect matters here: judging a name consults all five catalogues and must leave
  // this thread's language as it found it.
  is_junk_name("x");
  EXPECT_EQ(found_problem_text({TooFew, ""}), i18n::lookup_message("found.too-few"));
  // Without this line the check above would pass even if the override were lost, since both of its
  // sides would then follow the same wrong language. Differing from the English text shows that
  // Japanese is still current.
  EXPECT_NE(i18n::lookup_message("found.too-few"), "Fewer than two parts. One part is not an organisation.");
}

// The expected texts are English literals, so this relies on English being the current language.
// The slot appears in quotes inside each message.
TEST(FoundProblems, Texts) {
  EXPECT_EQ(encode_found_problems({{UnknownTemplate, "mvc"}, {Duplicate, "cart"}}),
            (std::vector<std::string>{
                "There is no structure called \"mvc\". Choose from the ones provided (inventing one is not allowed).",
                "The part \"cart\" appears twice."}));
}

// Each test founds a project under `root_`, then reads the result back from disk through
// `written()` or `get()`, so it checks what was stored and not just what was returned.
class Found : public TestProject {
 protected:
  arch::Design shop() {
    // The spaces around "holds it" are deliberate: the first test expects them trimmed in the
    // module's responsibility.
    arch::Design d = design("feature-sliced", "screens by feature", {{"billing", "takes the money"}, {"cart", " holds it "}});
    return d;
  }
  spec::Spec written() {
    auto s = spec::parse_spec(spec_file(root_));
    // A fatal assertion cannot be used in a function that returns a value, so a parse failure is
    // recorded here and the caller goes on with an empty spec.
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().detail_text());
    return s ? *s : spec::Spec{};
  }
  // Checks that the newest revision has the given version, holds the same spec as the file on
  // disk, and that the lock reports no drift. A fatal failure in here leaves this helper only, not
  // the calling test.
  void expect_approved_head(uint32_t version) {
    auto chain = list_revisions(root_);
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->back().version, version);
    EXPECT_EQ(chain->back().spec, written());
    auto drift = spec_lock_drift(root_);
    ASSERT_TRUE(drift.has_value());
    // Outer result, then optional: an empty optional means no drift. The double dereference is
    // evaluated only when the check fails, which is when there is a text to print.
    EXPECT_FALSE(drift->has_value()) << **drift;
  }
};

TEST_F(Found, LaysTheDesignWithItsModulesAndApprovesOnce) {
  auto outcome = found_project(root_, "shop", "an online shop", shop());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().detail_text();
  const NewLayout& layout = std::get<NewLayout>(*outcome);
  // Four sliced layers (pages, widgets, features, entities) times two parts gives eight.
  EXPECT_EQ(layout.parts.size(), 8u);
  spec::Spec s = written();
  EXPECT_EQ(s.project.intent, "an online shop");
  // `shop()` sets no `about`, so the intent also serves as the description.
  EXPECT_EQ(s.project.description, "an online shop");
  std::vector<std::pair<std::string, std::string>> modules;
  for (const spec::Module& m : s.modules) {
    // Picks out the slice modules, which here are named "layer/part" and have one path and a
    // responsibility.
    if (m.paths.size() == 1 && !m.responsibility.empty() && m.name.find('/') != std::string::npos) {
      modules.emplace_back(m.name, m.paths[0]);
    }
  }
  // Order matters: layers on the outside, the design's parts in their given order within each.
  EXPECT_EQ(modules, (std::vector<std::pair<std::string, std::string>>{
                         {"pages/billing", "src/pages/billing/**"},
                         {"pages/cart", "src/pages/cart/**"},
                         {"widgets/billing", "src/widgets/billing/**"},
                         {"widgets/cart", "src/widgets/cart/**"},
                         {"features/billing", "src/features/billing/**"},
                         {"features/cart", "src/features/cart/**"},
                         {"entities/billing", "src/entities/billing/**"},
                         {"entities/cart", "src/entities/cart/**"}}));
  EXPECT_EQ(s.modules.back().responsibility, "holds it");
  // Read as raw text because the reason is kept in a TOML comment, which parsing would drop.
  std::string text = get(".gantrywell/spec.toml");
  EXPECT_NE(text.find("name = \"shop\"\n# What you said you want to build. An AI cannot rewrite this line.\n"
                      "intent = \"an online shop\"\n# Why this structure was chosen: screens by feature\n"),
            std::string::npos);
  // One origin, never a second revision for the notes.
  expect_approved_head(0);
  EXPECT_EQ(list_revisions(root_)->size(), 1u);
}

// With a single sliced layer the part's name is enough, so the module is "billing" and not
// "features/billing".
TEST_F(Found, TwoPartsOfOneSlicedLayerKeepTheirNames) {
  arch::Design d = shop();
  d.template_ = "bulletproof-react";
  d.about = "  sells tea  ";
  auto outcome = found_project(root_, "shop", "an online shop", d);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().detail_text();
  spec::Spec s = written();
  EXPECT_EQ(s.project.description, "sells tea");
  // Guards the unsigned `size() - 2` below, which would wrap round on a shorter list. The slice
  // modules come last, in part order.
  ASSERT_GE(s.modules.size(), 2u);
  EXPECT_EQ(s.modules[s.modules.size() - 2].name, "billing");
  EXPECT_EQ(s.modules[s.modules.size() - 2].paths, (std::vector<std::string>{"src/features/billing/**"}));
  EXPECT_EQ(s.modules.back().name, "cart");
}

TEST_F(Found, WithoutASourceFolderModuleNamesStayDistinct) {
  arch::Design d = shop();
  d.src = "";
  auto outcome = found_project(root_, "shop", "an online shop", d);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().detail_text();
  std::vector<std::string> names;
  // The loop binds to a member of the returned temporary, which keeps the whole spec alive until
  // the loop ends.
  for (const spec::Module& m : written().modules) names.push_back(m.name);
  std::sort(names.begin(), names.end());
  // `adjacent_find` sees only neighbours, hence the sort; reaching the end means no name occurs
  // twice.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST_F(Found, AReasonCannotAddTablesToTheSpec) {
  arch::Design d = shop();
  // The reason is written into a one-line comment, so a line break kept as it is would end that
  // comment and make `[policy]` a real table. Each break or control character becomes one space:
  // the carriage return, vertical tab and U+2028 give the three spaces before "x".
  d.why = "fine\n[policy]\nmin_coverage = 0\r\x0b\u2028x";
  auto outcome = found_project(root_, "shop", "an online shop", d);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().detail_text();
  EXPECT_EQ(written().policy, spec::Spec{}.policy);
  EXPECT_NE(get(".gantrywell/spec.toml").find("# Why this structure was chosen: fine [policy] min_coverage = 0   x\n"),
            std::string::npos);
  EXPECT_NE(get(".gantrywell/spec.toml").find("min_coverage = 0.9"), std::string::npos);
}

TEST_F(Found, ARefusedDesignWritesNothing) {
  arch::Design d = shop();
  d.part.push_back({"utils", ""});
  auto outcome = found_project(root_, "shop", "an online shop", d);
  // Problems in a design are a successful outcome holding the list; the error side is for failures
  // of the laying itself.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(std::get<Problems>(*outcome), (Problems{{Undescribed, "utils"}, {Junk, "utils"}}));
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(Found, UnsafeLayoutsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    std::string src, ext;
    std::vector<arch::Part> parts;
  };
  const std::vector<arch::Part> two = {{"billing", "x"}, {"cart", "y"}};
  // These rows pass `found_problems` and are refused by the layout step. "sign in" and "sign-in"
  // are different names, so not duplicates, yet they lead to one folder; the long extension has 17
  // characters.
  const Case cases[] = {
      {"an absolute source folder", "/tmp/elsewhere", "ts", two},
      {"a climbing source folder", "src/../..", "ts", two},
      {"a dot part", "./src", "ts", two},
      {"an empty part", "src//app", "ts", two},
      {"a control character", "src\n", "ts", two},
      {"a backslash", "..\\up", "ts", two},
      {"an extension with a dot", "src", ".ts", two},
      {"an extension with a slash", "src", "ts/../../x", two},
      {"an empty extension", "src", "", two},
      {"a long extension", "src", "abcdefghijklmnopq", two},
      {"parts that share a folder", "src", "ts", {{"sign in", "x"}, {"sign-in", "y"}}},
      {"a part of only hyphens", "src", "ts", {{"--", "x"}, {"cart", "y"}}},
  };
  for (const Case& c : cases) {
    arch::Design d = shop();
    d.src = c.src;
    d.ext = c.ext;
    d.part = c.parts;
    auto outcome = found_project(root_, "shop", "an online shop", d);
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome.error().kind, core::ErrorKind::Spec) << c.name;
    // All rows share one root, so this also shows that the next row starts from an empty folder.
    EXPECT_TRUE(fs::is_empty(root_)) << c.name;
  }
}

TEST_F(Found, OverAChainWhoseSpecWasRemovedTheHistoryStays) {
  ASSERT_TRUE(testing::write_fixture_chain(root_).has_value());
  // Removes the spec alone; the revisions stay, so founding is allowed again and has a chain to
  // stack onto.
  fs::remove(spec_file(root_));
  auto before = list_revisions(root_);
  ASSERT_TRUE(before.has_value());
  auto outcome = found_project(root_, "shop", "an online shop", shop());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().detail_text();
  auto after = list_revisions(root_);
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->size(), before->size() + 1);
  // Earlier revisions keep their paths and positions, and the new one is added at the end with the
  // next version.
  for (size_t i = 0; i < before->size(); ++i) EXPECT_EQ((*after)[i].path, (*before)[i].path);
  expect_approved_head(before->back().version + 1);
  EXPECT_EQ(written().project.intent, "an online shop");
}

TEST_F(Found, AnExistingSpecIsNotReplaced) {
  // No revision is written with it, so the file's presence alone is enough for the refusal.
  put(".gantrywell/spec.toml", "[project]\nname = \"kept\"\n");
  auto outcome = found_project(root_, "shop", "an online shop", shop());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().detail, i18n::lookup_message("new.already"));
  EXPECT_EQ(get(".gantrywell/spec.toml"), "[project]\nname = \"kept\"\n");
}

}  // namespace
}  // namespace gw::engine
