// Tests of the generated AGENTS.md files: text and cut, which files are ours, no link written.
#include "gw/engine/memory/agents_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/memory/record_decision.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/error_text.h"
#include "gw/look/analysis.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

// Cuts the text at each line feed and leaves the feeds out, so the size of the result is the
// number of lines. Text behind the last feed is not returned; the expectation on `start` fails the
// test in that case. An empty text gives no lines and passes.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  EXPECT_EQ(start, text.size()) << "the text ends with a line feed";
  return out;
}

// Makes n decisions with ids n down to 1, the highest-first order that agents_file_text takes: n =
// 3 gives w3, w2, w1. The unsigned index ends the loop on reaching 0, so n = 0 gives an empty
// list.
std::vector<Decision> decisions(size_t n) {
  std::vector<Decision> out;
  for (size_t i = n; i >= 1; --i) {
    out.push_back({.id = static_cast<uint32_t>(i), .what = "w" + std::to_string(i), .why = "y" + std::to_string(i)});
  }
  return out;
}

TEST(AgentsFiles, TheTextOfASmallRegion) {
  RegionBrief b;
  // Name and label differ so that the expected heading, "works on auth", shows which of the two
  // the text uses.
  b.name = "src/features/auth";
  b.label = "auth";
  // The line feed inside the responsibility must come out as a blank, otherwise one sentence would
  // take two lines of a file whose lines are counted.
  b.responsibility = "Signs people in.\nAnd out.";
  b.prefixes = {"src/features/auth/"};
  // Of the two entries of db the expected text names just the first; util has no entries and
  // stands there with its label alone.
  b.may_use = {{.label = "db", .entries = {"src/db/index.ts", "src/db/x.ts"}}, {.label = "util", .entries = {}}};
  std::vector<Decision> live = {{.id = 2, .what = "Cookies", .why = "XSS"}};
  EXPECT_EQ(agents_file_text(b, live),
            "<!-- gantrywell:generated — Gantrywell generates this file. Hand edits are lost on the next "
            "regeneration. -->\n"
            "# To whoever works on auth\n"
            "\n"
            "Signs people in. And out.\n"
            "\n"
            "## Your part\n"
            "- `src/features/auth/`\n"
            "- Do not write outside these places. Report anything that looks wrong elsewhere instead of fixing it.\n"
            "\n"
            "## What you may use\n"
            "- **db** — `src/db/index.ts`\n"
            "- **util**\n"
            "\n"
            "## What has been decided here\n"
            "- Cookies — XSS\n"
            "\n"
            "## Before you write\n"
            "- `gantrywell context <the file you are about to touch>`\n"
            "- It tells you what holds for that file right now: whose part it is, what it may use and what has "
            "been decided.\n");
  // The two empty sections behave differently: with nothing to use, the heading stays above one
  // line that says so, while without decisions the whole decided section goes, heading included.
  // The before section therefore follows directly.
  b.may_use.clear();
  std::string none = agents_file_text(b, {});
  EXPECT_NE(none.find("## What you may use\n- Nothing. Complete the work inside your own part.\n\n## Before"),
            std::string::npos)
      << none;
  EXPECT_EQ(none.find("## What has been decided here"), std::string::npos);
}

TEST(AgentsFiles, TheCutToThirtyLines) {
  struct Case {
    std::string what;
    size_t prefixes;
    size_t may_use;
    size_t decided;
    size_t shown;                    // decision lines listed
    std::optional<size_t> more;      // the number in the more line
    size_t total;                    // lines in the file
    bool before_whole;               // the before section's last line is there
  };
  // A brief with p prefixes and nothing to use has 9 + p lines ahead of the
  // decided heading: marker, head, blank, part heading, p prefixes, the line
  // on writing outside, blank, may-use heading, its none line, blank.
  const Case cases[] = {
      {.what = "few decisions: all listed", .prefixes = 1, .may_use = 0, .decided = 3, .shown = 3, .total = 18,
       .before_whole = true},
      {.what = "many decisions, few prefixes: the section fills the file and the before section loses its end",
       .prefixes = 1, .may_use = 0, .decided = 40, .shown = 15, .more = 25, .total = 30, .before_whole = false},
      {.what = "25 lines ahead of the heading: one decision and the more line", .prefixes = 16, .may_use = 0,
       .decided = 5, .shown = 1, .more = 4, .total = 30, .before_whole = false},
      {.what = "more than 25 lines ahead: still one decision, the cut drops the rest", .prefixes = 18, .may_use = 0, .decided = 2,
       .shown = 1, .more = 1, .total = 30, .before_whole = false},
      {.what = "eight usable entries show six, without a word on the others", .prefixes = 1, .may_use = 8,
       .decided = 0, .shown = 0, .total = 18, .before_whole = true},
  };
  // Traced for 40 decisions and one prefix: 10 lines ahead, the decided heading, 15 decisions and
  // the more line make 27; the blank, the before heading and the command line fill 30, so the
  // closing line is cut. With 16 prefixes, 25 lines ahead plus heading, one decision, more line
  // and blank make 29, which leaves room for the before heading alone.
  for (const Case& c : cases) {
    RegionBrief b;
    // The responsibility stays empty, which drops its line and the blank after it; the totals in
    // the table count on that.
    b.label = "x";
    for (size_t i = 0; i < c.prefixes; ++i) b.prefixes.push_back("p" + std::to_string(i) + "/");
    for (size_t i = 0; i < c.may_use; ++i) b.may_use.push_back({.label = "m" + std::to_string(i), .entries = {}});
    std::vector<std::string> lines = split_lines(agents_file_text(b, decisions(c.decided)));
    EXPECT_EQ(lines.size(), c.total) << c.what;
    size_t listed = 0, used = 0;
    std::optional<std::string> more;
    for (const std::string& line : lines) {
      // The three beginnings tell the kinds of line apart: made-up decisions start with w and
      // usable labels with a bold m, while prefixes are written in backquotes and so match none of
      // them.
      if (line.starts_with("- w")) ++listed;
      if (line.starts_with("- **m")) ++used;
      if (line.starts_with("- and ")) more = line;
    }
    EXPECT_EQ(listed, c.shown) << c.what;
    EXPECT_EQ(used, std::min<size_t>(c.may_use, 6)) << c.what;
    if (c.more) {
      // An empty optional is unequal to any string, so a missing more line fails here just as a
      // wrong number does.
      EXPECT_EQ(more, "- and " + std::to_string(*c.more) + " more — `gantrywell context` shows them all") << c.what;
    } else {
      EXPECT_FALSE(more) << c.what;
    }
    // The last line shows whether the cut took the end of the before section: uncut, the file
    // closes with the line that begins "- It tells you".
    EXPECT_EQ(lines.back().starts_with("- It tells you"), c.before_whole) << c.what << ": " << lines.back();
    if (c.shown > 0) {
      // When not all decisions fit, the low ids must be the ones that go: of 40 decisions, w40 has
      // to be among the lines shown.
      const std::string highest = "- w" + std::to_string(c.decided) + " — y" + std::to_string(c.decided);
      EXPECT_NE(std::find(lines.begin(), lines.end(), highest), lines.end()) << "highest id first: " << c.what;
    }
  }
}

TEST(AgentsFiles, WhichFilesMayBeReplaced) {
  // The marker counts when the first line begins with the comment opener and also holds one of the
  // two names. A name on the second line, an opener further along the line, or a single blank
  // before it makes the file a person's. The empty text is replaceable since nothing is lost.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"<!-- gantrywell:generated — x -->\nrest", true},
      {"<!-- made by Gantrywell -->\r\n", true},
      {"<!-- someone else -->\nGantrywell", false},
      {"# Notes\n<!-- gantrywell:generated -->", false},
      {"see gantrywell:generated <!--", false},
      {" <!-- gantrywell:generated -->", false},
  };
  for (const auto& [text, replaceable] : cases) EXPECT_EQ(agents_file_replaceable(text), replaceable) << text;
}

// The rule makes each folder below src/features a region of its own. The module lists a path that
// climbs out of the root first and one inside it second, so a fallback to the second prefix would
// show up as lib/AGENTS.md.
constexpr std::string_view kSpec = R"([project]
name = "shop"

[[rule]]
kind = "slice-isolation"
scope = "src/features/**"

[[module]]
name = "outside"
paths = ["../out/**", "lib/**"]
)";

class Emit : public TestProject {
 protected:
  // Gives both feature regions and lib a source file but no AGENTS.md, so each test lays out the
  // file or link it is about.
  void SetUp() override {
    put(".gantrywell/spec.toml", std::string(kSpec));
    put("src/features/auth/login.ts", "export const a = 1;\n");
    put("src/features/billing/pay.ts", "export const b = 2;\n");
    put("lib/util.ts", "export const u = 3;\n");
  }
  // Analyses the tree and loads the spec anew on each call, so files and decisions added between
  // two calls count in the next one.
  EmitResult emit(bool write) {
    look::RepoAnalysis analysis = look::analyze_with_store(root_);
    auto spec = load_spec(root_);
    EXPECT_TRUE(spec && *spec);
    auto result = emit_agents_files(root_, analysis, **spec, write);
    // The streamed text is built only when the expectation fails, so error() is not asked of a
    // result that holds a value.
    EXPECT_TRUE(result.has_value()) << i18n::describe_core_error(result.error());
    return result.value_or(EmitResult{});
  }
  // Keeps the order given, because the lists are compared as vectors and must come in plan order:
  // auth before billing.
  std::vector<fs::path> files(std::initializer_list<std::string> rels) {
    std::vector<fs::path> out;
    for (const std::string& rel : rels) out.push_back(root_ / rel);
    return out;
  }
};

TEST_F(Emit, WritesOnceKeepsAPersonsFileAndChecksWithoutWriting) {
  const std::string auth = "src/features/auth/AGENTS.md", billing = "src/features/billing/AGENTS.md";
  // The first line carries no marker, so this stands for a file written by a person.
  put(billing, "# Our own notes\n");

  // Check mode runs while auth has no file yet: it must report the file as stale and still not
  // create it.
  EmitResult check = emit(false);
  EXPECT_EQ(check.stale, files({auth}));
  EXPECT_EQ(check.kept, files({billing}));
  EXPECT_TRUE(check.written.empty());
  EXPECT_FALSE(has(auth));

  EmitResult first = emit(true);
  // The module whose first prefix leads out of the root gets no file.
  EXPECT_EQ(first.written, files({auth}));
  EXPECT_EQ(first.kept, files({billing}));
  EXPECT_TRUE(first.stale.empty());
  EXPECT_TRUE(get(auth).starts_with("<!-- gantrywell:generated — "));
  EXPECT_NE(get(auth).find("# To whoever works on auth\n"), std::string::npos);
  EXPECT_EQ(get(billing), "# Our own notes\n");
  EXPECT_FALSE(fs::exists(root_.parent_path() / "out/AGENTS.md"));
  EXPECT_FALSE(has("lib/AGENTS.md"));

  // auth now holds exactly the generated text and drops out of the lists, whereas the person's
  // file is reported as kept on each run.
  EmitResult second = emit(true);
  EXPECT_TRUE(second.written.empty());
  EXPECT_TRUE(second.stale.empty());
  EXPECT_EQ(second.kept, files({billing}));

  // A decision changes the text: the file is stale again, then rewritten.
  ASSERT_TRUE(record_decision(root_, "src/features/auth", "Cookies", "XSS", {}, {}, std::nullopt, ""));
  // The check has to come before the write; once rewritten, the file matches again and would not
  // be stale.
  EXPECT_EQ(emit(false).stale, files({auth}));
  EXPECT_EQ(emit(true).written, files({auth}));
  EXPECT_NE(get(auth).find("- Cookies — XSS\n"), std::string::npos);
}

TEST_F(Emit, NeverWritesThroughALink) {
  const std::string auth = "src/features/auth/AGENTS.md", billing = "src/features/billing/AGENTS.md";
  extract::testing::TestTree outside;
  // The target bears the marker, so its text alone would allow replacing it. Only the link can be
  // the reason it is kept.
  outside.write("theirs.md", "<!-- gantrywell:generated -->\nnot yours\n");
  fs::create_symlink(outside.root() / "theirs.md", root_ / auth);
  // A dangling link looks like a missing file to a test that follows links, and a plain write
  // through it would create the target outside.
  fs::create_symlink(outside.root() / "missing.md", root_ / billing);  // dangling
  // Both modes must give the same answer; a check that called a linked file stale would announce a
  // write that does not happen.
  for (bool write : {false, true}) {
    EmitResult r = emit(write);
    EXPECT_EQ(r.kept, files({auth, billing})) << write;
    EXPECT_TRUE(r.written.empty());
    EXPECT_TRUE(r.stale.empty());
  }
  EXPECT_EQ(core::read_regular_file(outside.root() / "theirs.md").value(),
            "<!-- gantrywell:generated -->\nnot yours\n");
  EXPECT_FALSE(fs::exists(outside.root() / "missing.md"));
  // The link itself has to survive too: a write that renames a new file into place would leave the
  // target alone and yet replace the link.
  EXPECT_TRUE(fs::is_symlink(root_ / auth));
}

TEST_F(Emit, ALinkedFolderOnTheWayIsKept) {
  extract::testing::TestTree outside;
  outside.write("auth/login.ts", "export const a = 1;\n");
  // The folder from SetUp has to go first, since the link takes its name.
  fs::remove_all(root_ / "src/features/auth");
  fs::create_directory_symlink(outside.root() / "auth", root_ / "src/features/auth");
  EmitResult r = emit(true);
  // Only the path behind the link is ruled out. billing is still an ordinary folder, and its file
  // may well be in the list.
  for (const fs::path& p : r.written) EXPECT_NE(p, root_ / "src/features/auth/AGENTS.md");
  EXPECT_FALSE(fs::exists(outside.root() / "auth/AGENTS.md"));
}

}  // namespace
}  // namespace gw::engine
