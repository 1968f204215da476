/*
 * Checks the template table as callers see it: its order, exact lookup by id, the shape of chosen
 * records, and that the built-in message book holds a text for the keys the records carry. The
 * tests read the one shared table and change nothing in it. Those on translated words set the
 * language for their own scope only.
 */
#include "gw/arch/templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gw/i18n/catalog.h"

namespace gw::arch {
namespace {

TEST(TemplateCatalogue, FourTemplatesInCatalogueOrder) {
  std::vector<std::string_view> ids;
  for (const Template& t : all_templates()) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"feature-sliced", "bulletproof-react", "nx-workspace", "clean"}));
}

TEST(TemplateCatalogue, LookupIsExact) {
  ASSERT_NE(template_by_id("clean"), nullptr);
  // Compares addresses, not contents: a lookup must return the record in the shared table, not a
  // copy of it.
  EXPECT_EQ(template_by_id("clean"), &all_templates()[3]);
  // Covers case, a space on either side, an empty id and a mere prefix, so a lookup that trims or
  // folds case fails here.
  for (std::string_view id : {"Clean", "CLEAN", " clean", "clean ", "", "clea"}) {
    EXPECT_EQ(template_by_id(id), nullptr) << "'" << id << "'";
  }
}

TEST(TemplateCatalogue, ShapesOfTheRecords) {
  const Template& bp = *template_by_id("bulletproof-react");
  ASSERT_NE(bp.layer("shared"), nullptr);
  EXPECT_EQ(bp.layer("shared")->dirs.size(), 10u);
  EXPECT_TRUE(bp.slice_entry.empty());
  // The places part, tool and config name which of shared's folders.
  std::vector<std::pair<std::string_view, std::string_view>> dirs;
  for (const TemplatePlace& p : bp.places) {
    if (!p.dir.empty()) dirs.emplace_back(p.kind, p.dir);
  }
  EXPECT_EQ(dirs, (std::vector<std::pair<std::string_view, std::string_view>>{
                      {"part", "components"}, {"tool", "utils"}, {"config", "config"}}));

  const Template& clean = *template_by_id("clean");
  // Equal sizes are asserted first because the loop indexes both vectors with the same i.
  ASSERT_EQ(clean.slices.size(), clean.layers.size());
  for (size_t i = 0; i < clean.layers.size(); ++i) EXPECT_EQ(clean.slices[i], clean.layers[i].name);

  for (const TemplateLayer& l : template_by_id("nx-workspace")->layers) {
    // The app layer owns the plain folder "apps"; the other layers own nested ones such as
    // "libs/ui", which shows that a folder may span two levels.
    if (l.name != "app") {
      EXPECT_NE(l.dirs[0].find('/'), std::string_view::npos) << l.name;
    }
  }
  EXPECT_EQ(clean.layers[2].duty, "arch.clean.role.domain");
  EXPECT_EQ(clean.places[3].note, "arch.clean.place.usecase");
}

TEST(TemplateCatalogue, EveryKeyHasEnglishAndJapaneseText) {
  for (const Template& t : all_templates()) {
    std::vector<std::string> keys = {t.name, t.origin, t.summary};
    for (const TemplateLayer& l : t.layers) keys.push_back(l.duty);
    for (const TemplatePlace& p : t.places) keys.push_back(p.note);
    // The kind words are not stored in the record, so their keys are put together here in the same
    // way as in kind_label.
    for (const TemplatePlace& p : t.places) keys.push_back("arch.kind." + std::string(p.kind));
    for (const std::string& key : keys) {
      for (i18n::Language lang : {i18n::Language::En, i18n::Language::Ja}) {
        EXPECT_TRUE(i18n::MessageBook::built_in().holds(lang, key)) << key;
      }
    }
  }
}

TEST(TemplateCatalogue, KindLabelIsTranslatedButTheKindIsNot) {
  const TemplatePlace& screen = template_by_id("feature-sliced")->places[0];
  ASSERT_EQ(screen.kind, "screen");
  {
    // Lasts until the closing brace, so the Japanese setting is gone before the English one below
    // begins.
    i18n::ScopedThreadLanguage ja(i18n::Language::Ja);
    EXPECT_EQ(kind_label(screen), "画面");
  }
  i18n::ScopedThreadLanguage en(i18n::Language::En);
  EXPECT_EQ(kind_label(screen), "screen");
  EXPECT_EQ(screen.kind, "screen");
}

TEST(TemplateCatalogue, DirGlobs) {
  std::vector<std::string_view> ui = {"libs/ui"};
  EXPECT_EQ(dir_globs("src", ui), (std::vector<std::string>{"src/libs/ui/**"}));
  std::vector<std::string_view> two = {"app", "pages"};
  EXPECT_EQ(dir_globs("", two), (std::vector<std::string>{"app/**", "pages/**"}));
}

}  // namespace
}  // namespace gw::arch
