/*
 * Checks the escaping and template filling by comparing whole output strings, so a change in a
 * single character of escaping, joining or placement shows up.
 */
#include "gw/serve/page_text.h"

#include <gtest/gtest.h>

#include <string>

namespace gw::serve {
namespace {

TEST(PageText, ScriptAndStyleTextCannotEndTheirElement) {
  struct Case {
    std::string in, script, style;
  } cases[] = {
      {"", "", ""},
      {"a</script>b", "a\\u003c/script>b", "a<\\/script>b"},
      {"<<!--", "\\u003c\\u003c!--", "<<!--"},
      {"</style></STYLE>", "\\u003c/style>\\u003c/STYLE>", "<\\/style><\\/STYLE>"},
      {"plain", "plain", "plain"},
  };
  for (const Case& c : cases) {
    std::string script = c.in, style = c.in;
    make_script_safe(script);
    make_style_safe(style);
    EXPECT_EQ(script, c.script) << c.in;
    EXPECT_EQ(style, c.style) << c.in;
  }
}

TEST(PageText, PlaceholdersAreFilledInTheTemplateOnly) {
  // The pairs are listed in the reverse of their template order, and each value contains the
  // other's placeholder, so neither sequential replacement nor unsorted copying would pass.
  std::string page = fill_template("<a>[A]</a><b>[B]</b>[A]", {{"[B]", "x[A]y"}, {"[A]", "1[B]2"}});
  // Each placeholder where it first stands in the template; the texts put in are not searched.
  EXPECT_EQ(page, "<a>1[B]2</a><b>x[A]y</b>[A]");
  EXPECT_THROW(fill_template("none here", {{"[A]", ""}}), std::logic_error);
}

TEST(PageText, ComposedPagesCarryThePolicyAndTheScripts) {
  std::string page = compose_page("<head><!--__GANTRYWELL_POLICY__--></head><script>/*__GANTRYWELL_SCRIPT__*/</script>",
                                  {"one();", "two();"});
  EXPECT_EQ(page, std::string("<head><meta http-equiv=\"Content-Security-Policy\" content=\"") +
                      std::string(kPagePolicy) + "\"></head><script>one();\ntwo();</script>");
  // A meta element cannot carry frame-ancestors; the header does.
  EXPECT_EQ(kPagePolicy.find("frame-ancestors"), std::string_view::npos);
  EXPECT_NE(kPagePolicyHeader.find("frame-ancestors 'none'"), std::string_view::npos);
}

}  // namespace
}  // namespace gw::serve
