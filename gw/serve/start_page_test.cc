/*
 * Tests the start page at three levels: the composed template, the JSON that start_data gives, and
 * finished pages whose data and styles are cut out of the HTML again. page_data and style_text do
 * the cutting, so the page tests compare parsed values instead of whole pages. FakeHome supplies
 * the home folder, and the project search is checked against the folders a test makes in it.
 */
#include "gw/serve/start_page.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/paths.h"
#include "gw/core/test_tree.h"
#include "gw/engine/testing/fake_home_testing.h"
#include "gw/i18n/catalog.h"
#include "gw/serve/page_text.h"
#include "gw/serve/screen_page.h"
#include "gw/serve/start_assets.h"

namespace gw::serve {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// This must equal the start of the statement in the page's script, up to the data. The template
// test checks the same text together with the placeholder.
constexpr std::string_view kDataStatement = "const DATA = window.__GANTRYWELL_START__ || ";

// The data the page's script reads: the JSON text of its first statement.
json page_data(const std::string& page) {
  // A page without the statement gives a JSON null, so the comparisons in the tests fail instead
  // of the parser throwing.
  size_t from = page.find(kDataStatement);
  if (from == std::string::npos) return nullptr;
  from += kDataStatement.size();
  // The first semicolon followed by a line end closes the statement. It cannot lie inside the
  // data, since compact JSON has no line ends and a line end within a string is escaped.
  size_t to = page.find(";\n", from);
  return json::parse(page.substr(from, to - from));
}

std::string style_text(const std::string& page) {
  // Both tags must be in the page. The 7 is the length of "<style>": with the opening tag at 10
  // and the closing one at 30, the text is the 13 characters from 17 on.
  size_t open = page.find("<style>");
  size_t close = page.find("</style>");
  return page.substr(open + 7, close - open - 7);
}

TEST(StartTemplate, HoldsEachPlaceholderOnceAndThePolicy) {
  const std::string& t = start_template();
  EXPECT_EQ(count(t, kStylePlaceholder), 1u);
  EXPECT_EQ(count(t, kStartDataPlaceholder), 1u);
  EXPECT_EQ(count(t, "<script"), 1u);
  EXPECT_EQ(count(t, "</script>"), 1u);
  // Counts are not negative, so a sum of zero means that neither placeholder was left behind by
  // compose_page.
  EXPECT_EQ(count(t, "__GANTRYWELL_POLICY__") + count(t, "__GANTRYWELL_SCRIPT__"), 0u);
  EXPECT_NE(t.find("<style>/*__GANTRYWELL_CSS__*/</style>"), std::string::npos);
  EXPECT_NE(t.find(std::string(kDataStatement) + "__GANTRYWELL_START_DATA__;"), std::string::npos);
  EXPECT_NE(t.find(std::string("content=\"") + std::string(kPagePolicy) + "\""), std::string::npos);
  // The script cannot end its element or open a comment.
  std::string script(assets::start_js);
  // HTML matches tag names without regard to case, so the script is lowered first and "</SCRIPT"
  // is caught as well. Taking unsigned char keeps negative values away from tolower.
  std::transform(script.begin(), script.end(), script.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(count(script, "</script") + count(script, "<!--"), 0u);
}

TEST(StartData, HoldsTheFoldersTextsAndTemplates) {
  engine::testing::FakeHome home;
  // The package.json is what marks `app` as a project, and the folder above it comes back as the
  // place.
  home.tree().write("home/src/app/package.json", "{}");
  json data = start_data("tok", {"/r/1", "/r/2"}, home.home());
  EXPECT_EQ(data["token"], "tok");
  EXPECT_EQ(data["recent"], json({"/r/1", "/r/2"}));
  EXPECT_EQ(data["version"], "0.1.4");
  EXPECT_EQ(data["lang"], "en");
  ASSERT_EQ(data["found"].size(), 1u);
  const json& app = data["found"][0];
  EXPECT_EQ(app["name"], "app");
  EXPECT_EQ(app["place"], "src");
  EXPECT_EQ(app["mark"], "package.json");
  EXPECT_EQ(app["known"], false);
  EXPECT_EQ(app["path"], core::canonical_path_string(home.home() / "src/app"));
  std::vector<std::string> keys;
  for (auto& [k, v] : app.items()) keys.push_back(k);
  // nlohmann::json iterates an object in key order, not in the order of insertion, so a new member
  // belongs at its sorted place in this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "known", "mark", "name", "path", "place", "shown"}));
  ASSERT_EQ(data["templates"].size(), 4u);
  EXPECT_EQ(data["templates"][0], (json{{"id", "feature-sliced"},
                                        {"name", i18n::lookup_message("arch.feature-sliced.name")},
                                        {"origin", i18n::lookup_message("arch.feature-sliced.origin")}}));
  EXPECT_EQ(data["templates"][3]["id"], "clean");
  ASSERT_EQ(data["langs"].size(), 5u);
  EXPECT_EQ(data["langs"][1], (json{{"id", "ja"}, {"name", "日本語"}}));
  EXPECT_EQ(data["i18n"]["screen.start.paste-go"], "Open");

  EXPECT_EQ(start_data("tok", {}, std::nullopt)["found"], json::array());
}

TEST(StartPage, FolderNamesCannotEndTheScriptOrCarryTheStyles) {
  engine::testing::FakeHome home;
  // A folder name cannot hold a slash; the recent list can.
  const std::string hostile = "x<script>alert(1)<!--";
  const std::string placeholder = "__GANTRYWELL_START_DATA__";
  // The first name tries to open and comment out script text. The second is the data placeholder
  // itself, which must come through as a plain folder name and not be filled a second time.
  for (const std::string& name : {hostile, placeholder}) {
    fs::create_directories(home.home() / "code" / name / ".git");
  }
  const std::vector<std::string> recent{"/r</script><!--", "/*__GANTRYWELL_CSS__*/"};
  std::string page = start_page("tok", recent);
  EXPECT_EQ(count(page, "</script>"), 1u);
  EXPECT_EQ(count(page, "<script"), 1u);
  EXPECT_EQ(count(page, "<!--"), 0u);
  json data = page_data(page);
  std::vector<std::string> names;
  for (const json& c : data["found"]) names.push_back(c["name"]);
  // Sorting makes the check independent of the search order. The underscore sorts before "x",
  // which puts the placeholder first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{placeholder, hostile}));
  EXPECT_EQ(data["recent"], json(recent));
  // The styles went into the style element only: the built-in sheets, a line
  // end, the font rule; no project sheet.
  EXPECT_EQ(style_text(page), screen_sheets() + "\n" + language_font_rule(i18n::Language::En));
  EXPECT_EQ(count(page, "--font-lang:"), 1u);
}

TEST(StartPage, WithoutAHomeFolderNothingIsFound) {
  engine::testing::FakeHome home;
  ::unsetenv("HOME");
  // The two-argument start_page looks up the home folder itself, so HOME has to be gone before
  // this call.
  json data = page_data(start_page("tok", {}));
  EXPECT_EQ(data["found"], json::array());
  EXPECT_EQ(data["recent"], json::array());
}

TEST(StartPage, FollowsTheThreadLanguage) {
  // The language holds until the end of the scope, so the lookup_message call below gives the
  // expected text in German too.
  i18n::ScopedThreadLanguage german(i18n::Language::De);
  std::string page = start_page("tok", {}, std::nullopt);
  json data = page_data(page);
  EXPECT_EQ(data["lang"], "de");
  EXPECT_EQ(data["i18n"]["screen.start.paste"], i18n::lookup_message("screen.start.paste"));
  // Row 3 has to be the German one, because start_data uses the language's enum value as the index
  // into the same table.
  EXPECT_NE(page.find(":root { --font-lang: " + std::string(i18n::languages()[3].font_stack) + "; }\n"),
            std::string::npos);
}

}  // namespace
}  // namespace gw::serve
