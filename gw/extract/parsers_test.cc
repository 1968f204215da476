/*
 * Checks which borrows give the same parser and which must differ, and which text gets a tree.
 * Parsers are compared by address, so the leases being compared are held together or come from one
 * living set.
 */
#include "gw/extract/parsers.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

namespace gw::extract {
namespace {

TEST(ParserSet, ReusesOneParserPerGrammar) {
  ParserSet set;
  TSParser* first = nullptr;
  {
    auto lease = set.borrow(Grammar::Rust);
    // The pointer may be kept past the lease, as the set still owns the parser; it is only
    // compared here.
    first = lease.get();
    EXPECT_EQ(ts_parser_language(first), grammar_language(Grammar::Rust));
  }
  auto again = set.borrow(Grammar::Rust);
  EXPECT_EQ(again.get(), first);
  // Another grammar may be borrowed while one is out.
  auto python = set.borrow(Grammar::Python);
  EXPECT_NE(python.get(), first);
  EXPECT_EQ(ts_parser_language(python.get()), grammar_language(Grammar::Python));
}

// Both leases are alive at once, so equal addresses would mean one shared parser.
TEST(ParserSet, SetsNeverShareParsers) {
  ParserSet other;
  auto a = import_parsers().borrow(Grammar::Tsx);
  auto b = other.borrow(Grammar::Tsx);
  EXPECT_NE(a.get(), b.get());
}

TEST(ParserSet, SurfaceParsersAreASecondSetPerThread) {
  // A thread may hold its import parser and its surface parser of one grammar at once.
  auto imports = import_parsers().borrow(Grammar::Rust);
  auto surface = thread_surface_parser(SurfaceLanguage::Rust);
  EXPECT_NE(imports.get(), surface.get());
  EXPECT_EQ(ts_parser_language(surface.get()), grammar_language(Grammar::Rust));
  EXPECT_EQ(surface_grammar(SurfaceLanguage::Python), Grammar::Python);
  EXPECT_EQ(surface_grammar(SurfaceLanguage::TypeScript), Grammar::TypeScript);
  EXPECT_EQ(surface_grammar(SurfaceLanguage::Tsx), Grammar::Tsx);
}

TEST(ParseText, GivesATreeOnlyForUtf8Text) {
  ParserSet set;
  auto parser = set.borrow(Grammar::Python);
  TSTree* tree = parse_text(parser.get(), "import os\n");
  ASSERT_NE(tree, nullptr);
  EXPECT_STREQ(ts_node_type(ts_tree_root_node(tree)), "module");
  ts_tree_delete(tree);
  // The byte FF never occurs in UTF-8, so the text is refused before tree-sitter sees it.
  EXPECT_EQ(parse_text(parser.get(), "import \xff\n"), nullptr);
  // The parser stays usable after a refusal.
  tree = parse_text(parser.get(), "");
  // Empty text is valid input and still gives a tree.
  ASSERT_NE(tree, nullptr);
  ts_tree_delete(tree);
}

// The first lease is still held when the second is asked for.
TEST(ParserSetDeathTest, SecondBorrowStops) {
  EXPECT_DEATH(
      {
        ParserSet set;
        auto a = set.borrow(Grammar::TypeScript);
        auto b = set.borrow(Grammar::TypeScript);
      },
      "borrowed twice");
}

}  // namespace
}  // namespace gw::extract
