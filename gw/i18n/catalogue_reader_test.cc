/*
 * Holds the small catalogue reader to the full TOML parser: for a given text it must either
 * produce the same map or give up. The built-in catalogues must all be within its reach, and a
 * table of short texts marks where its part of TOML ends.
 */
#include "gw/i18n/catalogue_reader.h"

#include <string>

#include <gtest/gtest.h>

namespace gw::i18n {
namespace {

TEST(PlainCatalogue, BuiltInCataloguesReadAsTheFullParserReadsThem) {
  for (const LanguageRow& row : languages()) {
    auto plain = read_plain_catalogue(row.catalogue);
    auto full = read_toml_catalogue(row.catalogue);
    ASSERT_TRUE(full) << row.code;
    // Giving up would still leave the text to the full parser, but at the cost of the speed the
    // small reader exists for.
    ASSERT_TRUE(plain) << row.code << ": the small reader gave up on a built-in catalogue";
    EXPECT_EQ(*plain, *full) << row.code;
  }
}

TEST(PlainCatalogue, SameAsTheFullParserOrLeftToIt) {
  struct Case {
    const char* name;
    std::string text;
    // False covers valid TOML the reader does not know, such as k = 3, as well as broken TOML,
    // such as a duplicate key. In "header over a dotted key", n.one under [t] records t.n as a
    // table made by a dotted key, so the later [t.n] is refused.
    bool plain;  // the small reader reads it
  } cases[] = {
      {"tables and keys", "# c\r\n[a]\r\nx = \"1\" # c\r\n[a.b-c]\r\ny = 'lit \\ here'\r\n\r\n[top]\n", true},
      {"escapes", "k = \"q\\\" b\\\\ t\\t n\\n u\\u00e9 U\\U0001F600 r\\r\"\n", true},
      {"multi-line keeps CR LF", "k = \"\"\"\r\nline one\r\n  two \\\"x\\\"\r\n\"\"\"\r\n", true},
      {"multi-line on one line", "k = \"\"\"a \"quoted\" b\"\"\"\n", true},
      {"key before any table", "k = \"v\"\n[t]\nk = \"w\"\n", true},
      {"no final line end", "[t]\nk = \"v\"", true},
      {"blanks around the equals sign", "k=\"v\"\nj   =   \"w\"\n", true},
      {"duplicate key", "k = \"a\"\nk = \"b\"\n", false},
      {"table named twice", "[t]\n[t]\n", false},
      {"key then table of that name", "[a]\nb = \"x\"\n[a.b]\n", false},
      {"array", "k = [\"a\"]\n", false},
      {"number", "k = 3\n", false},
      {"dotted keys", "[t]\nn.one = \"x\"\nn.other = \"y\"\n", true},
      {"dotted key under a string", "[t]\nn = \"x\"\nn.one = \"y\"\n", false},
      {"string over a dotted key", "[t]\nn.one = \"y\"\nn = \"x\"\n", false},
      {"header over a dotted key", "[t]\nn.one = \"y\"\n[t.n]\n", false},
      {"quoted key", "\"a\" = \"x\"\n", false},
      {"array of tables", "[[t]]\n", false},
      {"unknown escape", "k = \"\\q\"\n", false},
      {"line-ending backslash", "k = \"\"\"a \\\n  b\"\"\"\n", false},
      {"four closing quotes", "k = \"\"\"a\"\"\"\"\n", false},
      {"text after a value", "k = \"a\" b\n", false},
      {"unclosed", "k = \"a\n", false},
  };
  for (const Case& c : cases) {
    auto plain = read_plain_catalogue(c.text);
    EXPECT_EQ(plain.has_value(), c.plain) << c.name;
    // Only accepted texts are compared; for refused ones nothing is asked of the full parser,
    // which may read them or reject them.
    if (plain) {
      auto full = read_toml_catalogue(c.text);
      ASSERT_TRUE(full) << c.name;
      EXPECT_EQ(*plain, *full) << c.name;
    }
  }
}

}  // namespace
}  // namespace gw::i18n
