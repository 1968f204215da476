/*
 * Compares the two framed notices character for character with their English text, using small
 * projects written into a temporary tree. Each call prints into a fresh pair of string streams, so
 * an expected string covers exactly one call. The silent cases matter as much as the printed ones:
 * a project with tests, a complete spec, a broken spec and no spec must all leave standard output
 * empty.
 */
#include "gw/cli/notices.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {
namespace {

// Must stay as long as the frame line drawn in notices.cc, 46 characters, plus the line end that
// Output::line adds.
const std::string kRule =
    "──────────────────────────────────────────────\n";

// The streams are declared before the Output because members are initialized in that order and the
// Output keeps references to them.
struct Printed {
  std::ostringstream out, err;
  Output o{out, err, false};
};

class Notices : public ::testing::Test {
 protected:
  // The expected texts are English, so the thread's language is pinned for as long as the fixture
  // lives.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  core::testing::TestTree tree_;
};

TEST_F(Notices, NoTestsNoticeOnlyWithoutTests) {
  tree_.write("src/lib.rs", "pub fn f() {}\n");
  Printed none;
  no_tests_banner(none.o, tree_.root());
  EXPECT_EQ(none.out.str(),
            "\n" + kRule +
                "  This project has no tests at all.\n\n"
                "  Gantrywell can stop what leaves the design.\n"
                "  It cannot confirm that a changed behaviour is right.\n"
                "  With even one test, it can name the places that changed with nobody watching.\n\n"
                "  If you are asking an AI, this one line is enough:\n"
                "    Write one test for the most important piece of logic.\n\n"
                "  Until then, `gantrywell behavior` tells you only the names of what changed.\n" +
                kRule);
  // Rust test modules inside the sources count as tests.
  tree_.write("src/lib.rs", "pub fn f() {}\n#[cfg(test)]\nmod tests {}\n");
  // A second capture is needed because the first still holds the printed notice.
  Printed tested;
  no_tests_banner(tested.o, tree_.root());
  EXPECT_EQ(tested.out.str(), "");
}

TEST_F(Notices, BlankDutyNotice) {
  // Three modules cover the three states: core has a text, web leaves the key out, and cli has two
  // spaces. The last two count as blank, which gives the 2 and the "web / cli" expected below,
  // with web as the example name since it comes first.
  tree_.write(".gantrywell/spec.toml",
              "[project]\nname = \"p\"\n\n[[module]]\nname = \"core\"\npaths = [\"core/**\"]\n"
              "responsibility = \"The heart\"\n\n[[module]]\nname = \"web\"\npaths = [\"web/**\"]\n\n"
              "[[module]]\nname = \"cli\"\npaths = [\"cli/**\"]\nresponsibility = \"  \"\n");
  Printed p;
  blank_duty_banner(p.o, tree_.root());
  EXPECT_EQ(p.out.str(),
            "\n" + kRule +
                "  **2 module responsibilities are still blank (web / cli).**\n\n"
                "  The responsibility is the one thing this tool cannot write for you.\n"
                "  Code says what exists. **It never says what it is for.**\n\n"
                "  Open .gantrywell/spec.toml and write one line each.\n"
                "  e.g.  responsibility = \"web owns X. It never touches Y\"\n\n"
                "  While these are blank, the contract handed to the AI is blank too. **The first session is the "
                "least effective one.**\n" +
                kRule);

  // Nothing blank, no spec, or a spec that does not parse: nothing, and no error.
  for (std::string text : {std::string("[[module]]\nname = \"a\"\npaths = [\"a/**\"]\nresponsibility = \"A\"\n"),
                           std::string("[[module]\nbroken")}) {
    // Each round overwrites the same spec file; the second text lacks a closing bracket, so it
    // cannot be parsed.
    tree_.write(".gantrywell/spec.toml", text);
    Printed quiet;
    blank_duty_banner(quiet.o, tree_.root());
    EXPECT_EQ(quiet.out.str(), "") << text;
    EXPECT_EQ(quiet.err.str(), "");
  }
  // A new tree is needed for the case without a spec, since the fixture's tree still contains the
  // broken one.
  core::testing::TestTree empty;
  Printed quiet;
  blank_duty_banner(quiet.o, empty.root());
  EXPECT_EQ(quiet.out.str(), "");
}

}  // namespace
}  // namespace gw::cli
