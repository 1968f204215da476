/*
 * Exercises decision documents at three levels: single texts through parse_decision, whole folders
 * through read_decisions, and hand-made records through the covering and disagreement functions.
 * doc() wraps front matter in its dashes so that a case spells out just what it varies, and the
 * DecisionFolder fixture writes such texts into a test tree. Catalogue messages are looked up, not
 * copied, so rewording the catalogue doesn't break a test.
 */
#include "gw/spec/decisions.h"

#include <fstream>

#include <gtest/gtest.h>

#include "gw/extract/test_tree.h"
#include "gw/i18n/catalog.h"

namespace gw::spec {
namespace {

namespace fs = std::filesystem;

// `front` must be empty or end with a line break; otherwise the closing dashes join its last line
// and parse_one finds no closing line. The default body supplies the title that parsing requires.
std::string doc(std::string_view front, std::string_view body = "# Title\n") {
  return "---\n" + std::string(front) + "---\n" + std::string(body);
}

// The id loses its blanks while the superseded id keeps them. Claims are given in both forms. In
// the body, "##  Not this" and "#NotThis" lack a blank right after the first '#', so the title
// comes from the next heading, with its inner blanks kept.
TEST(ParseDecision, ReadsEveryField) {
  auto d = parse_decision("0001-auth.md", doc(R"(id = "  0001 "
status = "accepted"
date = "2026-01-01"
covers = ["docs/**", "snap/*.yaml"]
supersedes = [" 0000"]
asserts = [{ p = "auth", v = "jwt" }, ["store", "sqlite", "ignored"]]
)",
                                              "\nSome text\n##  Not this\n#NotThis\n#   The   title  \n# Later\n"));
  ASSERT_TRUE(d) << d.error().detail;
  EXPECT_EQ(d->id, "0001");
  EXPECT_EQ(d->title, "The   title");
  EXPECT_EQ(d->covers, (std::vector<std::string>{"docs/**", "snap/*.yaml"}));
  EXPECT_EQ(d->supersedes, (std::vector<std::string>{" 0000"}));
  EXPECT_EQ(d->asserts, (std::vector<Claim>{{"auth", "jwt"}, {"store", "sqlite"}}));
  EXPECT_EQ(d->file, "0001-auth.md");
  EXPECT_TRUE(d->live);

  // The other statuses parse without error but don't make a document live; a `covers` left out
  // gives an empty list.
  for (std::string_view status : {"draft", "superseded", "withdrawn"}) {
    auto other = parse_decision("x.md", doc("id = \"x\"\nstatus = \"" + std::string(status) + "\"\n"));
    ASSERT_TRUE(other) << status;
    EXPECT_FALSE(other->live) << status;
    EXPECT_TRUE(other->covers.empty());
  }
}

TEST(ParseDecision, LineEndsAndClosingLine) {
  // CR LF reads like LF; the closing line may carry more after its dashes.
  auto crlf = parse_decision("a.md", "---\r\nid = \"a\"\r\nstatus = \"draft\"\r\n--- more\r\n# Head\r\n");
  ASSERT_TRUE(crlf) << crlf.error().detail;
  EXPECT_EQ(crlf->title, "Head");
  // What follows the dashes is the body's first line, here " # Not a title".
  auto rest_of_line = parse_decision("a.md", "---\nid = \"a\"\nstatus = \"draft\"\n--- # Not a title\n# Real\n");
  ASSERT_TRUE(rest_of_line) << rest_of_line.error().detail;
  EXPECT_EQ(rest_of_line->title, "Real");
  // Unicode blanks are trimmed from the id and the title.
  auto wide = parse_decision("a.md", doc("id = \"\u30000007\u3000\"\nstatus = \"draft\"\n", "# \u00A0題\u3000\n"));
  ASSERT_TRUE(wide) << wide.error().detail;
  EXPECT_EQ(wide->id, "0007");
  EXPECT_EQ(wide->title, "題");
}

TEST(ParseDecision, ProblemsNameTheFileAndTheCatalogueText) {
  struct Case {
    std::string text;
    std::string_view key;
  };
  const std::string ok = "id = \"a\"\nstatus = \"accepted\"\n";
  // Dashes must be the very first bytes, so a byte order mark or blank line before them means no
  // table. Lone CRs aren't turned into line breaks, so "\n---" is never found and the table stays
  // unclosed. "#    " is a blank heading, which ends the search before "# Later".
  const Case cases[] = {
      {"", "decision.no-table"},
      {"--", "decision.no-table"},
      {"\xEF\xBB\xBF---\n" + ok + "---\n# T\n", "decision.no-table"},
      {"\n---\n" + ok + "---\n# T\n", "decision.no-table"},
      {"---\n" + ok + "# T\n", "decision.unclosed"},
      {"---\rid = \"a\"\rstatus = \"accepted\"\r---\r# T\r", "decision.unclosed"},
      {doc("id = \"  \"\nstatus = \"accepted\"\n"), "decision.no-id"},
      {doc(ok, "no heading\n"), "decision.no-title"},
      {doc(ok, "#Title\n## Two\n#\n"), "decision.no-title"},
      {doc(ok, "#    \n# Later\n"), "decision.no-title"},
      {doc(ok, ""), "decision.no-title"},
  };
  for (const Case& c : cases) {
    auto d = parse_decision("x.md", c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().kind, core::ErrorKind::Parse);
    EXPECT_EQ(d.error().detail, "x.md: " + std::string(i18n::lookup_message(c.key))) << c.text;
  }
}

// Each front matter fails inside read_front_matter, so parse_one puts the shape text on a new line
// after the report.
TEST(ParseDecision, ShapeProblems) {
  const std::string shape(i18n::lookup_message("decision.shape"));
  const std::string_view fronts[] = {
      "",                                                        // id and status missing
      "id = \"a\"\n",                                            // status missing
      "status = \"accepted\"\n",                                 // id missing
      "id = \"a\"\nstatus = \"Accepted\"\n",                     // capital letter
      "id = \"a\"\nstatus = \"accepted\"\ncovers = \"snap/**\"\n",  // not an array
      "id = \"a\"\nstatus = \"accepted\"\ntitle = \"x\"\n",        // unknown key
      "id = \"a\"\nstatus = \"accepted\"\nasserts = [{ p = \"x\", v = \"y\", w = \"z\" }]\n",
      "id = \"a\"\nstatus = \"accepted\"\nasserts = [{ p = \"x\" }]\n",
      "id = \"a\"\nstatus = \"accepted\"\nasserts = [[\"only\"]]\n",
      "id = \"a\"\nstatus = \"accepted\"\nasserts = [\"x\"]\n",
      "id = 7\nstatus = \"accepted\"\n",
      "id = \"a\"\nstatus = \"accepted\"\ncovers = [1]\n",
      "id = \"a\"\nstatus = \n",  // not TOML
  };
  for (std::string_view front : fronts) {
    auto d = parse_decision("x.md", doc(front));
    ASSERT_FALSE(d) << front;
    EXPECT_EQ(d.error().kind, core::ErrorKind::Parse);
    const std::string& detail = d.error().detail;
    EXPECT_TRUE(detail.starts_with("x.md: ")) << detail;
    EXPECT_TRUE(detail.ends_with("\n" + shape)) << detail;
  }
  // The whole text for one of them: the reader's located report, then the catalogue text.
  auto d = parse_decision("0002.md", doc("id = \"a\"\nstatus = \"accepted\"\ncovers = \"snap/**\"\n"));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().detail,
            "0002.md: TOML parse error at line 4, column 10\n"
            "4 | covers = \"snap/**\"\n"
            "  |          ^^^^^^^^^\n"
            "invalid type: string \"snap/**\", expected a sequence\n" +
                shape);
}

TEST(ParseDecision, JapaneseProblemText) {
  i18n::ScopedThreadLanguage ja(i18n::Language::Ja);
  auto d = parse_decision("x.md", "no table");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().detail, "x.md: " + std::string(i18n::lookup_message("decision.no-table")));
  // Without this the check above would also pass if the language switch had no effect.
  EXPECT_NE(i18n::lookup_message("decision.no-table"),
            i18n::MessageBook::built_in().lookup(i18n::Language::En, "decision.no-table"));
}

class DecisionFolder : public ::testing::Test {
 protected:
  fs::path folder() const { return tree_.root() / ".gantrywell" / "decisions"; }
  void put(const std::string& name, const std::string& text) { tree_.write(".gantrywell/decisions/" + name, text); }
  // `more` goes in just before the closing dashes, so it must be whole lines ending in a line
  // break.
  static std::string accepted(std::string_view id, std::string_view more = "") {
    return doc("id = \"" + std::string(id) + "\"\nstatus = \"accepted\"\n" + std::string(more));
  }
  std::vector<std::string> files() {
    auto docs = read_decisions(tree_.root());
    // EXPECT, because ASSERT returns without a value and can't be used in a function that returns
    // one; the `if` below then guards the access.
    EXPECT_TRUE(docs) << docs.error().detail;
    std::vector<std::string> out;
    if (docs) {
      for (const DecisionDoc& d : *docs) out.push_back(d.file);
    }
    return out;
  }
  extract::testing::TestTree tree_;
};

TEST_F(DecisionFolder, NoFolderIsAnEmptyList) {
  EXPECT_TRUE(files().empty());
  fs::create_directories(tree_.root() / ".gantrywell");
  std::ofstream(folder()) << "not a folder";
  EXPECT_TRUE(files().empty());
}

TEST_F(DecisionFolder, OnlyMarkdownFilesInByteOrder) {
  // Each file holds a valid document, so a name wrongly accepted would show up in the result. '1'
  // sorts before '9', which puts "10-x.md" first, and "deep.md" stays out because subfolders
  // aren't entered.
  for (std::string name : {"a.md", "b.MD", "c.markdown", ".md", "9-y.md", "10-x.md", "x.y.md"}) put(name, accepted(name));
  fs::create_directories(folder() / "sub");
  std::ofstream(folder() / "sub" / "deep.md") << accepted("deep");
  EXPECT_EQ(files(), (std::vector<std::string>{"10-x.md", "9-y.md", "a.md", "x.y.md"}));
}

// " 0007" with its leading blank doesn't match the id "0007", which stays live, while "0008" is
// retired. The draft and the withdrawn document name "0009" without effect. The expected pairs are
// in file-name order, so "0013" from "0.md" comes first.
TEST_F(DecisionFolder, RetirementByAcceptedDocumentsOnly) {
  put("1.md", accepted("0007"));
  put("2.md", accepted("0008"));
  put("3.md", accepted("0009", "supersedes = [\" 0007\", \"0008\"]\n"));
  put("4.md", doc("id = \"0010\"\nstatus = \"draft\"\nsupersedes = [\"0009\"]\n"));
  put("5.md", doc("id = \"0011\"\nstatus = \"withdrawn\"\nsupersedes = [\"0009\"]\n"));
  put("6.md", accepted("0012", "supersedes = [\"0012\"]\n"));
  put("0.md", accepted("0013"));
  put("7.md", accepted("0014", "supersedes = [\"0013\"]\n"));  // later in file order still retires
  auto docs = read_decisions(tree_.root());
  ASSERT_TRUE(docs) << docs.error().detail;
  std::vector<std::pair<std::string, bool>> got;
  for (const DecisionDoc& d : *docs) got.emplace_back(d.id, d.live);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"0013", false},
                                                            {"0007", true},
                                                            {"0008", false},
                                                            {"0009", true},
                                                            {"0010", false},
                                                            {"0011", false},
                                                            {"0012", false},
                                                            {"0014", true}}));
}

TEST_F(DecisionFolder, FirstBadDocumentEndsTheReading) {
  put("1.md", accepted("a"));
  put("2.md", "broken");
  put("3.md", "---\nunclosed");
  auto docs = read_decisions(tree_.root());
  ASSERT_FALSE(docs);
  EXPECT_EQ(docs.error().kind, core::ErrorKind::Parse);
  EXPECT_EQ(docs.error().detail, "2.md: " + std::string(i18n::lookup_message("decision.no-table")));
}

TEST_F(DecisionFolder, UnreadableDocumentsAreIo) {
  put("a.md", accepted("a"));
  fs::create_directories(folder() / "b.md");
  auto docs = read_decisions(tree_.root());
  ASSERT_FALSE(docs);
  EXPECT_EQ(docs.error().kind, core::ErrorKind::Io);
  fs::remove(folder() / "b.md");
  // The dashes are never closed either; an Io error shows that the encoding is checked before
  // parsing.
  put("b.md", "---\nid = \"\xFF\"\n");
  docs = read_decisions(tree_.root());
  ASSERT_FALSE(docs);
  EXPECT_EQ(docs.error().kind, core::ErrorKind::Io);
}

// Builds the record by position without parsing, so `live` is set by hand.
DecisionDoc decision(std::string id, bool live, std::vector<std::string> covers, std::vector<Claim> asserts = {}) {
  return DecisionDoc{std::move(id), "T", std::move(covers), {}, std::move(asserts), "f.md", live};
}

TEST(DecisionsCovering, LiveOrRetiredInListOrder) {
  // For "docs/notes.md" the globs of 1, 2, 5 and 6 match, and `live` splits them into 1, 5 and 2,
  // 6. The glob of 3 has an unclosed class and covers nothing, not even the path "[bad"; 4 has no
  // globs.
  const std::vector<DecisionDoc> list = {
      decision("1", true, {"docs/**"}),    decision("2", false, {"docs/*.md"}),
      decision("3", true, {"[bad"}),       decision("4", true, {}),
      decision("5", true, {"**/*.md"}),    decision("6", false, {"docs/**", "x"}),
  };
  auto ids = [](const std::vector<const DecisionDoc*>& docs) {
    std::vector<std::string> out;
    for (const DecisionDoc* d : docs) out.push_back(d->id);
    return out;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids(decisions_covering(list, "docs/notes.md")), (Ids{"1", "5"}));
  EXPECT_EQ(ids(decisions_covering(list, "src/a.ts")), Ids{});
  // `covers` keeps a span over `list`, so `list` has to outlive it.
  DecisionCovers covers(list);
  EXPECT_EQ(ids(covers.live("docs/notes.md")), (Ids{"1", "5"}));
  EXPECT_EQ(ids(covers.retired("docs/notes.md")), (Ids{"2", "6"}));
  EXPECT_EQ(ids(covers.retired("x")), (Ids{"6"}));
  EXPECT_EQ(ids(covers.live("[bad")), Ids{});
}

// "auth" disagrees, and the equal answers of 0001 and 0003 are both listed. "db" doesn't, because
// 0004 with "postgres" isn't live. "cache" shows that one decision can disagree with itself.
// Claims come out by id, though the list starts with 0002.
TEST(DisagreeingClaims, GroupsByPropositionAmongLiveDecisions) {
  const std::vector<DecisionDoc> list = {
      decision("0002", true, {}, {{"auth", "cookie"}, {"db", "sqlite"}}),
      decision("0001", true, {}, {{"auth", "jwt"}, {"db", "sqlite"}}),
      decision("0003", true, {}, {{"auth", "jwt"}, {"cache", "a"}, {"cache", "b"}}),
      decision("0004", false, {}, {{"db", "postgres"}}),
  };
  auto got = disagreeing_claims(list);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Disagreement{"auth", {{"0001", "jwt"}, {"0002", "cookie"}, {"0003", "jwt"}}}));
  EXPECT_EQ(got[1], (Disagreement{"cache", {{"0003", "a"}, {"0003", "b"}}}));
  EXPECT_TRUE(disagreeing_claims({}).empty());
}

}  // namespace
}  // namespace gw::spec
