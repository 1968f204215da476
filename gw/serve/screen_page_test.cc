/*
 * Checks the page as finished text, mostly by counting substrings: a tag that appears more often
 * than expected means that repository text broke out of its element. The fixture writes a small
 * project into a test tree, a test adds the file it is about, and page() builds the screen from
 * that tree. Other tests read the template directly or write the page to disk.
 */
#include "gw/serve/screen_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <functional>
#include <string>

#include "gw/core/fs.h"
#include "gw/core/test_tree.h"
#include "gw/serve/page_text.h"
#include "gw/serve/screen_assets.h"

namespace gw::serve {
namespace {

namespace fs = std::filesystem;

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The style element's text.
std::string style_text(const std::string& page) {
  size_t open = page.find("<style>");
  size_t close = page.find("</style>");
  if (open == std::string::npos || close == std::string::npos) return "";
  // 7 is the length of "<style>", so the text starts right behind the tag.
  return page.substr(open + 7, close - open - 7);
}

constexpr std::string_view kSpec = R"([project]
name = "tiny"

[[layer]]
name = "app"
paths = ["src/**"]

[[module]]
name = "core"
paths = ["src/core/**"]
)";

class ScreenPage : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.write(".gantrywell/spec.toml", kSpec);
    tree_.write("src/core/a.ts", "export const a = 1;\n");
  }
  std::string page() {
    auto p = screen_page(tree_.root());
    EXPECT_TRUE(p) << p.error().detail_text();
    return p.value_or("");
  }
  core::testing::TestTree tree_;
};

TEST(ScreenTemplate, HoldsEachPlaceholderOnceAndOneScriptElement) {
  const std::string& t = screen_template();
  EXPECT_EQ(count(t, kStylePlaceholder), 1u);
  EXPECT_EQ(count(t, kDataPlaceholder), 1u);
  EXPECT_EQ(count(t, "<script"), 1u);
  EXPECT_EQ(count(t, "</script>"), 1u);
  EXPECT_EQ(count(t, "__GANTRYWELL_POLICY__"), 0u);
  EXPECT_EQ(count(t, "__GANTRYWELL_SCRIPT__"), 0u);
  EXPECT_NE(t.find("<html lang=\"ja\">"), std::string::npos);
  EXPECT_NE(t.find("const DATA = window.__GANTRYWELL__ || __GANTRYWELL_DATA__;"), std::string::npos);
  EXPECT_NE(t.find(std::string("content=\"") + std::string(kPagePolicy) + "\""), std::string::npos);
  // The scripts cannot end their element or open a comment that would hide its end.
  for (std::string_view asset : {assets::screen_js, assets::team_js}) {
    // HTML matches tag names without regard to case, so "</SCRIPT" would end the element as well;
    // the copy is lowered before the search.
    std::string lower(asset);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(count(lower, "</script"), 0u);
    EXPECT_EQ(count(lower, "<!--"), 0u);
  }
  EXPECT_EQ(count(screen_sheets(), "</"), 0u);
}

TEST_F(ScreenPage, RepositoryTextCannotEndTheScriptOrCarryTheStyles) {
  // A file name that closes the script element, and one holding both placeholder texts.
  tree_.write("src/x</script><script>alert(1)<!--.ts", "export const x = 1;\n");
  // A value that looks like a placeholder must stay plain text: if the inserted JSON were searched
  // again, this name would be replaced by the whole data.
  tree_.write("src/__GANTRYWELL_DATA__.ts", "export const y = 1;\n");
  tree_.write("src/core/b.ts", "// /*__GANTRYWELL_CSS__*/\nexport const b = 1;\n");
  std::string p = page();
  EXPECT_EQ(count(p, "</script>"), 1u);
  EXPECT_EQ(count(p, "<script"), 1u);
  EXPECT_NE(p.find("src/x\\u003c/script>\\u003cscript>alert(1)\\u003c!--.ts"), std::string::npos);
  EXPECT_NE(p.find("\"src/__GANTRYWELL_DATA__.ts\""), std::string::npos);
  EXPECT_EQ(count(p, "<!--"), 1u);  // the comment for the person who edits styles
  // The styles went into the style element only.
  EXPECT_EQ(count(p, "--font-lang:"), 1u);
}

TEST_F(ScreenPage, TheProjectSheetComesLastAndStaysInsideItsElement) {
  tree_.write(".gantrywell/theme.css",
              ":root { --acid: #7cf; }\n</style><script>alert(1)</script>\n__GANTRYWELL_DATA__ /*__GANTRYWELL_CSS__*/");
  std::string p = page();
  // The sheet brings its own "</style>" and "</script>"; both counts stay at one because each "</"
  // in it is written as "<\/".
  EXPECT_EQ(count(p, "</style>"), 1u);
  EXPECT_EQ(count(p, "</script>"), 1u);
  std::string css = style_text(p);
  // The opening "<script>" stays as it is, since inside a style element only the end tag has
  // meaning.
  EXPECT_TRUE(css.ends_with(
      "\n:root { --acid: #7cf; }\n<\\/style><script>alert(1)<\\/script>\n__GANTRYWELL_DATA__ /*__GANTRYWELL_CSS__*/"))
      << css.substr(css.size() > 200 ? css.size() - 200 : 0);
  // The data went into the script, not into the sheet's placeholder text.
  EXPECT_EQ(count(p, "const DATA = window.__GANTRYWELL__ || {"), 1u);
}

TEST_F(ScreenPage, WithoutAProjectSheetTheStylesEndWithTheFontRule) {
  std::string css = style_text(page());
  EXPECT_TRUE(css.starts_with(std::string(assets::theme_css) + "\n" + std::string(assets::field_css) + "\n" +
                              std::string(assets::dark_css) + "\n:root { --font-lang: "));
  // One line end closes the font rule, the other is the separator before the project's sheet,
  // which is empty here.
  EXPECT_TRUE(css.ends_with("sans-serif; }\n\n")) << css.substr(css.size() - 60);
}

TEST_F(ScreenPage, AProjectSheetThatIsNoTextOrALinkOutIsLeftOut) {
  core::testing::TestTree outside;
  outside.write("secret.css", "body { --secret: 1; }");
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"link out", [&] { tree_.symlink((outside / "secret.css").string(), ".gantrywell/theme.css"); }},
      {"not utf-8", [&] { tree_.write(".gantrywell/theme.css", "body { --x: \xff\xfe; }"); }},
      {"folder", [&] { tree_.mkdir(".gantrywell/theme.css"); }},
  };
  for (const Case& c : cases) {
    // The cases share one path, so what the last one left, be it a link or a file, goes first.
    // remove_all takes away a link itself, not its target, and does nothing when the path is
    // absent.
    fs::remove_all(tree_ / ".gantrywell/theme.css");
    c.make();
    std::string css = style_text(page());
    EXPECT_TRUE(css.ends_with("sans-serif; }\n\n")) << c.name;
    EXPECT_EQ(css.find("--secret"), std::string::npos) << c.name;
  }
}

TEST_F(ScreenPage, TheFontRuleAndTextsFollowTheThreadLanguage) {
  for (auto lang : {i18n::Language::Ja, i18n::Language::De}) {
    // screen_page asks for the thread's language while it builds, so the scope must be open before
    // page() is called.
    i18n::ScopedThreadLanguage scoped(lang);
    std::string p = page();
    std::string stack(i18n::languages()[static_cast<size_t>(lang)].font_stack);
    EXPECT_NE(p.find(":root { --font-lang: " + stack + "; }\n"), std::string::npos);
    std::string code(i18n::languages()[static_cast<size_t>(lang)].code);
    EXPECT_NE(p.find("\"lang\":\"" + code + "\""), std::string::npos);
  }
}

TEST_F(ScreenPage, ASpecThatCannotBeReadFailsWithItsOwnError) {
  tree_.write(".gantrywell/spec.toml", "[[[ not toml");
  auto p = screen_page(tree_.root());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind, core::ErrorKind::Spec);
}

TEST_F(ScreenPage, TheReportFileIsReplacedWholeNotWrittenThroughALink) {
  core::testing::TestTree outside;
  outside.write("victim.txt", "keep me");
  tree_.symlink((outside / "victim.txt").string(), "gantrywell-report.html");
  fs::path out = tree_ / "gantrywell-report.html";
  auto written = write_screen_file(tree_.root(), out);
  ASSERT_TRUE(written) << written.error().detail_text();
  EXPECT_EQ(*written, out);
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(core::read_regular_file(outside / "victim.txt").value(), "keep me");
  std::string text = core::read_regular_file(out).value();
  EXPECT_TRUE(text.starts_with("<!doctype html>"));

  // The page builds here as before; the error comes from the write, as the parent folders are not
  // created.
  auto missing = write_screen_file(tree_.root(), tree_ / "no/such/folder/r.html");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::ErrorKind::Io);
}

}  // namespace
}  // namespace gw::serve
