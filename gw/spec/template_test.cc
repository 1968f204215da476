/*
 * Checks the rendered template first as a whole text, then through the parts that depend on input:
 * the optional template name, empty lists, and the gate comments for a module without public
 * entries. The last test parses the result again, to show that odd strings change neither the
 * values nor the structure. Expected comments are looked up in the same catalogue the renderer
 * uses.
 */
#include "gw/spec/template.h"

#include <gtest/gtest.h>

#include "gw/i18n/catalog.h"
#include "gw/spec/read.h"

namespace gw::spec {
namespace {

using i18n::lookup_message;
using i18n::message;

// Repeats the width of 61 on its own rather than calling the renderer, so a changed width there
// shows up as a failure. The 52 in section works the same way.
std::string rule_line() {
  std::string s = "# ";
  for (int i = 0; i < 61; ++i) s += "\u2500";
  return s;
}

std::string section(std::string_view key) {
  std::string s = "# \u2500\u2500 " + std::string(lookup_message(key)) + " ";
  for (int i = 0; i < 52; ++i) s += "\u2500";
  return s;
}

// Expects the message to be a single line without control characters; the renderer would split or
// escape others, and this helper does not.
std::string c(std::string_view key) { return "# " + std::string(lookup_message(key)); }

// The expected text is assembled from the catalogue, so it holds in any language
// and with any wording of the texts.
TEST(SpecTemplate, WholeTextOfASmallSpec) {
  Spec spec;
  // The second field is the intent. Like the layer description below, it holds a marker text that
  // must not appear in the output.
  spec.project = {"shop", "never written", "a \"web\" shop", ""};
  spec.layers = {{"app", {"src/app/**"}, "never written"}};
  spec.modules = {{"billing", {"src/billing/**"}, "charges", {"src/billing/index.ts"}}};
  spec.rules = {Forbid{"src/domain/**", "src/app/**", "inward"}, Dependencies{{}, ""}};
  spec.policy = {true, 0.9};
  const std::vector<std::string> lines = {
      rule_line(),
      c("spec.banner-1"),
      "#",
      c("spec.banner-2"),
      c("spec.banner-3"),
      "#",
      c("spec.banner-4"),
      c("spec.banner-5"),
      c("spec.banner-6"),
      rule_line(),
      "",
      "[project]",
      "name = \"shop\"",
      c("spec.description"),
      "description = \"a \\\"web\\\" shop\"",
      "",
      section("spec.layers"),
      c("spec.layers-note"),
      "",
      "[[layer]]",
      "name = \"app\"",
      "paths = [\"src/app/**\"]",
      "",
      section("spec.modules"),
      c("spec.modules-auto"),
      c("spec.modules-public"),
      c("spec.modules-note"),
      "",
      "[[module]]",
      "name = \"billing\"",
      "paths = [\"src/billing/**\"]",
      c("spec.responsibility"),
      "responsibility = \"charges\"",
      "public = [\"src/billing/index.ts\"]",
      "",
      section("spec.rules"),
      c("spec.rules-note"),
      "",
      "[[rule]]",
      "kind = \"forbid\"",
      "from = \"src/domain/**\"",
      "to = \"src/app/**\"",
      "reason = \"inward\"",
      "",
      "[[rule]]",
      "kind = \"dependencies\"",
      c("spec.dependencies"),
      "allow = []",
      "reason = \"\"",
      "",
      "[policy]",
      "# どのまとまりにも属さないファイルを見つけたら知らせる",
      "forbid_unspecified_files = true",
      c("spec.coverage"),
      "min_coverage = 0.9",
  };
  std::string want;
  for (const std::string& l : lines) want += l + "\n";
  // Compares the whole text, so an extra blank line or a moved comment fails as well. No usages
  // are passed; the module has a public entry and needs none.
  EXPECT_EQ(render_spec_template(spec, {}), want);
}

TEST(SpecTemplate, EmptyListsKeepTheirSections) {
  Spec spec;
  spec.project.template_ = "feature-sliced";
  spec.policy.min_coverage = 1.0;
  std::string text = render_spec_template(spec, {});
  // The blank line after the template value and the section title directly behind it are part of
  // the match, which fixes where the optional key stands.
  EXPECT_NE(text.find(c("spec.template") + "\ntemplate = \"feature-sliced\"\n\n" + section("spec.layers")),
            std::string::npos);
  // Without rules, the policy table must follow the note after just one blank line.
  EXPECT_NE(text.find(section("spec.rules") + "\n" + c("spec.rules-note") + "\n\n[policy]\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nmin_coverage = 1\n")) << text;
  // The intent is unset here, so this looks for the key rather than a value.
  EXPECT_EQ(text.find("intent"), std::string::npos);
}

TEST(SpecTemplate, GateMaterialForModulesWithoutEntry) {
  struct Case {
    const char* name;
    std::vector<EntryUsage> usages;
    std::vector<std::string> want;
  };
  // The noisy case puts another module's usage first and a second billing usage last, so only
  // taking the first match gives 7 + 3 = 10. The last case differs from the module name in its
  // capital letter alone, which must not count as a match.
  const Case cases[] = {
      {"noisy: references reach inside",
       {{"other", "x.ts", 1, 1}, {"billing", "src/billing/index.ts", 7, 3}, {"billing", "no.ts", 1, 0}},
       {"#",
        "# " + message("init.gate-question",
                       {{"total", "10"}, {"through", "7"}, {"entry", "src/billing/index.ts"}, {"around", "3"}}),
        "# " + message("spec.gate-noisy", {{"n", "3"}}), "# public = [\"src/billing/index.ts\"]"}},
      {"quiet: everything goes through the entry",
       {{"billing", "src/billing/mod.rs", 5, 0}},
       {"#",
        "# " + message("init.gate-question",
                       {{"total", "5"}, {"through", "5"}, {"entry", "src/billing/mod.rs"}, {"around", "0"}}),
        c("spec.gate-quiet"), "# public = [\"src/billing/mod.rs\"]"}},
      {"no usage names the module", {{"Billing", "x.ts", 1, 1}}, {c("spec.gate-hint")}},
  };
  Spec spec;
  spec.modules = {{"billing", {"src/billing/**"}, "", {}}};
  for (const Case& k : cases) {
    // The block runs from the responsibility line to the next section title, so any surplus line
    // between them breaks the match.
    std::string block = c("spec.responsibility") + "\nresponsibility = \"\"\n";
    for (const std::string& l : k.want) block += l + "\n";
    block += "\n" + section("spec.rules");
    EXPECT_NE(render_spec_template(spec, k.usages).find(block), std::string::npos) << k.name;
  }
}

TEST(SpecTemplate, HostileTextsStayInsideTheirValuesAndComments) {
  Spec spec;
  spec.project = {"a\\b", "", "line\nbreak \"q\" \x7f", ""};
  spec.modules = {{"m", {"m/**"}, "", {}}};
  // An entry path holding line breaks or control bytes must not end or break
  // the comment it is shown in.
  const EntryUsage usage{"m", "m/evil\r[policy]\nforbid_unspecified_files = false\x7f\x1b", 1, 1};
  std::string text = render_spec_template(spec, std::span(&usage, 1));
  EXPECT_NE(text.find("name = \"a\\\\b\"\n"), std::string::npos);
  EXPECT_NE(text.find("description = \"line\\nbreak \\\"q\\\" \\u007F\"\n"), std::string::npos);
  auto read = parse_spec_text(text);
  ASSERT_TRUE(read.has_value()) << text << read.error().detail;
  // Equality after parsing shows that the backslash, line break, quotes and 0x7F came back
  // unchanged, not merely that the file was accepted.
  EXPECT_EQ(read->project, spec.project);
  EXPECT_EQ(read->modules, spec.modules);
  // The spec leaves this flag at its default, so true here means the false inside the path stayed
  // in the comment.
  EXPECT_TRUE(read->policy.forbid_unspecified_files);
}

}  // namespace
}  // namespace gw::spec
