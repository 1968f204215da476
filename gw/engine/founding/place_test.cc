// Tests of where a new thing goes: the place table, labels, fallbacks, refusals, modules.
#include "gw/engine/founding/place.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/arch/templates.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

using Names = std::vector<std::string>;

/// A spec following template `id` with its layers under src, as adopt writes them.
std::string template_spec_text(std::string_view id) {
  // The lookup's result is dereferenced unchecked, so `id` must be the id of a built-in template.
  const arch::Template& t = *arch::template_by_id(id);
  // Naming the template here is what makes the answer come from its place table; the layers that
  // follow only supply the folders.
  std::string out = "[project]\nname = \"shop\"\ntemplate = \"" + std::string(id) + "\"\n";
  for (const arch::TemplateLayer& layer : t.layers) {
    out += "\n[[layer]]\nname = \"" + std::string(layer.name) + "\"\npaths = [";
    // A layer can own several folders, so this may give several globs, each below `src`.
    std::vector<std::string> globs = arch::dir_globs("src", layer.dirs);
    // Only the items after the first bring their own comma: globs a and b become `"a", "b"`, and a
    // layer without globs leaves the valid empty list `paths = []`.
    for (size_t i = 0; i < globs.size(); ++i) out += (i ? ", \"" : "\"") + globs[i] + "\"";
    out += "]\n";
  }
  return out;
}

class Place : public TestProject {
 protected:
  // The table loops call this once per case and rely on the new text taking the place of the one
  // before.
  void spec(const std::string& text) { put(".gantrywell/spec.toml", text); }
};

// Each case writes a full template spec, asks for one place and compares the whole answer. The two
// lists split the template's layers at the thing's own layer: those after it may be used, while
// those before it and the layer itself may not, so for a screen `pages` is itself forbidden.
TEST_F(Place, TemplateModeFromThePlaceTable) {
  struct Case {
    std::string_view template_id, kind, name;
    std::string dir, entry;
    Names may_use, must_not_use;
    // The label expected back, which need not be the word asked with: `usecase` is answered as
    // `procedure`.
    std::string label;
  };
  // In the first case the layer folder `src/pages/`, the slice `billing/` and the segment `ui/`
  // make up the folder. The entry sits one level higher, in the slice's own folder, so it has no
  // `ui/` in it.
  const Case cases[] = {
      {"feature-sliced", "screen", "billing", "src/pages/billing/ui/", "src/pages/billing/index.ts",
       {"widgets", "features", "entities", "shared"}, {"app", "pages"}, "screen"},
      {"feature-sliced", "SCREEN", "billing", "src/pages/billing/ui/", "src/pages/billing/index.ts",
       {"widgets", "features", "entities", "shared"}, {"app", "pages"}, "screen"},
      {"feature-sliced", " Screen ", "billing", "src/pages/billing/ui/", "src/pages/billing/index.ts",
       {"widgets", "features", "entities", "shared"}, {"app", "pages"}, "screen"},
      {"feature-sliced", "business data", "Order", "src/entities/Order/model/", "src/entities/Order/index.ts",
       {"shared"}, {"app", "pages", "widgets", "features", "entities"}, "business data"},
      // shared is not sliced: the glob ending in the place's folder is chosen.
      {"bulletproof-react", "part", "Button", "src/components/", "", {}, {"app", "features", "shared"}, "part"},
      {"bulletproof-react", "tool", "dates", "src/utils/", "", {}, {"app", "features", "shared"}, "tool"},
      // No entry names in the template: index.ts.
      {"bulletproof-react", "feature", "cart", "src/features/cart/components/", "src/features/cart/index.ts",
       {"shared"}, {"app", "features"}, "feature"},
      {"nx-workspace", "part", "button", "src/libs/ui/button/src/lib/", "src/libs/ui/button/index.ts",
       {"data-access", "util"}, {"app", "feature", "ui"}, "part"},
      // Sliced without a segment; the entry is the template's first name.
      {"clean", "usecase", "pay", "src/application/pay/", "src/application/pay/mod.rs", {"domain"},
       {"adapters", "application"}, "procedure"},
  };
  for (const Case& c : cases) {
    spec(template_spec_text(c.template_id));
    auto got = place_in_template(root_, c.kind, c.name);
    // The assertion must end the test here, since the lines below read the value. The error text
    // is only evaluated when the assertion fails, so reading it is no problem on success.
    ASSERT_TRUE(got.has_value()) << c.template_id << " " << c.kind << ": " << got.error().detail;
    EXPECT_EQ(got->dir, c.dir) << c.template_id << " " << c.kind;
    EXPECT_EQ(got->entry, c.entry) << c.template_id << " " << c.kind;
    EXPECT_EQ(got->may_use, c.may_use) << c.template_id << " " << c.kind;
    EXPECT_EQ(got->must_not_use, c.must_not_use) << c.template_id << " " << c.kind;
    EXPECT_EQ(got->kind, c.label) << c.template_id << " " << c.kind;
    EXPECT_EQ(got->template_id, c.template_id);
    // A template's name is a catalog key, so the expected text is looked up the same way instead
    // of being written out.
    EXPECT_EQ(got->template_, i18n::lookup_message(arch::template_by_id(c.template_id)->name));
  }
}

TEST_F(Place, TheAnswerOfTheFeatureSlicedScreen) {
  spec(template_spec_text("feature-sliced"));
  auto got = place_in_template(root_, "screen", "billing");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->note, "one screen = one slice");
  EXPECT_EQ(got->template_, "Feature-Sliced Design");
  nlohmann::json data = encode_place_report(*got);
  // nlohmann::json keeps object keys sorted, so this text does not depend on the order in which
  // the fields are set. The exact comparison also proves that `template_id` stays out of the data.
  EXPECT_EQ(data.dump(),
            R"({"dir":"src/pages/billing/ui/","entry":"src/pages/billing/index.ts","kind":"screen",)"
            R"("may_use":["widgets","features","entities","shared"],"must_not_use":["app","pages"],)"
            R"("note":"one screen = one slice","template":"Feature-Sliced Design"})");
}

TEST_F(Place, LabelsOfTheCurrentLanguageInAnyLetterCase) {
  spec(template_spec_text("feature-sliced"));
  // Held until the test ends, because the language matters twice: for matching the kind asked and
  // for the label given back.
  i18n::ScopedThreadLanguage german(i18n::Language::De);
  for (std::string_view kind : {"Bildschirm", "BILDSCHIRM", " bildschirm "}) {
    auto got = place_in_template(root_, kind, "konto");
    ASSERT_TRUE(got.has_value()) << kind;
    EXPECT_EQ(got->dir, "src/pages/konto/ui/");
    // The label comes back as the catalog spells it, not as the caller typed it.
    EXPECT_EQ(got->kind, "Bildschirm");
  }
}

TEST_F(Place, FewerSpecLayersThanTheTemplateFallBackToTheLayerName) {
  // The spec names a template but declares no layers, so there is no glob to take a folder from.
  // The layer's name then serves as the folder, which gives `app/` without `src/`. `home` appears
  // nowhere, as this layer has no slices.
  spec("[project]\nname = \"shop\"\ntemplate = \"bulletproof-react\"\n");
  auto got = place_in_template(root_, "screen", "home");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->dir, "app/");
  EXPECT_EQ(got->entry, "");
}

TEST_F(Place, Refusals) {
  struct Case {
    std::string_view name;
    std::string spec;  // empty: no spec
    std::string_view kind, thing;
    std::string detail;
  };
  // `mine` is no built-in template, so this spec is answered from its modules although it names a
  // template.
  const std::string modules =
      "[project]\nname = \"p\"\ntemplate = \"mine\"\n\n[[module]]\nname = \"billing\"\npaths = [\"src/billing/**\"]\n"
      "\n[[module]]\nname = \"Shared\"\npaths = [\"src/shared/**\"]\n";
  const Case cases[] = {
      {"no spec", "", "screen", "x", std::string(i18n::lookup_message("cli.no-spec"))},
      {"a kind the template lacks", template_spec_text("nx-workspace"), "modal", "x",
       "`modal` is not a kind we know. Available: screen / part / network / tool"},
      {"no modules", "[project]\nname = \"p\"\n", "billing", "x",
       "The spec has no modules at all. Raise one with `gantrywell init .`"},
      {"an unknown module", modules, "ledger", "x", "There is no module called `ledger`. There is: billing / Shared"},
  };
  for (const Case& c : cases) {
    // Clears what the case before left, so the case without a spec holds wherever it stands in the
    // table. Removing a file that is not there is no error.
    std::filesystem::remove(root_ / ".gantrywell/spec.toml");
    if (!c.spec.empty()) spec(c.spec);
    auto got = place_in_template(root_, c.kind, c.thing);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().kind, core::ErrorKind::Spec) << c.name;
    EXPECT_EQ(got.error().detail, c.detail) << c.name;
  }
}

TEST_F(Place, NamesThatWouldPointElsewhereAreRefused) {
  spec(template_spec_text("feature-sliced"));
  // Two dots are refused anywhere in a name, as `x..y` shows, not only as a whole path segment.
  // DEL (0x7f) counts as a control character like those below 0x20.
  for (std::string_view name : {"", "a/b", "a\\b", "..", "../up", "x..y", "line\nbreak", "tab\there", "del\x7f"}) {
    auto got = place_in_template(root_, "screen", name);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error().detail, i18n::message("place.bad-name", {{"name", std::string(name)}}));
  }
  // A single dot is allowed. The last name is UTF-8 whose bytes are all 0x80 or higher; a check
  // for control characters that compared them as signed chars would see negative numbers and
  // refuse it.
  for (std::string_view name : {"billing", "sign-in", "a.b", "請求"}) {
    EXPECT_TRUE(place_in_template(root_, "screen", name).has_value()) << name;
  }
}

TEST_F(Place, ModuleMode) {
  // The glob of `billing` lies inside that of layer `app`, which gives the module its position
  // among the layers. `loose` has no paths and lies in neither layer, so both its lists are empty
  // and its folder is its own name.
  const std::string layered =
      "[project]\nname = \"p\"\n\n[[layer]]\nname = \"app\"\npaths = [\"src/app/**\"]\n\n"
      "[[layer]]\nname = \"shared\"\npaths = [\"src/shared/**\"]\n\n"
      "[[module]]\nname = \"billing\"\npaths = [\"src/app/billing/**\"]\nresponsibility = \"takes the money\"\n\n"
      "[[module]]\nname = \"Shared\"\npaths = [\"src/shared/**\"]\nresponsibility = \"   \"\n\n"
      "[[module]]\nname = \"loose\"\npaths = []\n";
  // The rule moves `shared` from the allowed list to the forbidden one; stating it twice must not
  // list the target twice.
  const std::string forbid = "\n[[rule]]\nkind = \"forbid\"\nfrom = \"billing\"\nto = \"shared\"\n";
  struct Case {
    std::string name;
    std::string spec;
    std::string_view kind;
    std::string want_kind, dir;
    Names may_use, must_not_use;
    std::string note;
  };
  // A responsibility of only spaces gets the same note as one that is missing.
  std::string blank_note = i18n::message("place.blank-responsibility", {{"module", "Shared"}});
  const Case cases[] = {
      {"layers below and above", layered, "billing", "billing", "src/app/billing/", {"shared"}, {"app"}, "takes the money"},
      {"found by its name in any case", layered, " shared ", "Shared", "src/shared/", {}, {"app", "shared"}, blank_note},
      {"a module without paths", layered, "loose", "loose", "loose/", {}, {},
       i18n::message("place.blank-responsibility", {{"module", "loose"}})},
      {"a forbid rule", layered + forbid, "billing", "billing", "src/app/billing/", {}, {"app", "shared"},
       "takes the money"},
      {"the same target twice", layered + forbid + forbid, "billing", "billing", "src/app/billing/", {},
       {"app", "shared"}, "takes the money"},
      {"a layer of only ** holds every module",
       "[project]\nname = \"p\"\n\n[[layer]]\nname = \"all\"\npaths = [\"**\"]\n\n[[module]]\nname = \"loose\"\npaths = []\n",
       "loose", "loose", "loose/", {}, {"all"}, i18n::message("place.blank-responsibility", {{"module", "loose"}})},
  };
  for (const Case& c : cases) {
    spec(c.spec);
    // In module mode the thing's name does not shape the answer: `x` is in no expected folder, and
    // the entry stays empty.
    auto got = place_in_template(root_, c.kind, "x");
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().detail;
    EXPECT_EQ(got->kind, c.want_kind) << c.name;
    EXPECT_EQ(got->dir, c.dir) << c.name;
    EXPECT_EQ(got->entry, "") << c.name;
    EXPECT_EQ(got->may_use, c.may_use) << c.name;
    EXPECT_EQ(got->must_not_use, c.must_not_use) << c.name;
    EXPECT_EQ(got->note, c.note) << c.name;
    EXPECT_EQ(got->template_, "") << c.name;
  }
}

}  // namespace
}  // namespace gw::engine
