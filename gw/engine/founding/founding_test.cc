// Tests of adopt and init: template rules, code rules, the chain, and the groups proposed.
#include "gw/engine/founding/founding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_history.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/chain/test_chain.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/founding/place.h"
#include "gw/engine/tasks/assignment.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/read.h"
#include "gw/spec/texts.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

/// A rule without its reason, as one comparable line.
std::string rule_line(const spec::Rule& rule) {
  std::string out(spec::kind_text(spec::rule_kind(rule)));
  struct Visitor {
    // A reference to the local string above, so what the visitor appends is what rule_line
    // returns.
    std::string& out;
    void text(std::string_view key, std::string_view v) { out += " " + std::string(key) + "=" + std::string(v); }
    void number(std::string_view key, uint64_t v) { out += " " + std::string(key) + "=" + std::to_string(v); }
    void list(std::string_view key, const std::vector<std::string>& v) {
      out += " " + std::string(key) + "=[";
      // The comma goes before every element but the first, so an empty list prints as "[]", as in
      // "dependencies allow=[]".
      for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + v[i];
      out += "]";
    }
  } visitor{out};
  // Fields come out in the order visit_rule_fields hands them over. The expected strings in the
  // tests rest on that order, so a change there breaks them even when the rules are the same.
  spec::visit_rule_fields(rule, visitor);
  return out;
}

// Keeps the order of the spec's rules. The tests compare whole vectors or pick from the front or
// the end, so a rule in the wrong place fails just as a missing one does.
std::vector<std::string> rule_lines(const spec::Spec& s) {
  std::vector<std::string> out;
  for (const spec::Rule& r : s.rules) out.push_back(rule_line(r));
  return out;
}

// The tests put source files under `root_`, run adopt or init on that folder and read back what
// landed on disk, so they check the stored spec, lock and chain as well as the returned result.
class FoundingTest : public TestProject {
 protected:
  // Held as a member so that it covers the whole test: descriptions, rule reasons, error details
  // and revision titles are compared word for word in English.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};

  // Reads the spec from disk rather than from the result. It returns a value, so it can't use a
  // fatal ASSERT: a parse failure is recorded and an empty spec returned, and the test runs on.
  spec::Spec written_spec() {
    auto s = spec::parse_spec(spec_file(root_));
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().detail_text());
    return s ? *s : spec::Spec{};
  }

  /// No finding is left once the baseline set aside what was there.
  void expect_clean_check() {
    // Analyses the folder afresh and loads the stored spec and baseline, so the check sees what a
    // later run would see. Findings below Blocking are let through. An ASSERT in here leaves this
    // helper but doesn't stop the calling test.
    look::RepoAnalysis analysis = look::analyze_with_store(root_);
    auto s = load_spec(root_);
    // Two questions in one: whether loading succeeded, and whether there is a spec at all. Both
    // must hold before `**s` is read below.
    ASSERT_TRUE(s && *s);
    auto baseline = load_baseline(root_);
    ASSERT_TRUE(baseline.has_value());
    auto run = run_check(analysis, **s, *baseline);
    ASSERT_TRUE(run.has_value()) << run.error().detail_text();
    for (const spec::Violation& v : run->findings) {
      EXPECT_NE(v.severity, spec::Severity::Blocking) << spec::violation_text(v);
    }
  }
};

TEST_F(FoundingTest, AdoptFeatureSlicedUnderSrcWritesTheTemplateRules) {
  // One file for each of the six layers, all under src, so the fit should settle on "src" as the
  // root and leave no file unplaced.
  for (const char* f : {"src/app/main.ts", "src/pages/home/index.ts", "src/widgets/header/index.ts",
                        "src/features/login/index.ts", "src/entities/user/index.ts", "src/shared/ui/button.ts"}) {
    put(f, "export const x = 1;\n");
  }
  auto adopted = adopt_template(root_, "feature-sliced", "shop");
  ASSERT_TRUE(adopted.has_value()) << adopted.error().detail_text();
  EXPECT_EQ(adopted->spec_path, root_ / ".gantrywell/spec.toml");
  EXPECT_EQ(adopted->fit.root, "src");
  EXPECT_TRUE(adopted->fit.unplaced.empty());
  spec::Spec s = written_spec();
  EXPECT_EQ(s.project.name, "shop");
  EXPECT_EQ(s.project.template_, "feature-sliced");
  EXPECT_EQ(s.project.description,
            "Follows Feature-Sliced Design (the Feature-Sliced Design documentation (the standard front-end "
            "structure)). Screens are cut vertically by feature; an upper layer uses only the layers below. A slice "
            "is entered through its index.");
  // Built in the order the template's rules are written: one acyclic rule, three rules for each of
  // the four sliced layers, then one require rule for each of the six layers, 1 + 12 + 6 = 19
  // lines. The project has no manifest, so no rules learned from the code follow.
  std::vector<std::string> want = {"acyclic scope=**"};
  // app and shared are missing here on purpose: they aren't cut into slices, so they get a require
  // rule below but no slice rules.
  for (std::string layer : {"pages", "widgets", "features", "entities"}) {
    want.push_back("slice-entry scope=src/" + layer + "/** entry=[index.ts,index.tsx,index.js]");
    want.push_back("slice-isolation scope=src/" + layer + "/**");
    want.push_back("segments scope=src/" + layer + "/** allow=[ui,api,model,lib,config]");
  }
  for (std::string layer : {"app", "pages", "widgets", "features", "entities", "shared"}) {
    want.push_back("require path=src/" + layer + "/**");
  }
  EXPECT_EQ(rule_lines(s), want);
  // Index 1 is the first rule after acyclic, the slice-entry rule of pages. The last rule is the
  // require rule of shared, whose reason carries the same wording as that module's responsibility.
  EXPECT_EQ(spec::rule_reason(s.rules[1]), "each one inside pages shows only its entry to the outside (Feature-Sliced Design)");
  EXPECT_EQ(spec::rule_reason(s.rules.back()),
            "where shared goes (tools used from anywhere. Knows nothing about the business)");
  ASSERT_EQ(s.layers.size(), 6u);
  ASSERT_EQ(s.modules.size(), 6u);
  // Modules follow the order of the layers, so index 5 is shared.
  EXPECT_EQ(s.modules[5].paths, std::vector<std::string>{"src/shared/**"});
  EXPECT_EQ(s.modules[5].responsibility, "tools used from anywhere. Knows nothing about the business");
  EXPECT_TRUE(s.policy.forbid_unspecified_files);
  // Approved, chained from its origin, with the ignore list beside it.
  EXPECT_TRUE(has(".gantrywell/spec.lock"));
  EXPECT_TRUE(has(".gantrywell/spec/0000-origin.toml"));
  // Pins the exact byte count of the ignore list; any change to its text has to change this number
  // too.
  EXPECT_EQ(get(".gantrywell/.gitignore").size(), 72u);
  expect_clean_check();
}

TEST_F(FoundingTest, AdoptRulesPerTemplateShape) {
  struct Case {
    std::string id;
    std::vector<std::string> kinds;  // the template part of the rules, by kind
  };
  std::vector<Case> cases = {
      // No segments and no isolation: each sliced layer gives its slice-entry only.
      {"clean", {"acyclic", "slice-entry", "slice-entry", "slice-entry", "require", "require", "require"}},
      {"nx-workspace",
       {"acyclic", "slice-entry", "slice-entry", "slice-entry", "slice-entry", "require", "require", "require",
        "require", "require"}},
      // No entry files: isolation and segments only.
      {"bulletproof-react", {"acyclic", "slice-isolation", "segments", "require", "require", "require"}},
  };
  // The file lies in none of the template's folders, so no source root is found and the globs come
  // out without a prefix.
  put("notes/a.ts", "export const a = 1;\n");
  // The three templates are adopted one after another in the same folder, so from the second round
  // on each adoption also replaces the spec the round before it wrote.
  for (const Case& c : cases) {
    auto adopted = adopt_template(root_, c.id, "p");
    ASSERT_TRUE(adopted.has_value()) << c.id << ": " << adopted.error().detail_text();
    spec::Spec s = written_spec();
    std::vector<std::string> kinds;
    for (const spec::Rule& r : s.rules) kinds.emplace_back(spec::kind_text(spec::rule_kind(r)));
    EXPECT_EQ(kinds, c.kinds) << c.id;
  }
  // The root came out empty: every glob is the folder and "/**"; shared's
  // require rule uses its first folder alone.
  spec::Spec s = written_spec();
  // The file still holds the last case, bulletproof-react. Its third layer, shared, spans ten
  // folders, and the require rule names the first of them rather than all ten.
  EXPECT_EQ(s.layers[2].paths.size(), 10u);
  EXPECT_EQ(s.layers[2].paths[0], "components/**");
  EXPECT_EQ(rule_line(s.rules.back()), "require path=components/**");
}

TEST_F(FoundingTest, CodeRulesFromManifestsAndPackageUnits) {
  // The manifest names an entry but no dependencies, which separates "a manifest was read" from
  // "something was declared".
  put("package.json", R"({"name": "shop", "main": "src/index.ts"})");
  put("src/index.ts", "export const a = 1;\n");
  auto adopted = adopt_template(root_, "clean", "shop");
  ASSERT_TRUE(adopted.has_value()) << adopted.error().detail_text();
  spec::Spec s = written_spec();
  std::vector<std::string> lines = rule_lines(s);
  // A manifest that declares nothing still gives the allow-list, empty.
  ASSERT_GE(lines.size(), 2u);
  // Code rules come after the template's, the allow-list before the reachable rules. With one
  // package unit these are the last two lines; a second unit would push the allow-list further
  // from the end.
  EXPECT_EQ(lines[lines.size() - 2], "dependencies allow=[]");
  // The package sits at the root of the project, so its scope is "**" rather than a folder glob.
  EXPECT_EQ(lines.back(), "reachable scope=** entries=[src/index.ts]");
  EXPECT_EQ(spec::rule_reason(s.rules[s.rules.size() - 2]),
            "Freeze the 0 currently installed as the allow-list; report anything new");
  EXPECT_EQ(spec::rule_reason(s.rules.back()), "Report anything not reachable from the 1 entry points");
}

TEST_F(FoundingTest, AdoptRefusesAnUnknownTemplateBeforeWriting) {
  // Ids are matched exactly: another case, a leading space and the empty string are all refused,
  // and the error quotes the id as given.
  for (std::string id : {"Clean", " clean", ""}) {
    auto adopted = adopt_template(root_, id, "p");
    ASSERT_FALSE(adopted.has_value());
    EXPECT_EQ(adopted.error().kind, core::ErrorKind::Spec);
    EXPECT_EQ(adopted.error().detail, "Template `" + id + "` is not one we know");
  }
  // Not even the data folder may appear, since the id is checked before anything is written.
  EXPECT_FALSE(has(".gantrywell"));
}

TEST_F(FoundingTest, AdoptOverAChainStacksTheNewSpecAsItsHead) {
  ASSERT_TRUE(testing::write_fixture_chain(root_).has_value());
  put("src/domain/a.ts", "export const a = 1;\n");
  auto adopted = adopt_template(root_, "clean", "shop");
  ASSERT_TRUE(adopted.has_value()) << adopted.error().detail_text();
  auto chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  // The fixture supplies revisions 0 to 3 and the adoption adds one, which makes five entries with
  // version 4 at the head. Versions count from 0, so the head's version is one less than the size.
  ASSERT_EQ(chain->size(), 5u);
  const RevisionEntry& head = chain->back();
  EXPECT_EQ(head.version, 4u);
  EXPECT_EQ(head.revision.title, "Adopted the template clean");
  EXPECT_EQ(head.revision.origin, spec::Origin::Human);
  // Every clause the old head had and the adopted spec does not is named.
  EXPECT_EQ(head.revision.removes, (std::vector<std::string>{"layer:app", "module:payments", "rule:acyclic:src/**"}));
  EXPECT_EQ(head.spec, written_spec());
  // The outer value says the verification could run, the inner one names a problem. A sound chain
  // is therefore a result that holds an empty optional; the drift test below reads the same way.
  auto verified = verify_revision_chain(root_);
  ASSERT_TRUE(verified.has_value());
  EXPECT_FALSE(verified->has_value());
  auto drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  EXPECT_FALSE(drift->has_value());
  expect_clean_check();
}

TEST_F(FoundingTest, AdoptOverABrokenChainWritesNothing) {
  ASSERT_TRUE(testing::write_fixture_chain(root_).has_value());
  // Rewrite the past: revision 1 no longer matches what 2 was based on.
  fs::path first;
  // Looks the file up by its number because the rest of its name isn't known here.
  for (const auto& e : fs::directory_iterator(root_ / ".gantrywell/spec")) {
    if (e.path().filename().string().starts_with("0001-")) first = e.path();
  }
  ASSERT_FALSE(first.empty());
  std::string text = get(fs::relative(first, root_).string());
  text.replace(text.find("src/invoices/**"), 15, "src/receipts/**");
  put(fs::relative(first, root_).string(), text);
  // Taken after the tampering and before the adoption, so the comparison at the end shows that the
  // refusal came before the spec was touched.
  std::string before = get(".gantrywell/spec.toml");
  auto adopted = adopt_template(root_, "clean", "shop");
  ASSERT_FALSE(adopted.has_value());
  EXPECT_EQ(get(".gantrywell/spec.toml"), before);
}

// An approval cut short leaves a revision folder holding only its temporary
// file: no chain yet, so the spec beside it is not read as one, broken or not.
TEST_F(FoundingTest, AdoptOverACutShortFirstApprovalIsAFirstApproval) {
  // An unclosed table header, which no TOML reader accepts. Adoption can succeed only if this text
  // isn't parsed as the spec of an existing chain.
  put(".gantrywell/spec.toml", "[project\n");
  put(".gantrywell/spec/0000-origin.toml.tmp-1234", "half");
  auto adopted = adopt_template(root_, "clean", "shop");
  ASSERT_TRUE(adopted.has_value()) << adopted.error().detail_text();
  EXPECT_NE(get(".gantrywell/spec.toml"), "[project\n");
}

TEST_F(FoundingTest, InitProposesGroupsAndHints) {
  // lib is used through its entry only; util is reached past it.
  put("app/main.ts", "import { a } from '../lib';\nimport { u } from '../util/inner';\nexport const m = a + u;\n");
  put("lib/index.ts", "export { a } from './a';\n");
  put("lib/a.ts", "export const a = 1;\n");
  put("util/index.ts", "export const i = 1;\n");
  put("util/inner.ts", "export const u = 1;\n");
  put("top.ts", "export const t = 1;\n");
  auto raised = propose_init(root_, "tools");
  ASSERT_TRUE(raised.has_value()) << raised.error().detail_text();
  const spec::Spec& s = raised->proposal.spec;
  std::vector<std::string> names;
  for (const spec::Module& m : s.modules) {
    names.push_back(m.name + " " + m.paths[0]);
    EXPECT_TRUE(m.public_.empty());
    EXPECT_TRUE(m.responsibility.empty());
  }
  // Sorted by folder, and the root group's folder is the empty string, so it comes first. Of the 6
  // files the largest group holds 2, a share of 0.33, which is under the 0.4 limit, so depth 1 is
  // taken.
  EXPECT_EQ(names, (std::vector<std::string>{"root *", "app app/**", "lib lib/**", "util util/**"}));
  EXPECT_EQ(raised->proposal.hints,
            (std::vector<GateHint>{{"lib", "lib/index.ts", 1, 0}, {"util", "util/index.ts", 0, 1}}));
  // `already_kept` follows from `around` being 0. The dump puts keys in alphabetical order,
  // whatever order they were set in, and the entry's path is not part of the answer.
  nlohmann::json gates = encode_init_modules(raised->proposal.hints);
  EXPECT_EQ(gates.dump(), R"([{"already_kept":true,"around":0,"module":"lib","through":1},)"
                          R"({"already_kept":false,"around":1,"module":"util","through":0}])");
  EXPECT_EQ(rule_lines(s).front(), "acyclic scope=**");
  // What was returned and what was written must be the same spec after a round trip through TOML.
  EXPECT_EQ(written_spec(), s);
  EXPECT_FALSE(raised->has_tests);
  expect_clean_check();

  // A second init is refused and every file keeps its bytes.
  std::string spec_text = get(".gantrywell/spec.toml");
  // The lock is compared as well as the spec, because a refused init that approved again would
  // leave the spec's text alone and still change the lock.
  std::string lock = get(".gantrywell/spec.lock");
  auto again = propose_init(root_, "tools");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, core::ErrorKind::Spec);
  EXPECT_EQ(again.error().detail, "cannot overwrite: " + (root_ / ".gantrywell/spec.toml").string() + " already exists");
  EXPECT_EQ(get(".gantrywell/spec.toml"), spec_text);
  EXPECT_EQ(get(".gantrywell/spec.lock"), lock);
}

// A monorepo whose packages publish subpaths and a command built into dist/,
// their sources mapped by the root tsconfig's paths: every file reached
// through what a package publishes is reachable; a file nothing uses is not.
TEST_F(FoundingTest, InitReachesWhatTheMonorepoPackagesPublish) {
  // The root manifest holds no code of its own, so neither a reachable rule nor a module is
  // expected for it.
  put("package.json", R"({"name": "acme", "private": true, "workspaces": ["packages/*"]})");
  put("tsconfig.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {
        "@acme/server": ["./packages/server/src/index.ts"],
        "@acme/server/*": ["./packages/server/src/*"],
        "@acme/ui/*": ["./packages/ui/src/*"]}}})");
  put("packages/server/package.json", R"({"name": "@acme/server",
        "exports": {".": {"import": {"default": "./dist/index.mjs"}, "types": "./dist/index.d.ts"},
                    "./adapters/express": {"import": {"default": "./dist/adapters/express.mjs"}}},
        "bin": {"acme-server": "./dist/cli.js"}})");
  // Built files lie on disk beside server's sources while ui has no dist folder at all. Both must
  // lead to entries under src, so the mapping can't depend on the build output being there.
  put("packages/server/dist/index.mjs", "export const built = 1;\n");
  put("packages/server/dist/adapters/express.mjs", "export const built = 1;\n");
  put("packages/server/src/index.ts", "export const serve = () => 1;\n");
  // route.ts isn't published itself. It counts as reachable because express.ts, which is, imports
  // it.
  put("packages/server/src/adapters/express.ts", "import { route } from './route';\nexport const express = route;\n");
  put("packages/server/src/adapters/route.ts", "export const route = 1;\n");
  // cli.ts is reached through the manifest's `bin` and imports its own package by name, which the
  // tsconfig maps to src/index.ts.
  put("packages/server/src/cli.ts", "import { serve } from '@acme/server';\nserve();\n");
  put("packages/server/src/forgotten.ts", "export const nobody = 1;\n");
  put("packages/ui/package.json", R"({"name": "@acme/ui",
        "exports": {".": "./dist/index.mjs", "./button": {"import": "./dist/button.mjs", "types": "./dist/button.d.ts"}}})");
  put("packages/ui/src/index.ts", "export const ui = 1;\n");
  put("packages/ui/src/button.tsx", "import { express } from '@acme/server/adapters/express';\nexport const b = express;\n");

  auto raised = propose_init(root_, "acme");
  ASSERT_TRUE(raised.has_value()) << raised.error().detail_text();
  std::vector<std::string> reach;
  for (const std::string& line : rule_lines(raised->proposal.spec)) {
    if (line.starts_with("reachable")) reach.push_back(line);
  }
  // One rule for each package, scoped to its folder, with the source files behind its published
  // paths as sorted entries. For example "./button" points to ./dist/button.mjs, which becomes
  // packages/ui/src/button.tsx.
  EXPECT_EQ(reach, (std::vector<std::string>{
                       "reachable scope=packages/server/** entries=[packages/server/src/adapters/express.ts,"
                       "packages/server/src/cli.ts,packages/server/src/index.ts]",
                       "reachable scope=packages/ui/** entries=[packages/ui/src/button.tsx,packages/ui/src/index.ts]"}));
  // The entries that answer an import of a package's name stay its main ones.
  std::vector<std::string> modules;
  for (const spec::Module& m : raised->proposal.spec.modules) modules.push_back(m.name + " " + m.paths[0]);
  EXPECT_EQ(modules, (std::vector<std::string>{"server packages/server/**", "ui packages/ui/**"}));
  ASSERT_EQ(raised->proposal.hints.size(), 1u);
  // src/index.ts is the measured entry although ui's button.tsx imports server's express.ts, which
  // is also a published entry.
  EXPECT_EQ(raised->proposal.hints[0].entry, "packages/server/src/index.ts");

  look::RepoAnalysis analysis = look::analyze_with_store(root_);
  // Called without a baseline, because init has already set aside the findings the code had and
  // forgotten.ts would be among them.
  auto run = check_findings(analysis, written_spec(), std::nullopt);
  ASSERT_TRUE(run.has_value()) << run.error().detail_text();
  std::vector<std::string> unreachable;
  for (const spec::Violation& v : run->all) {
    // Findings of other kinds may be present and don't matter here; just the unreachable paths are
    // collected.
    if (const auto* u = std::get_if<spec::Unreachable>(&v.kind)) unreachable.push_back(u->path);
  }
  EXPECT_EQ(unreachable, std::vector<std::string>{"packages/server/src/forgotten.ts"});
}

TEST_F(FoundingTest, InitOverAChainWhoseSpecWasDeletedStacks) {
  ASSERT_TRUE(testing::write_fixture_chain(root_).has_value());
  // With the file gone init no longer refuses to overwrite, but the chain is still there, so the
  // draft must become version 4 on top of revisions 0 to 3 rather than a new origin.
  fs::remove(root_ / ".gantrywell/spec.toml");
  put("a/x.ts", "export const x = 1;\n");
  auto raised = propose_init(root_, "shop");
  ASSERT_TRUE(raised.has_value()) << raised.error().detail_text();
  auto chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  EXPECT_EQ(chain->back().version, 4u);
  EXPECT_EQ(chain->back().revision.title, "First draft raised from the code");
  EXPECT_EQ(chain->back().spec, written_spec());
  auto drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  EXPECT_FALSE(drift->has_value());
}

// With no files there are no groups to name and no manifest to learn from, so the acyclic rule
// stands alone and nothing is set aside. Init still succeeds.
TEST_F(FoundingTest, InitOnAnEmptyRepository) {
  auto raised = propose_init(root_, "empty");
  ASSERT_TRUE(raised.has_value()) << raised.error().detail_text();
  EXPECT_TRUE(raised->proposal.spec.modules.empty());
  EXPECT_TRUE(raised->proposal.hints.empty());
  EXPECT_EQ(rule_lines(raised->proposal.spec), std::vector<std::string>{"acyclic scope=**"});
  EXPECT_EQ(raised->accepted, 0u);
}

TEST_F(FoundingTest, TestsAreFoundByPathOrRustTestModule) {
  put("src/lib.rs", "pub fn f() {}\n");
  EXPECT_FALSE(has_tests(root_));
  put("src/more.rs", "pub fn g() {}\n#[cfg(test)]\nmod tests {}\n");
  EXPECT_TRUE(has_tests(root_));
  // Taken away so that the last answer rests on the path tests/it.rs alone; that file doesn't
  // mention cfg(test).
  fs::remove(root_ / "src/more.rs");
  put("tests/it.rs", "fn main() {}\n");
  EXPECT_TRUE(has_tests(root_));
}

// Two crates that each have src and tests: every group gets a name of its
// own, and place and assign find each one by it.
TEST_F(FoundingTest, InitNamesTheFoldersOfTwoCratesApart) {
  // Four folders of two .rs files each. Depth 1 gives one group and depth 2 gives two, too few;
  // depth 3 gives four groups with a quarter of the files each and is taken.
  for (const char* krate : {"rt", "macros"}) {
    std::string dir = std::string("crates/") + krate;
    put(dir + "/Cargo.toml", fmt::format("[package]\nname = \"{}\"\n", krate));
    put(dir + "/src/lib.rs", "mod util;\npub fn run() { util::go(); }\n");
    put(dir + "/src/util.rs", "pub fn go() {}\n");
    put(dir + "/tests/one.rs", "#[test]\nfn one() {}\n");
    put(dir + "/tests/two.rs", "#[test]\nfn two() {}\n");
  }
  put("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
  auto raised = propose_init(root_, "ws");
  ASSERT_TRUE(raised.has_value()) << raised.error().detail_text();
  std::vector<std::string> modules;
  for (const spec::Module& m : written_spec().modules) modules.push_back(m.name + " " + m.paths[0]);
  EXPECT_EQ(modules, (std::vector<std::string>{"macros/src crates/macros/src/**", "macros/tests crates/macros/tests/**",
                                               "rt/src crates/rt/src/**", "rt/tests crates/rt/tests/**"}));

  // The group's name contains a slash, so place and assign must take "rt/src" as one name and lead
  // back to the folder crates/rt/src/.
  for (const char* krate : {"rt", "macros"}) {
    std::string name = std::string(krate) + "/src";
    auto placed = place_in_template(root_, name, "Clock");
    ASSERT_TRUE(placed.has_value()) << placed.error().detail_text();
    EXPECT_EQ(placed->dir, "crates/" + name + "/");
    EXPECT_EQ(placed->kind, name);

    auto assigned = assign_region(root_, name, "add a clock", false);
    ASSERT_TRUE(assigned.has_value()) << assigned.error().detail_text();
    // The answer is either an assignment or a text. The text is read only when the pointer is
    // null, which is when the variant holds it, so a failure prints the reason.
    const auto* assignment = std::get_if<Assignment>(&*assigned);
    ASSERT_NE(assignment, nullptr) << std::get<std::string>(*assigned);
    EXPECT_NE(assignment->text.find("# Assignment: " + name + "\n"), std::string::npos) << assignment->text;
    EXPECT_NE(assignment->text.find("crates/" + name + "/"), std::string::npos) << assignment->text;
  }
}

// ---- grouping ----

struct Files {
  std::vector<std::string> paths;
  // Adds files f0, f1 and so on to a folder, or to the root when the folder is empty, and returns
  // itself so calls can be chained. Names such as f0.py are no entry candidates, so groups built
  // from them show no entry.
  Files& in(const std::string& folder, size_t n, const std::string& ext = ".py") {
    for (size_t i = 0; i < n; ++i) paths.push_back((folder.empty() ? "" : folder + "/") + "f" + std::to_string(i) + ext);
    return *this;
  }
};

// The entry is appended only when the group has one, so an expected line without a third part also
// asserts that none was found.
std::vector<std::string> group_lines(const std::vector<ProposedGroup>& groups) {
  std::vector<std::string> out;
  for (const ProposedGroup& g : groups) out.push_back(g.name + " " + g.glob + (g.entry ? " " + *g.entry : ""));
  return out;
}

TEST(ProposeGroups, FolderRule) {
  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::vector<std::string> groups;
  };
  Files ten;
  // Runs from 'a' to 'j', two files each. Every folder holds 2 of 20 files, a share of 0.1, so
  // depth 1 is accepted.
  for (char c = 'a'; c < 'k'; ++c) ten.in(std::string(1, c), 2);
  Files half;  // x holds half the files at depth 1, split evenly below it
  // x holds 6 of 12 files, a share of 0.5 and above the 0.4 limit, so depth 1 is rejected. At
  // depth 2 the largest share is 2 of 12. Folders with nothing below them, such as y, stay whole,
  // and sorting by folder puts p, q and r between w and y.
  half.in("x/p", 2).in("x/q", 2).in("x/r", 2).in("y", 2).in("z", 2).in("w", 2);
  // In "entry candidates in order" a holds 2 of 4 files, over 0.4 at every depth, so the fallback
  // to the deepest depth with 3 to 24 groups applies. In the "x-src" row, "x/src" would have the
  // slug x-src, which is another folder's name, so that group keeps plain "src" and y/src takes
  // the longer name.
  std::vector<Case> cases = {
      {"no files", {}, {}},
      {"all in one folder", Files().in("pkg", 5).paths, {"pkg pkg/**"}},
      {"ten folders of equal size", ten.paths,
       {"a a/**", "b b/**", "c c/**", "d d/**", "e e/**", "f f/**", "g g/**", "h h/**", "i i/**", "j j/**"}},
      {"half in one folder, depth 2 splits it", half.paths,
       {"w w/**", "p x/p/**", "q x/q/**", "r x/r/**", "y y/**", "z z/**"}},
      {"root files and entries", {"main.ts", "a/index.ts", "a/b.ts", "b/mod.ts", "c/c.ts"},
       {"root *", "a a/** a/index.ts", "b b/** b/mod.ts", "c c/**"}},
      {"entry candidates in order", {"a/index.js", "a/index.tsx", "b/mod.ts", "c/index.ts"},
       {"a a/** a/index.tsx", "b b/** b/mod.ts", "c c/** c/index.ts"}},
      {"names that end alike take the trailing folders that tell them apart",
       Files().in("crates/rt/src", 2).in("crates/rt/tests", 2).in("crates/macros/src", 2).in("crates/macros/tests", 2)
           .paths,
       {"macros/src crates/macros/src/**", "macros/tests crates/macros/tests/**", "rt/src crates/rt/src/**",
        "rt/tests crates/rt/tests/**"}},
      {"names that differ in case only, which no folder path tells apart, are numbered",
       Files().in("m/API", 2).in("m/api", 2).in("c", 1).in("d", 1).paths,
       {"c c/**", "d d/**", "API m/API/**", "api-2 m/api/**"}},
      {"a run that would read as another's folder name is not taken",
       Files().in("x/src", 2).in("x/lib", 2).in("y/src", 1).in("x-src", 1).paths,
       {"x-src x-src/**", "lib x/lib/**", "src x/src/**", "y/src y/src/**"}},
      {"the root group beside a folder named root", Files().in("", 2).in("root", 2).in("b", 2).paths,
       {"root *", "b b/**", "root-2 root/**"}},
      {"more than 24 groups at every depth falls back to depth 1", Files().in("", 0).paths, {}},
  };
  Files many;
  for (int i = 0; i < 30; ++i) many.in(fmt::format("m{}", 100 + i), 1);
  // Fills in the last row of the table, which was left empty because its 30 paths are generated.
  // That row has to stay last.
  cases.back().paths = many.paths;
  // Counting from 100 keeps the numbers three digits long, so sorting by text gives the same order
  // as the loop.
  for (int i = 0; i < 30; ++i) cases.back().groups.push_back(fmt::format("m{0} m{0}/**", 100 + i));
  for (const Case& c : cases) {
    // The views point into the strings of the case, which outlive the call.
    std::vector<std::string_view> views(c.paths.begin(), c.paths.end());
    EXPECT_EQ(group_lines(propose_groups(views, {})), c.groups) << c.name;
  }
}

TEST(ProposeGroups, PackageRule) {
  // Two packages and a tools folder that belongs to neither. Once the package rule applies,
  // tools/x.ts falls in no group.
  std::vector<std::string> paths = {"packages/web/src/index.ts", "packages/web/lib/main.ts", "packages/api/src/a.ts",
                                    "tools/x.ts"};
  std::vector<std::string_view> views(paths.begin(), paths.end());
  auto pkg = [](std::string folder, std::vector<std::pair<std::string, uint32_t>> entries) {
    return PackageCandidate{std::move(folder), std::move(entries)};
  };
  struct Case {
    std::string name;
    std::vector<PackageCandidate> packages;
    std::vector<std::string> groups;
  };
  // The root package in the first row adds no group. With no imports the entry under src wins
  // although lib/main.ts is listed first and is one character shorter. In the fourth row
  // packages/none holds no file, so one package is left and folders decide: depth 2 gives web 2 of
  // 4 files, over 0.4, and depth 3 splits it.
  std::vector<Case> cases = {
      {"two packages, sorted by folder; none imported: the source entry",
       {pkg("packages/web", {{"packages/web/lib/main.ts", 0}, {"packages/web/src/index.ts", 0}}),
        pkg("packages/api", {}), pkg("", {})},
       {"api packages/api/**", "web packages/web/** packages/web/src/index.ts"}},
      {"the most imported entry",
       {pkg("packages/web", {{"packages/web/src/index.ts", 1}, {"packages/web/lib/main.ts", 3}}),
        pkg("packages/api", {})},
       {"api packages/api/**", "web packages/web/** packages/web/lib/main.ts"}},
      {"equal use: the shorter path, then the later one",
       {pkg("packages/web", {{"packages/web/src/index.ts", 2}, {"packages/web/lib/a.ts", 2}, {"packages/web/lib/b.ts", 2}}),
        pkg("packages/api", {})},
       {"api packages/api/**", "web packages/web/** packages/web/lib/b.ts"}},
      {"one package with files: the folder rule",
       {pkg("packages/web", {}), pkg("packages/none", {})},
       {"api/src packages/api/src/**", "lib packages/web/lib/**",
        "web/src packages/web/src/** packages/web/src/index.ts", "tools tools/**"}},
      {"packages whose folders end alike, each as far back as it needs",
       {pkg("packages/web/src", {}), pkg("packages/api/src", {}), pkg("tools", {})},
       {"api/src packages/api/src/**", "web/src packages/web/src/**", "tools tools/**"}},
  };
  for (const Case& c : cases) EXPECT_EQ(group_lines(propose_groups(views, c.packages)), c.groups) << c.name;

  // 25 packages with files: the folder rule again.
  std::vector<std::string> many;
  std::vector<PackageCandidate> packages;
  for (int i = 0; i < 25; ++i) {
    std::string folder = fmt::format("p{}", 10 + i);
    many.push_back(folder + "/a.ts");
    packages.push_back(pkg(folder, {}));
  }
  // Made after the last push_back. Short strings can keep their characters inside the string
  // object, so views taken earlier could dangle once the vector grew and moved them.
  std::vector<std::string_view> many_views(many.begin(), many.end());
  std::vector<ProposedGroup> groups = propose_groups(many_views, packages);
  EXPECT_EQ(groups.size(), 25u);  // 25 folders: over 24 at every depth, so depth 1
  // Takes away a package but not its file, so there are still 25 folders. A count of 24 can
  // therefore come only from the package rule.
  packages.pop_back();
  EXPECT_EQ(propose_groups(many_views, packages).size(), 24u);  // 24 packages count
}

}  // namespace
}  // namespace gw::engine
