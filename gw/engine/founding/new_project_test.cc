// Tests of laying out a new project: names, entry files, template shapes and refusals.
#include "gw/engine/founding/new_project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/read.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

// Checks the naming helpers with tables of inputs, then runs new_spec against a real project
// folder and inspects what it returned and what lies on disk. The helper tests need no files,
// while the NewSpec tests work below the fixture's root_. Tests that loop over several projects
// clear earlier state by hand, because a spec left by one round would make the next be refused.
// Expected messages come from the same catalog as the code under test, so rewording a message
// breaks nothing here.
TEST(NewProject, CapabilitySlug) {
  struct Case {
    std::string_view in, want;
  };
  // The cases pin the order of steps: trimming, replacing, then stripping '-' from the ends.
  // "x:*?\"<>|\\y" has eight replaced characters and so eight dashes, " / " shrinks to "/" and
  // then to nothing, and ".." passes through because refusing it is new_spec's task.
  const Case cases[] = {
      {"billing", "billing"},
      {"  sign in  ", "sign-in"},
      {" a / b ", "a---b"},
      {"-cart-", "cart"},
      {"Ärger\u3000Café", "Ärger-Café"},
      {"x:*?\"<>|\\y", "x--------y"},
      {" / ", ""},
      {"..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(capability_slug(c.in), c.want) << c.in;
}

TEST(NewProject, EntryFileName) {
  struct Case {
    std::string_view template_id, ext, want;
  };
  // The rows for rs, py and go show the fallbacks used when no slice entry name of the template
  // fits the extension: two fixed names, and "index." plus the extension for go.
  const Case cases[] = {
      {"feature-sliced", "ts", "index.ts"},     {"feature-sliced", "tsx", "index.tsx"},
      {"feature-sliced", "jsx", "index.jsx"},   {"bulletproof-react", "tsx", "index.tsx"},
      {"nx-workspace", "ts", "index.ts"},       {"clean", "rs", "mod.rs"},
      {"clean", "py", "__init__.py"},           {"bulletproof-react", "rs", "mod.rs"},
      {"bulletproof-react", "py", "__init__.py"}, {"nx-workspace", "go", "index.go"},
  };
  for (const Case& c : cases) {
    // The lookup result is dereferenced unchecked, and an unknown id gives null, so the table may
    // hold only ids of built-in templates.
    EXPECT_EQ(entry_file_name(*arch::template_by_id(c.template_id), c.ext), c.want) << c.template_id << " " << c.ext;
  }
}

TEST(NewProject, EntryNoteText) {
  // The note is looked up and not spelled out, so the test pins only the comment sign and the
  // lines after it.
  std::string note(i18n::lookup_message("new.entry-note"));
  EXPECT_EQ(entry_note_text("rs"), "// " + note + "\n");
  EXPECT_EQ(entry_note_text("py"), "# " + note + "\n");
  EXPECT_EQ(entry_note_text("go"), "// " + note + "\npackage main\n");
  EXPECT_EQ(entry_note_text("ts"), "// " + note + "\nexport {};\n");
}

// Adds nothing to TestProject; it exists to group the tests that need a project folder under one
// name.
class NewSpec : public TestProject {};

TEST_F(NewSpec, FeatureSlicedLayout) {
  NewProject p{"shop", "", "feature-sliced", {"sign in", "Cart"}, "src", "ts"};
  auto layout = new_spec(root_, p);
  ASSERT_TRUE(layout.has_value()) << layout.error().detail_text();
  // The order matters as well as the content: layers follow the template, and within a sliced
  // layer the capabilities follow the given list. "Cart" keeps its capital because slugs do not
  // change case.
  EXPECT_EQ(layout->dirs, (std::vector<std::string>{"src/app", "src/pages/sign-in", "src/pages/Cart",
                                                     "src/widgets/sign-in", "src/widgets/Cart", "src/features/sign-in",
                                                     "src/features/Cart", "src/entities/sign-in", "src/entities/Cart",
                                                     "src/shared"}));
  EXPECT_EQ(layout->entries.front(), "src/app/index.ts");
  // Four sliced layers times two capabilities make eight parts; app and shared are plain layers
  // and add none.
  ASSERT_EQ(layout->parts.size(), 8u);
  // The first half is the capability as typed, with its space, and the second is the slugged
  // folder with the source folder in front.
  EXPECT_EQ(layout->parts[0], (std::pair<std::string, std::string>{"sign in", "src/pages/sign-in"}));
  EXPECT_EQ(get("src/pages/Cart/index.ts"), entry_note_text("ts"));
  EXPECT_EQ(layout->spec_path, spec_file(root_));
  EXPECT_EQ(layout->regions, 10u);  // eight slices, app and shared
  EXPECT_GE(layout->max_parallel, 1u);
  // A single revision shows that laying out and adopting recorded the spec once, not once plain
  // and once edited.
  auto chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  EXPECT_EQ(chain->size(), 1u);
}

TEST_F(NewSpec, ShapesOfTheOtherTemplates) {
  struct Case {
    std::string_view template_id;
    std::string src, ext;
    size_t dirs;
    std::string first_entry;
  };
  // The rows also vary the source folder: empty gives paths that start at the layer folder, and
  // "app/src" shows that a nested one is accepted.
  const Case cases[] = {
      {"clean", "", "rs", 6, "adapters/billing/mod.rs"},
      {"bulletproof-react", "src", "py", 13, "src/app/__init__.py"},
      {"nx-workspace", "app/src", "tsx", 9, "app/src/apps/index.tsx"},
  };
  for (const Case& c : cases) {
    // Without this the second round would stop at new.already. Only the data folder goes; the
    // folders laid by earlier rounds stay.
    fs::remove_all(root_ / ".gantrywell");
    NewProject p{"shop", "", std::string(c.template_id), {"billing", "cart"}, c.src, c.ext};
    auto layout = new_spec(root_, p);
    ASSERT_TRUE(layout.has_value()) << c.template_id << ": " << layout.error().detail_text();
    EXPECT_EQ(layout->dirs.size(), c.dirs) << c.template_id;
    EXPECT_EQ(layout->entries.front(), c.first_entry) << c.template_id;
  }
}

TEST_F(NewSpec, TheDescriptionIsWrittenOnceWithTheSpec) {
  // The description holds a quote, a line feed and a backslash, each of which must be escaped in
  // TOML and come back unchanged when parsed.
  NewProject p{"shop", "sells \"tea\"\nand \\ more", "clean", {"billing", "cart"}, "src", "ts"};
  ASSERT_TRUE(new_spec(root_, p).has_value());
  auto s = spec::parse_spec(spec_file(root_));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->project.description, "sells \"tea\"\nand \\ more");
  EXPECT_NE(get(".gantrywell/spec.toml").find("description = \"sells \\\"tea\\\"\\nand \\\\ more\"\n"), std::string::npos);
  auto chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  ASSERT_EQ(chain->size(), 1u);
  // The recorded revision must equal the parsed file; a description added after recording would
  // make the two differ.
  EXPECT_EQ(chain->front().spec, *s);
  auto drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  // The outer value means the comparison ran, and the empty inner one means it found no drift.
  EXPECT_FALSE(drift->has_value());
}

TEST_F(NewSpec, AnEntryFileThatExistsIsKept) {
  // The file is put exactly where the cart slice's entry belongs, so new_spec meets it while
  // laying folders and must carry on to the other slices.
  put("src/domain/cart/index.ts", "export const cart = 1;\n");
  NewProject p{"shop", "", "clean", {"billing", "cart"}, "src", "ts"};
  ASSERT_TRUE(new_spec(root_, p).has_value());
  EXPECT_EQ(get("src/domain/cart/index.ts"), "export const cart = 1;\n");
  EXPECT_EQ(get("src/domain/billing/index.ts"), entry_note_text("ts"));
}

TEST_F(NewSpec, RefusalsInTheirOrder) {
  struct Case {
    std::string name;
    bool spec_there;
    NewProject project;
    std::string detail;
  };
  // The first rows break several rules at once, so they prove the order: "a spec is there" also
  // has an unknown template and no capabilities, yet reports the spec. The control character
  // literal is split because "\x01b" would be read as one hex escape.
  const Case cases[] = {
      {"a spec is there", true, {"shop", "", "nope", {}, "src", "ts"}, std::string(i18n::lookup_message("new.already"))},
      {"an unknown template", false, {"shop", "", "nope", {}, "src", "ts"},
       i18n::message("place.unknown-template", {{"id", "nope"}})},
      {"no capabilities", false, {"shop", "", "clean", {}, "src", "ts"},
       std::string(i18n::lookup_message("new.no-features"))},
      {"a climbing source folder", false, {"shop", "", "clean", {"a"}, "../x", "ts"},
       i18n::message("new.bad-src", {{"src", "../x"}})},
      {"a bad extension", false, {"shop", "", "clean", {"a"}, "src", "t s"},
       i18n::message("new.bad-ext", {{"ext", "t s"}})},
      {"an empty folder", false, {"shop", "", "clean", {"a", " | "}, "src", "ts"},
       i18n::message("new.bad-capability", {{"name", " | "}, {"folder", ""}})},
      {"a dot folder", false, {"shop", "", "clean", {"."}, "src", "ts"},
       i18n::message("new.bad-capability", {{"name", "."}, {"folder", "."}})},
      {"a control character", false, {"shop", "", "clean", {"a\x01" "b"}, "src", "ts"},
       i18n::message("new.bad-capability", {{"name", "a\x01" "b"}, {"folder", "a\x01" "b"}})},
      {"one folder for two", false, {"shop", "", "clean", {"sign in", "sign/in"}, "src", "ts"},
       i18n::message("new.same-folder", {{"first", "sign in"}, {"second", "sign/in"}, {"folder", "sign-in"}})},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty root, so neither a spec nor a src folder from an earlier case
    // can affect the result.
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (c.spec_there) put(".gantrywell/spec.toml", "");
    auto layout = new_spec(root_, c.project);
    ASSERT_FALSE(layout.has_value()) << c.name;
    EXPECT_EQ(layout.error().detail, c.detail) << c.name;
    // No src folder may exist after a refusal, which shows that the checks run before the first
    // folder is made.
    EXPECT_EQ(fs::exists(root_ / "src"), false) << c.name;
  }
}

}  // namespace
}  // namespace gw::engine
