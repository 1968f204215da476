#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/core/text_file.h"
#include "gw/engine/spec_chain.h"
#include "gw/engine/spec_lock.h"
#include "gw/engine/test_project.h"
#include "gw/engine/test_chain.h"
#include "gw/engine/text_digest.h"
#include "gw/i18n/error_text.h"
#include "gw/spec/write.h"

namespace gw::cli {
namespace {

namespace fs = std::filesystem;

class Approve : public engine::TestProject {
 protected:
  void put_spec(const std::string& text) { put(".gantrywell/spec.toml", text); }
};

TEST_F(Approve, WritesTheLockAndTheOriginAndSaysSo) {
  const std::string spec = "[project]\r\nname = \"shop\"\r\n\r\n[[layer]]\r\nname = \"ui\"\r\npaths = [\"src/ui/**\"]\r\n";
  put_spec(spec);
  fs::path lock = root_ / ".gantrywell/spec.lock";
  // --json changes nothing: approve has no JSON form.
  for (bool json : {false, true}) {
    std::vector<std::string> argv{"approve", root_.string()};
    if (json) argv.insert(argv.begin(), "--json");
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The current design is approved: " + lock.string() +
                         "\nFrom here on, a rewrite of the design will be detected.\n");
    EXPECT_EQ(r.err, "");
  }
  auto parsed = engine::parse_spec_lock(get(".gantrywell/spec.lock"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->spec_digest, engine::text_digest(spec));

  auto chain = engine::list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  ASSERT_EQ(chain->size(), 1u);
  EXPECT_EQ(chain->front().path, root_ / ".gantrywell/spec/0000-origin.toml");
  EXPECT_EQ(chain->front().spec.layers.size(), 1u);

  // Saved again with LF line ends by an editor: still as approved. An edit is not.
  put_spec("[project]\nname = \"shop\"\n\n[[layer]]\nname = \"ui\"\npaths = [\"src/ui/**\"]\n");
  auto drift = engine::spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  EXPECT_EQ(*drift, std::nullopt);
  put_spec("[project]\nname = \"shop\"\n");
  drift = engine::spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  EXPECT_EQ(*drift, parsed->approved_at);
}

TEST_F(Approve, SpeaksTheChosenLanguage) {
  put_spec("[project]\nname = \"shop\"\n");
  RunResult r = run({"--lang", "ja", "approve", root_.string()});
  EXPECT_EQ(r.status, 0);
  i18n::ScopedThreadLanguage ja(i18n::Language::Ja);
  EXPECT_EQ(r.out, i18n::message("cli.approve.done", {{"path", (root_ / ".gantrywell/spec.lock").string()}}) + "\n" +
                       std::string(i18n::lookup_message("cli.approve.note")) + "\n");
}

TEST_F(Approve, FailuresAreErrorsWithStatusTwo) {
  RunResult r = run({"approve", root_.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: " +
                       i18n::describe_core_error(core::CoreError::io(ENOENT).at_file(root_ / ".gantrywell/spec.toml")) +
                       "\n");
  EXPECT_FALSE(fs::exists(root_ / ".gantrywell"));

  // A spec edited after its approval, before any origin was kept, is approved
  // afresh: the new text becomes the origin.
  put_spec("[project]\nname = \"now\"\n");
  std::ofstream(root_ / ".gantrywell/spec.lock")
      << engine::write_spec_lock({engine::text_digest("[project]\nname = \"then\"\n"), "2026-01-01T00:00:00Z"});
  r = run({"approve", root_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(root_ / ".gantrywell/spec/0000-origin.toml"));

  // A spec that does not parse is not approved: the lock stays as it was.
  fs::remove_all(root_ / ".gantrywell/spec");
  std::string lock = core::read_utf8_file(root_ / ".gantrywell/spec.lock").value_or("");
  put_spec("[project\n");
  r = run({"approve", root_.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_NE(r.err.find("spec.toml: TOML parse error at line 1"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(root_ / ".gantrywell/spec"));
  EXPECT_EQ(core::read_utf8_file(root_ / ".gantrywell/spec.lock").value_or(""), lock);
}


class SpecFamily : public engine::TestProject {
 protected:
  void put_revision(const std::string& name, spec::Revision header, const spec::Spec& s) {
    put(".gantrywell/spec/" + name, spec::write_spec(spec::Versioned{std::move(header), s}));
  }
};

TEST_F(SpecFamily, WhySaysWhyEvenWhenNoneWasGivenAndMatchesIdsToo) {
  spec::Spec origin;
  origin.layers = {{"app", {"src/app/**"}, ""}};
  spec::Spec next = origin;
  next.rules = {spec::Require{"README.md", ""}};
  put_revision("0000-origin.toml", {}, origin);
  put_revision("0001-x.toml", {1, "Readme", "", spec::Origin::Human, engine::canonical_digest(origin), {}, {}, "", {}},
               next);
  // "rule:require" is only in the id; the clause's text is printed. The
  // revision has no time: its heading shows only who.
  for (bool json : {false, true}) {
    std::vector<std::string> argv{"spec", "why", "rule:require", root_.string()};
    if (json) argv.insert(argv.begin(), "--json");
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nREADME.md must exist\n  added in revision 1 (your decision)\n  why: \n\n");
  }
  RunResult log = run({"spec", "log", root_.string()});
  EXPECT_EQ(log.status, 0) << log.err;
  EXPECT_EQ(log.out,
            "\nrevision 0  Original  (you)\n  why: What was decided at the start\n  ＋ Layer \"app\" = src/app/**\n"
            "\nrevision 1  Readme  (you)\n  ＋ README.md must exist\n\n");
}

TEST_F(SpecFamily, ShowPrintsTheHeadsTablesUnderItsDigest) {
  ASSERT_TRUE(engine::testing::write_fixture_chain(root_).has_value());
  spec::Spec head = engine::testing::fixture_chain_specs().back();
  RunResult r = run({"spec", "show", root_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "# revision 3   digest " + engine::canonical_digest(head) +
                       "\n# Everything below is the effective spec. Pass the digest above to --based-on when you "
                       "stack a revision.\n\n" +
                       spec::write_spec_tables(head) + "\n");
}

TEST_F(SpecFamily, StackingIsNotInThisBuildAndWritesNothing) {
  put(".gantrywell/spec.toml", "[project]\nname = \"shop\"\n");
  for (std::vector<std::string> argv : {std::vector<std::string>{"spec", "accept", "--why", "x"},
                                        std::vector<std::string>{"spec", "revert", "1", "--why", "x"},
                                        std::vector<std::string>{"spec", "propose", "--title", "t", "--why", "w",
                                                                 "--based-on", "d"}}) {
    argv.push_back(root_.string());
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not available in this build"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(has(".gantrywell/spec"));
}

}  // namespace
}  // namespace gw::cli
