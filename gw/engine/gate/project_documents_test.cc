// Tests of the project documents scan: kinds, sizes, times, headlines, boundary markers, links.
#include "gw/engine/gate/project_documents.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/engine/testing/test_project.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

// The letters repeat in a fixed cycle, so a cut at the wrong place shows up as a different last
// letter: in chars(250) the 199th character is "q" and the 200th is "r". Each one is a single
// byte, so character and byte counts agree for the texts built from it.
std::string chars(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

TEST(IntentHeadline, FirstParagraph) {
  const std::string long_line = chars(250);
  const std::string exact = chars(200);
  // The case below puts another "ü" in front, which makes 212 characters in 214 bytes. The
  // expected headline keeps 199 characters, the "ü" and 198 "x", and those take 200 bytes, so a
  // cut that counted bytes would lose one "x".
  const std::string wide = std::string(210, 'x') + "ü";  // cut by characters, not bytes
  struct Case {
    std::string name;
    std::string text;
    std::string headline;
  } cases[] = {
      {"title, badge and blank only", "# Name\n[![ci](x.svg)](y)\n\n", ""},
      {"seven characters", "# Name\n\nA tool.\n", ""},
      {"eight characters", "A tool!!\n", "A tool!!"},
      {"two lines joined", "# Name\n\nFirst line\nsecond line\n\nMore\n", "First line second line"},
      {"250 characters", long_line + "\n", long_line.substr(0, 199) + "…"},
      {"exactly 200 kept", exact + "\n", exact},
      {"characters, not bytes", "ü" + wide, "ü" + std::string(198, 'x') + "…"},
      {"a list item ends it", "Tools for people\n- first item\n", "Tools for people"},
      {"a star item ends it", "Tools for people\n* first\nmore", "Tools for people"},
      {"CR LF and blanks trimmed", "  Windows lines\r\n  here\r\n", "Windows lines here"},
      {"quote, table, HTML, fence skipped before",
       "> quoted\n| a | b |\n<p align=center>\n```\n!image\nThe real start\n", "The real start"},
      {"heading underline ends it", "Project text\n=====\nnext", "Project text"},
      {"rule ends it", "Project text\n---\nnext", "Project text"},
      {"a dash without blank is prose", "-flag parsing library\n", "-flag parsing library"},
      {"full-width blank trimmed", "\u3000日本語のプロジェクトです\u3000\n", "日本語のプロジェクトです"},
      {"the walk stops at 200", exact + "\nsecond line", exact},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed name tells which row it
  // was.
  for (const Case& c : cases) EXPECT_EQ(intent_headline(c.text), c.headline) << c.name;
}

TEST(UtcSecondsText, CalendarAndBefore1970) {
  EXPECT_EQ(utc_seconds_text(0, 0), "1970-01-01T00:00:00Z");
  // The nanoseconds are one short of a full second, yet the text stays at :05. The fraction is
  // dropped, not rounded.
  EXPECT_EQ(utc_seconds_text(1767323045, 999'999'999), "2026-01-02T03:04:05Z");
  // The leap day of a century year: 2000 is divisible by 400 and so has a 29 February.
  EXPECT_EQ(utc_seconds_text(951782400, 0), "2000-02-29T00:00:00Z");
  // The first second of the year 10000. The year grows to five digits and is neither cut nor
  // refused.
  EXPECT_EQ(utc_seconds_text(253402300800, 0), "10000-01-01T00:00:00Z");
  EXPECT_EQ(utc_seconds_text(-1, 0), "");
}

// Both helpers scan again on each call and keep nothing, so a test can change the tree between two
// calls and see the new state.
class ProjectDocuments : public TestProject {
 protected:
  // The order of the scan is passed on unsorted, because ByteOrderStableAcrossScans checks that
  // very order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const ProjectDocument& d : scan_project_documents(root_)) out.push_back(d.path);
    return out;
  }
  // The match is returned as a copy, since the scanned list lives only as long as the loop. A path
  // that was not reported gives nullopt, which the tests use to show that something was left out.
  std::optional<ProjectDocument> find(const std::string& path) const {
    for (ProjectDocument& d : scan_project_documents(root_)) {
      if (d.path == path) return d;
    }
    return std::nullopt;
  }
};

TEST_F(ProjectDocuments, NamedDocumentsWithKindSizeTimeAndHeadline) {
  put("README.md", "# Shop\n\nSells things to people online.\n");
  put("README", "plain\n");
  put("docs/architecture.md", "layers");
  put(".github/copilot-instructions.md", "be brief");
  tree_.mkdir("ARCHITECTURE.md");  // a folder in a file's place
  // utimensat takes the access time first and the modification time second. The call has to come
  // after put, because writing the file would set the modification time anew.
  struct timespec times[2] = {{1767323045, 0}, {1767323045, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "README.md").c_str(), times, 0), 0);

  auto readme = find("README.md");
  ASSERT_TRUE(readme);
  // The 39 bytes are 8 for the title line and the blank line, 30 for the sentence and 1 for its
  // line end. `declares` is not named here, so the comparison also requires it to be empty.
  EXPECT_EQ(*readme, (ProjectDocument{.path = "README.md",
                                      .kind = DocumentKind::Intent,
                                      .bytes = 39,
                                      .modified = "2026-01-02T03:04:05Z",
                                      .headline = "Sells things to people online."}));
  EXPECT_EQ(find("README")->headline, "");  // too short
  EXPECT_EQ(find("docs/architecture.md")->kind, DocumentKind::Design);
  EXPECT_EQ(find("docs/architecture.md")->headline, "");  // only intent documents have one
  EXPECT_EQ(find(".github/copilot-instructions.md")->kind, DocumentKind::AgentRules);
  EXPECT_FALSE(find("ARCHITECTURE.md"));
}

TEST_F(ProjectDocuments, DecisionFoldersCountTheirFiles) {
  // Nothing but subfolders goes into docs/adr, so its file count is zero and the folder is not
  // reported at all.
  tree_.mkdir("docs/adr/one");
  tree_.mkdir("docs/adr/two");
  put("adr/0001.md", "a");
  put("adr/0002.md", "b");
  put("adr/0003.md", "c");
  put("adr/.hidden", "d");
  put("adr/nested/0004.md", "not counted");
  tree_.symlink("0001.md", "adr/linked.md");
  tree_.symlink("missing.md", "adr/dangling.md");
  put("rfcs", "a file, not a folder");
  auto adr = find("adr/");
  ASSERT_TRUE(adr);
  EXPECT_EQ(adr->kind, DocumentKind::Decisions);
  EXPECT_EQ(adr->bytes, 5u);  // three, the hidden one and the link to a file
  EXPECT_FALSE(adr->modified.empty());
  EXPECT_FALSE(find("docs/adr/"));  // only folders inside
  // Both spellings are asked for, so the file is shown to be reported neither as a decision folder
  // nor under its plain name.
  EXPECT_FALSE(find("rfcs/"));
  EXPECT_FALSE(find("rfcs"));

  tree_.mkdir("decisions");
  // These four files are empty. They still count, because `bytes` of a folder is a number of files
  // and not a sum of sizes.
  put("decisions/x", "");
  put("decisions/y", "");
  put("decisions/z", "");
  put("decisions/.w", "");
  EXPECT_EQ(find("decisions/")->bytes, 4u);
}

TEST_F(ProjectDocuments, BoundaryMarkers) {
  put("nx.json", R"({"plugins": []})");
  put("pyproject.toml", "[project]\nname = \"x\"\n\n[tool.importlinter]\nroot_package = \"x\"\n");
  put("Cargo.toml", "[package]\nname = \"x\"\n");
  put("go.work", "go 1.22\n\nuse ./a\n");
  // "boundaries" stands earlier in this text than "no-restricted-paths", yet the latter is
  // expected below. The order of the markers decides, not their position in the file.
  put(".eslintrc.json", R"({"rules": {"boundaries/element-types": 2, "import/no-restricted-paths": 2}})");
  // This has the same content as setup.cfg, but only setup.cfg is expected below: the text alone
  // does not make a file a boundary document.
  put(".importlinter", "[importlinter]\n");
  put("setup.cfg", "[importlinter]\n");
  // One byte past what is read: the marker is not seen.
  put(".dependency-cruiser.js", std::string(kDocumentHeadBytes - 8, ' ') + "forbidden");
  // 65527 blanks and the nine letters fill the 65536 bytes exactly, so the whole marker is read.
  // The file before has one blank more and loses the final "n".
  put("dependency-cruiser.config.js", std::string(kDocumentHeadBytes - 9, ' ') + "forbidden");

  // The pairs are collected in scan order and compared as a list, so a missing, an extra or a
  // misplaced file fails the test.
  std::vector<std::pair<std::string, std::string>> got;
  for (const ProjectDocument& d : scan_project_documents(root_)) {
    EXPECT_EQ(d.kind, DocumentKind::Boundaries) << d.path;
    got.emplace_back(d.path, d.declares);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {".eslintrc.json", "no-restricted-paths"},  // the first marker of the row wins
                     {"dependency-cruiser.config.js", "forbidden"},
                     {"go.work", "use"},
                     {"pyproject.toml", "[tool.importlinter"},
                     {"setup.cfg", "importlinter"},
                 }));
  // The same file without a workspace table was absent from the list above. Its content, not its
  // name, makes it appear now.
  put("Cargo.toml", "[workspace]\nmembers = []\n");
  EXPECT_EQ(find("Cargo.toml")->declares, "[workspace]");
}

TEST_F(ProjectDocuments, LinksFollowed) {
  put("notes/rules.md", "twelve bytes");
  tree_.symlink("notes/rules.md", "CLAUDE.md");
  tree_.symlink("notes/missing.md", "AGENTS.md");
  tree_.symlink("notes", "docs");
  // Written through the real folder after the link was made, then looked up as docs/design.md: the
  // reported path is the one searched, not the link's target.
  put("notes/design.md", "x");
  auto claude = find("CLAUDE.md");
  ASSERT_TRUE(claude);
  // The size is that of the target's content. The link's own text, "notes/rules.md", would be 14
  // bytes long.
  EXPECT_EQ(claude->bytes, 12u);
  EXPECT_FALSE(find("AGENTS.md"));
  EXPECT_TRUE(find("docs/design.md"));
}

TEST_F(ProjectDocuments, ByteOrderStableAcrossScans) {
  for (const char* name : {"README.md", "AGENTS.md", ".cursorrules", ".github/copilot-instructions.md",
                           "CONTRIBUTING.md", "docs/spec.md", "docs/DESIGN.md"}) {
    put(name, "text");
  }
  put("adr/1.md", "x");
  put("docs/adr/1.md", "x");
  put("go.work", "use");
  // Byte order puts "." before capitals and capitals before small letters. So README.md comes
  // before adr/, and docs/DESIGN.md before docs/adr/, where an order that ignores case would
  // differ.
  const std::vector<std::string> expected{".cursorrules", ".github/copilot-instructions.md",
                                          "AGENTS.md",    "CONTRIBUTING.md",
                                          "README.md",    "adr/",
                                          "docs/DESIGN.md", "docs/adr/",
                                          "docs/spec.md", "go.work"};
  EXPECT_EQ(paths(), expected);
  // Whole documents are compared here, so sizes, times and headlines must repeat as well as paths.
  EXPECT_EQ(scan_project_documents(root_), scan_project_documents(root_));
}

TEST_F(ProjectDocuments, NothingThereAndNoRoot) {
  EXPECT_TRUE(scan_project_documents(root_).empty());
  EXPECT_TRUE(scan_project_documents(root_ / "absent").empty());
}

TEST_F(ProjectDocuments, FifoNeverReadAndInvalidUtf8Replaced) {
  // Opening a FIFO for reading normally blocks until a writer comes. A scan that opened one like a
  // plain file would hang here and not merely fail.
  tree_.fifo("README.md");
  tree_.fifo("nx.json");
  EXPECT_TRUE(scan_project_documents(root_).empty());
  EXPECT_EQ(read_head_text(root_ / "nx.json"), std::nullopt);
  // The byte 0xE9 starts a three-byte sequence in UTF-8, but a blank follows and cannot continue
  // it. Just that one byte becomes U+FFFD and the blank is kept.
  put("README.txt", "Caf\xe9 for everyone who likes it\n");
  EXPECT_EQ(read_head_text(root_ / "README.txt"), "Caf\uFFFD for everyone who likes it\n");
  EXPECT_EQ(find("README.txt")->headline, "Caf\uFFFD for everyone who likes it");
  EXPECT_EQ(read_head_text(root_ / "missing"), std::nullopt);
  EXPECT_EQ(read_head_text(root_), std::nullopt);  // a folder
}

TEST(DocumentKind, TextsAndLabels) {
  EXPECT_EQ(document_kind_text(DocumentKind::AgentRules), "agent-rules");
  EXPECT_EQ(document_kind_label_key(DocumentKind::Boundaries), "doctor.kind-boundaries");
}

}  // namespace
}  // namespace gw::engine
