/*
 * Pins down the clause ids, their sentences, the folders they cover and the problems raised
 * against a revision. The tests share one spec, copy it and edit the copy by position, so the
 * order of its layers and rules matters to them. Tests that compare sentences set the thread's
 * language first, because a clause's text is fixed when the clause is built. Expected lists are
 * mostly compared whole, so a wrong order fails just as a missing entry does. Revisions start from
 * a header that raises no problem, and each case then breaks only what it is about.
 */
#include "gw/spec/clauses.h"

#include <gtest/gtest.h>

#include "gw/i18n/catalog.h"

namespace gw::spec {
namespace {

// Every layer, module and rule kind once, and an intent.
Spec fixture() {
  Spec s;
  // The second field is the intent, the text that the project:intent clause quotes.
  s.project = {"shop", "Sell things online", "", ""};
  // Layer "app" has two globs so that the joined list in its sentence is exercised, and one of
  // them is a plain file.
  s.layers = {{"app", {"src/app/**", "src/main.ts"}, "top"}, {"domain", {"src/domain/**"}, ""}};
  s.modules = {{"billing", {"src/billing/**"}, "Invoices", {"src/billing/index.ts"}}};
  // Positions matter: later tests take rules[3] as MaxFiles, where std::get throws for any other
  // kind, and erase index 4 expecting the Require rule.
  s.rules = {
      Forbid{"domain", "app", "the domain stays pure"},
      Acyclic{"src/**", ""},
      MaxFanIn{"src/shared/log.ts", 12, ""},
      MaxFiles{"src/app/**", 40, ""},
      Require{"README.md", ""},
      SliceEntry{"src/features/*", {"index.ts", "public.ts"}, ""},
      Dependencies{{"react", "zod"}, ""},
      Reachable{"src/**", {"src/main.ts"}, ""},
      SliceIsolation{"src/features/*", ""},
      Segments{"src/features/*", {"ui", "model", "api"}, ""},
  };
  // Both values differ from those of a default Spec, whose clauses speak of violations and 90%.
  s.policy = {false, 0.85};
  return s;
}

// The ids of fixture() in clause order: 2 layers, 1 module, 10 rules, the intent and 2 policy
// clauses, 16 in all. A rule added to the fixture needs its id here and a sentence in both
// language tables.
const std::vector<std::string> kIds = {
    "layer:app",
    "layer:domain",
    "module:billing",
    "rule:forbid:domain>app",
    "rule:acyclic:src/**",
    "rule:max-fan-in:src/shared/log.ts",
    "rule:max-files:src/app/**",
    "rule:require:README.md",
    "rule:slice-entry:src/features/*",
    "rule:dependencies",
    "rule:reachable:src/**",
    "rule:slice-isolation:src/features/*",
    "rule:segments:src/features/*",
    "project:intent",
    "policy:forbid_unspecified_files",
    "policy:min_coverage",
};

// Reduces clauses to their ids, so a test can check matching and order without depending on
// wording or language.
std::vector<std::string> ids(const std::vector<Clause>& clauses) {
  std::vector<std::string> out;
  for (const Clause& c : clauses) out.push_back(c.id);
  return out;
}
std::vector<std::string> texts(const std::vector<Clause>& clauses) {
  std::vector<std::string> out;
  for (const Clause& c : clauses) out.push_back(c.text);
  return out;
}

// Runs the same spec through both languages: the sentences must differ as listed while the ids
// stay equal to kIds.
TEST(ClauseList, EveryKindInOrderInEnglishAndJapanese) {
  struct Case {
    i18n::Language lang;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {i18n::Language::En,
       {
           "Layer \"app\" = src/app/**, src/main.ts",
           "Layer \"domain\" = src/domain/**",
           "Module \"billing\" = src/billing/**",
           "domain does not use app",
           "No cycles inside src/**",
           "At most 12 places may reference src/shared/log.ts",
           "At most 40 files in src/app/**",
           "README.md must exist",
           "Each part of src/features/* is reached through its entry (index.ts, public.ts)",
           "2 external tools may be used (react, zod)",
           "src/** must be reachable from its entries (src/main.ts)",
           "Neighbours inside src/features/* do not use each other",
           "Inside src/features/*, things may only go in ui, model, api",
           "What we are building: Sell things online",
           "Files not named in the spec are allowed",
           "Measurement must be at least 85%",
       }},
      {i18n::Language::Ja,
       {
           "層「app」= src/app/**, src/main.ts",
           "層「domain」= src/domain/**",
           "まとまり「billing」= src/billing/**",
           "domain は app を使わない",
           "src/** の中に輪を作らない",
           "src/shared/log.ts を参照してよいのは 12 か所まで",
           "src/app/** のファイルは 40 個まで",
           "README.md がなければならない",
           "src/features/* の各スライスには、その入口（index.ts, public.ts）から入る",
           "使ってよい外部の道具は 2 個（react, zod）",
           "src/** は、その入口（src/main.ts）からたどり着けなければならない",
           "src/features/* の中の隣同士は、互いに使わない",
           "src/features/* の中で、ものを置けるのは ui, model, api だけ",
           "作っているもの: Sell things online",
           "仕様に名前のないファイルも認める",
           "測定できた割合は 85% 以上でなければならない",
       }},
  };
  for (const Case& c : cases) {
    // Has to come before clause_list, which looks the sentences up as it builds them.
    i18n::ScopedThreadLanguage lang(c.lang);
    std::vector<Clause> clauses = clause_list(fixture());
    EXPECT_EQ(ids(clauses), kIds);  // ids never depend on the language
    EXPECT_EQ(texts(clauses), c.texts);
  }
}

// A default Spec has no layers, modules, rules or intent, so just the two policy clauses are left.
TEST(ClauseList, PolicyClausesAlwaysAndTheIntentOnlyWhenWritten) {
  i18n::ScopedThreadLanguage en(i18n::Language::En);
  EXPECT_EQ(clause_list(Spec{}), (std::vector<Clause>{
                                     {"policy:forbid_unspecified_files", "Files not named in the spec count as violations"},
                                     {"policy:min_coverage", "Measurement must be at least 90%"},
                                 }));
  Spec blank;
  blank.project.intent = "  ";  // blanks are still an intent
  EXPECT_EQ(ids(clause_list(blank)),
            (std::vector<std::string>{"project:intent", "policy:forbid_unspecified_files", "policy:min_coverage"}));
}

// The percent is read out of the finished sentence, so this covers the multiplication by 100, the
// rounding and the formatting together.
TEST(ClauseList, CoverageIsAWholePercentRoundedHalfToEven) {
  i18n::ScopedThreadLanguage en(i18n::Language::En);
  // The ties are the telling cases: 87.5 goes up to 88 but 84.5 goes down to 84, where rounding
  // halves up would give 85. 0.004 is 0.4 percent and shows as 0.
  const std::pair<double, std::string_view> cases[] = {
      {0.9, "90"}, {0.875, "88"}, {0.855, "86"}, {0.845, "84"}, {0.0, "0"}, {1.0, "100"}, {0.004, "0"},
  };
  for (const auto& [coverage, pct] : cases) {
    Spec s;
    s.policy.min_coverage = coverage;
    // back() works because the coverage clause is the last one clause_list adds.
    EXPECT_EQ(clause_list(s).back().text, "Measurement must be at least " + std::string(pct) + "%") << coverage;
  }
}

// Pairs each clause id with its folder list by index and asks, path by path, which clauses cover
// it.
TEST(ClauseFolders, WhatEachClauseIsAbout) {
  Spec s = fixture();
  // This layer and the "**" rule below appear in no expected list: such globs yield no folder that
  // covers a path.
  s.layers.push_back({"everything", {"**", "src/**/*.ts"}, ""});
  // Both ends are real folders here, so the table can show that src/ui is covered and src/db is
  // not.
  s.rules.push_back(Forbid{"src/ui/**", "src/db/**", ""});
  s.rules.push_back(Acyclic{"**", ""});
  std::vector<Clause> clauses = clause_list(s);
  std::vector<std::vector<std::string_view>> folders = clause_folders(s);
  // Stops the test on a mismatch, since covering() uses one index for both vectors.
  ASSERT_EQ(folders.size(), clauses.size());
  // Returns the ids in clause order, which is why rules added to the end of the spec come last in
  // the expected lists.
  auto covering = [&](std::string_view path) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < clauses.size(); ++i) {
      if (clause_covers(folders[i], path)) ids.push_back(clauses[i].id);
    }
    return ids;
  };
  using Ids = std::vector<std::string>;
  struct Case {
    std::string_view path;
    Ids ids;
  };
  const Case cases[] = {
      // A layer by the folders of its globs, a file glob as the file itself.
      {"src/app/page.ts", {"layer:app", "rule:acyclic:src/**", "rule:max-files:src/app/**", "rule:reachable:src/**"}},
      {"src/main.ts", {"layer:app", "rule:acyclic:src/**", "rule:reachable:src/**"}},
      // Whole folders: "domain" does not cover "domains", "app" not "apps".
      {"src/domain/x.ts", {"layer:domain", "rule:acyclic:src/**", "rule:reachable:src/**"}},
      {"src/domains/y.ts", {"rule:acyclic:src/**", "rule:reachable:src/**"}},
      {"apps/x.ts", {}},
      {"application/x.ts", {}},
      {"src/billing/index.ts", {"module:billing", "rule:acyclic:src/**", "rule:reachable:src/**"}},
      // forbid by its `from`, never its `to`; max-fan-in by its target;
      // require by its path; dependencies, the intent and the policy by none.
      {"domain/x.ts", {"rule:forbid:domain>app"}},
      {"app/x.ts", {}},
      {"src/ui/button.ts", {"rule:acyclic:src/**", "rule:reachable:src/**", "rule:forbid:src/ui/**>src/db/**"}},
      {"src/db/x.ts", {"rule:acyclic:src/**", "rule:reachable:src/**"}},
      {"src/shared/log.ts", {"rule:acyclic:src/**", "rule:max-fan-in:src/shared/log.ts", "rule:reachable:src/**"}},
      {"README.md", {"rule:require:README.md"}},
      {"README.md.bak", {}},
      // A scope ending in a file pattern names no folder.
      {"src/features/auth/index.ts", {"rule:acyclic:src/**", "rule:reachable:src/**"}},
      {"package.json", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(covering(c.path), c.ids) << c.path;
}

// One edit of each sort on a copy of the fixture, so the three result lists can be told apart and
// their orders checked.
TEST(SpecClauses, AddedRemovedAndChangedByIdInTheirOrders) {
  i18n::ScopedThreadLanguage en(i18n::Language::En);
  Spec older = fixture();
  Spec newer = older;
  newer.policy.forbid_unspecified_files = true;                   // same id, new text
  // The name is part of the id, so nothing links the old layer to the new one.
  newer.layers[0].name = "application";                           // a rename: removed and added
  std::get<MaxFiles>(newer.rules[3]).limit = 50;                  // a new limit keeps the id
  newer.rules.push_back(Forbid{"domain", "infra", ""});           // added
  // Index 4 is still the Require rule, because the push above appended at the end.
  newer.rules.erase(newer.rules.begin() + 4);                     // require dropped

  ClauseChanges changes = spec_clauses(older, newer);
  EXPECT_EQ(ids(changes.added), (std::vector<std::string>{"layer:application", "rule:forbid:domain>infra"}));
  EXPECT_EQ(ids(changes.removed), (std::vector<std::string>{"layer:app", "rule:require:README.md"}));
  // An assertion and not an expectation, because the lines below index into the vector.
  ASSERT_EQ(changes.changed.size(), 2u);
  // The limit comes before the policy although the policy was edited first: changes follow the
  // older spec's clause order, where rules precede policy.
  EXPECT_EQ(changes.changed[0].before, (Clause{"rule:max-files:src/app/**", "At most 40 files in src/app/**"}));
  EXPECT_EQ(changes.changed[0].after, (Clause{"rule:max-files:src/app/**", "At most 50 files in src/app/**"}));
  EXPECT_EQ(changes.changed[1].before.text, "Files not named in the spec are allowed");
  EXPECT_EQ(changes.changed[1].after.text, "Files not named in the spec count as violations");

  // A spec compared with itself has nothing added, removed or changed.
  EXPECT_TRUE(spec_clauses(older, older).empty());
}

// Both older lists have the id rule:dependencies and meet the same newer clause. The first has
// equal text and is skipped; the second differs, so exactly one change comes out.
TEST(SpecClauses, ARepeatedIdCountsByItsFirstOccurrence) {
  i18n::ScopedThreadLanguage en(i18n::Language::En);
  Spec older;
  older.rules = {Dependencies{{"react"}, ""}, Dependencies{{"react", "zod"}, ""}};
  Spec newer;
  newer.rules = {Dependencies{{"react"}, ""}};
  // The second list of the older spec is matched against the newer's first:
  // reported as changed, never as removed.
  ClauseChanges changes = spec_clauses(older, newer);
  EXPECT_TRUE(changes.added.empty());
  EXPECT_TRUE(changes.removed.empty());
  ASSERT_EQ(changes.changed.size(), 1u);
  EXPECT_EQ(changes.changed[0].before.text, "2 external tools may be used (react, zod)");
  EXPECT_EQ(changes.changed[0].after.text, "1 external tools may be used (react)");
}

// A revision on top of `fixture()` whose digest is "d1" and version 3.
Versioned revision_of(Spec spec) {
  // The header passes every check when called with digest "d1" and expected version 4: the reason
  // is not blank, the digest matches and the version is one above 3. The origin keeps its default,
  // which is not treated as an AI's.
  Versioned v;
  v.revision.version = 4;
  v.revision.title = "Change";
  v.revision.why = "Because";
  v.revision.based_on = "d1";
  v.spec = std::move(spec);
  return v;
}

TEST(ClauseDiff, EachProblemInItsPlace) {
  i18n::ScopedThreadLanguage en(i18n::Language::En);
  const Spec previous = fixture();
  // Renaming the first layer is the shared way to drop a clause: layer:app disappears and
  // layer:application is added.
  Spec renamed = previous;
  renamed.layers[0].name = "application";
  // Problems are compared by value, so the sentence must match the older spec's clause word for
  // word, not just the id.
  const Clause app_layer{"layer:app", "Layer \"app\" = src/app/**, src/main.ts"};

  // `want` is the complete list of problems in order; an empty one means the revision may be
  // stacked.
  struct Case {
    const char* name;
    Versioned revision;
    std::vector<RevisionProblem> want;
  };
  std::vector<Case> cases;
  cases.push_back({"clean", revision_of(previous), {}});
  {
    Versioned v = revision_of(renamed);
    v.revision.removes = {"layer:app"};
    cases.push_back({"rename with removes", v, {}});
  }
  cases.push_back({"rename without removes", revision_of(renamed), {SilentRemoval{{app_layer}}}});
  {
    // None of these edits drops an id: the limit and the policy only reword their clauses, and
    // LICENSE is new. So `removes` may stay empty.
    Spec s = previous;
    std::get<MaxFiles>(s.rules[3]).limit = 50;
    s.policy.forbid_unspecified_files = true;
    s.rules.push_back(Require{"LICENSE", ""});
    cases.push_back({"a new limit, a flipped policy and an added rule", revision_of(s), {}});
  }
  {
    Versioned v = revision_of(renamed);
    // The ideographic space U+3000 counts as blank along with the space and the tab. The stale
    // digest and the dropped layer are still reported after it.
    v.revision.why = " \t\u3000";
    v.revision.based_on = "d0";
    cases.push_back({"blank why, stale, silent removal",
                     v,
                     {NoWhy{}, Stale{"d0", "d1"}, SilentRemoval{{app_layer}}}});
  }
  {
    Spec s = previous;
    s.project.intent = "Sell everything online";
    Versioned human = revision_of(s);
    cases.push_back({"a person may change the intent without evidence", human, {}});
    // Differs from the accepted human revision only in its origin, which shows that both problems
    // depend on that field.
    Versioned ai = human;
    ai.revision.origin = Origin::Ai;
    cases.push_back({"an AI may not", ai, {NoEvidence{}, IntentChanged{"Sell things online", "Sell everything online"}}});
    // Entries that hold nothing but blanks are treated like an empty list, so the expected
    // problems stay the same.
    ai.revision.evidence = {"", "  "};
    cases.push_back({"blank evidence is none", ai, {NoEvidence{}, IntentChanged{"Sell things online", "Sell everything online"}}});
    Versioned grounded = revision_of(previous);
    grounded.revision.origin = Origin::Ai;
    grounded.revision.evidence = {"coverage fell to 0.7"};
    cases.push_back({"an AI with grounds and the same intent", grounded, {}});
  }
  {
    Versioned v = revision_of(renamed);
    // A prefix of the real id does not count, so the drop stays unnamed and the listed name
    // matches no drop.
    v.revision.removes = {"layer:ap"};
    cases.push_back({"mistyped removes", v, {SilentRemoval{{app_layer}}, NotRemoved{{"layer:ap"}}}});
    v = revision_of(previous);
    // One clause is still present and the other never existed; both land in the same problem, in
    // the order of `removes`.
    v.revision.removes = {"layer:domain", "rule:nothing"};
    cases.push_back({"removes naming what stays or never was", v, {NotRemoved{{"layer:domain", "rule:nothing"}}}});
  }
  {
    Versioned v = revision_of(previous);
    // The version must be equal to the expected one, so a higher number is refused as well.
    v.revision.version = 7;
    cases.push_back({"bad version", v, {BadVersion{4, 7}}});
  }
  {
    // Breaks all seven checks at once to fix their order. Emptying the intent counts twice: as an
    // intent change by an AI, and as a silent removal, because the project:intent clause
    // disappears with the text.
    Versioned v = revision_of(renamed);
    v.revision.why = "";
    v.revision.origin = Origin::Ai;
    v.revision.based_on = "";
    v.revision.version = 2;
    v.revision.removes = {"x"};
    v.spec.project.intent = "";
    cases.push_back({"everything at once, in order",
                     v,
                     {NoWhy{}, NoEvidence{}, IntentChanged{"Sell things online", ""}, Stale{"", "d1"}, BadVersion{4, 2},
                      SilentRemoval{{app_layer, {"project:intent", "What we are building: Sell things online"}}},
                      NotRemoved{{"x"}}}});
  }
  for (const Case& c : cases) {
    // "d1" and 4 are the values revision_of() fills in, so a case that leaves them alone raises
    // neither Stale nor BadVersion.
    EXPECT_EQ(clause_diff(previous, "d1", c.revision, 4), c.want) << c.name;
  }
}

// Builds the problems by hand, so the wording is checked apart from clause_diff.
TEST(RevisionProblemText, EachProblemWorded) {
  i18n::ScopedThreadLanguage en(i18n::Language::En);
  EXPECT_EQ(revision_problem_text(NoWhy{}), "You have not said why. Put one line in `why`.");
  EXPECT_EQ(revision_problem_text(Stale{"a", "b"}),
            "You are trying to change a spec you have not read. Run `gantrywell spec show`, then rewrite `based_on`.");
  EXPECT_EQ(revision_problem_text(BadVersion{4, 7}), "The revision must be 4 (got 7).");
  // The lines show the clause sentences, not their ids, each on its own line with four blanks in
  // front.
  EXPECT_EQ(revision_problem_text(SilentRemoval{{{"layer:app", "Layer \"app\" = src/**"}, {"rule:require:x", "x must exist"}}}),
            "Promises disappeared silently. To drop them, name them in `removes`:\n"
            "    Layer \"app\" = src/**\n"
            "    x must exist");
  EXPECT_EQ(revision_problem_text(NotRemoved{{"layer:ap", "rule:x"}}),
            "Listed as removed but still present: layer:ap, rule:x");
  // The before text goes in as the current intent and the after text as the attempted one;
  // swapping the two slots would fail here.
  EXPECT_EQ(revision_problem_text(IntentChanged{"Shop", "Mall"}),
            "What you want to build belongs to you, the human. An AI cannot rewrite it.\n"
            "    now: Shop\n"
            "    attempted: Mall\n"
            "    If it should change, change it yourself.");
}

}  // namespace
}  // namespace gw::spec
