/*
 * Runs read_design_document over tables of small TOML texts. Accepted texts are compared as whole
 * Design values. Refusals over type or a missing name are checked by the line they point at and by
 * their closing message, while texts that break TOML itself are checked only by how the report
 * opens.
 */
#include "gw/arch/design.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace gw::arch {
namespace {

TEST(DesignDocument, ReadsKeysAndDefaults) {
  // The expected values start from Design's own initialisers, so a changed default changes both
  // sides of the comparison.
  Design bare;  // template, why, about empty; src "src"; ext "ts"; no parts
  Design clean = bare;
  clean.template_ = "clean";
  Design full;
  full.template_ = "feature-sliced";
  full.why = "slices by feature";
  full.about = "an online shop";
  full.src = "app";
  full.ext = "tsx";
  // The second part has an empty `does` because its table in the texts below leaves that key out.
  full.part = {{"billing", "takes the money"}, {"cart", ""}};
  struct Case {
    std::string_view name;
    std::string_view text;
    Design want;
  };
  // Keys of the root stand above the first table header in these texts: TOML counts a key after a
  // header as part of that table, so a template placed below [extra] would be an unknown key's
  // business.
  const Case cases[] = {
      {"empty text", "", bare},
      {"only a template", "template = \"clean\"\n", clean},
      {"every key",
       "template = \"feature-sliced\"\nwhy      = \"slices by feature\"\nabout    = \"an online shop\"\n"
       "src      = \"app\"\next      = \"tsx\"\n\n[[part]]\nname = \"billing\"\ndoes = \"takes the money\"\n\n"
       "[[part]]\nname = \"cart\"\n",
       full},
      {"unknown keys ignored at the top and in parts",
       "team = 3\ntemplate = \"clean\"\n[extra]\nx = [1, 2]\n", clean},
      {"an unknown key inside a part", "template = \"feature-sliced\"\nwhy = \"slices by feature\"\n"
       "about = \"an online shop\"\nsrc = \"app\"\next = \"tsx\"\n"
       "[[part]]\nname = \"billing\"\ndoes = \"takes the money\"\nowner = 7\n[[part]]\nname = \"cart\"\n",
       full},
      {"parts as an inline array", "template = \"clean\"\npart = []\n", clean},
      {"CR LF line ends and a byte-order mark", "\xEF\xBB\xBFtemplate = \"clean\"\r\n", clean},
  };
  for (const Case& c : cases) {
    auto got = read_design_document(c.text);
    // Has to be an ASSERT: the next line dereferences the result, which holds no Design after a
    // refusal.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(DesignDocument, RefusesWithTheReadersMessage) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view message;  // the last line of the refusal
    size_t line;               // the line the refusal points at
  };
  const Case cases[] = {
      {"a number for why", "template = \"clean\"\nwhy = 3\n", "invalid type: integer `3`, expected a string", 2},
      {"a table for template", "[template]\nx = 1\n", "invalid type: map, expected a string", 1},
      {"part as a text", "part = \"billing\"\n", "invalid type: string \"billing\", expected a sequence", 1},
      {"a part as a plain string", "part = [\"billing\"]\n",
       "invalid type: string \"billing\", expected struct Part", 1},
      {"a part without a name", "template = \"clean\"\n[[part]]\ndoes = \"takes the money\"\n",
       "missing field `name`", 2},
      {"a number for a part's name", "[[part]]\nname = 1.5\n", "invalid type: floating point `1.5`, expected a string",
       2},
      {"a list for does", "[[part]]\nname = \"cart\"\ndoes = [\"x\"]\n", "invalid type: sequence, expected a string",
       3},
  };
  for (const Case& c : cases) {
    auto got = read_design_document(c.text);
    ASSERT_FALSE(got.has_value()) << c.name;
    std::string_view report = got.error();
    // The message is compared at the end only, because the report puts the place in the text
    // before it.
    EXPECT_TRUE(report.ends_with(c.message)) << c.name << ": " << report;
    std::string place = "TOML parse error at line " + std::to_string(c.line) + ",";
    EXPECT_TRUE(report.starts_with(place)) << c.name << ": " << report;
  }
}

TEST(DesignDocument, RefusesTextThatIsNotTomlAndKeysGivenTwice) {
  // In turn: a root key given twice, a key given twice inside one part, a missing value, a string
  // left open, and `part` set as a number and then reopened as an array of tables.
  for (std::string_view text : {"template = \"clean\"\ntemplate = \"clean\"\n",
                                "[[part]]\nname = \"a\"\nname = \"b\"\n", "template = \n", "why = \"open\n",
                                "template = \"clean\"\npart = 1\n[[part]]\nname = \"a\"\n"}) {
    auto got = read_design_document(text);
    ASSERT_FALSE(got.has_value()) << text;
    // Only the opening is compared, so neither the line nor the wording of these refusals is fixed
    // here.
    EXPECT_TRUE(got.error().starts_with("TOML parse error at line ")) << got.error();
  }
}

}  // namespace
}  // namespace gw::arch
