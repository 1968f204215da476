/*
 * Runs the command line in-process against a temporary project and compares exit status, standard
 * output and error text, mostly word for word, for approve and the spec subcommands. The tests
 * prepare spec.toml, the lock or the revision files first, either by hand or from a ready fixture
 * chain, then read the data folder back to see what a command wrote. Two patterns recur: a refused
 * command must leave the files as they were, and --json must not change the output of commands
 * that have no JSON form. Refusals of a revision go to standard output with status 1, while errors
 * go to standard error with status 2.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/core/text_file.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/chain/test_chain.h"
#include "gw/engine/files/text_digest.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/error_text.h"
#include "gw/spec/write.h"

namespace gw::cli {
namespace {

namespace fs = std::filesystem;

class Approve : public engine::TestProject {
 protected:
  void put_spec(const std::string& text) { put(".gantrywell/spec.toml", text); }
};

// The first approval, in a project that has neither a lock nor a chain, has to create both. The
// spec is written with CRLF line ends so that the later LF copy can show that line ends do not
// count as an edit.
TEST_F(Approve, WritesTheLockAndTheOriginAndSaysSo) {
  const std::string spec = "[project]\r\nname = \"shop\"\r\n\r\n[[layer]]\r\nname = \"ui\"\r\npaths = [\"src/ui/**\"]\r\n";
  put_spec(spec);
  fs::path lock = root_ / ".gantrywell/spec.lock";
  // --json changes nothing: approve has no JSON form.
  for (bool json : {false, true}) {
    std::vector<std::string> argv{"approve", root_.string()};
    // The flag goes in front of the command here, as a global option.
    if (json) argv.insert(argv.begin(), "--json");
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The current design is approved: " + lock.string() +
                         "\nFrom here on, a rewrite of the design will be detected.\n");
    // The second round approves the same text again, so the loop also shows that a repeated
    // approval succeeds with the same output.
    EXPECT_EQ(r.err, "");
  }
  auto parsed = engine::parse_spec_lock(get(".gantrywell/spec.lock"));
  ASSERT_TRUE(parsed.has_value());
  // The lock keeps the digest of the spec's text as it was put on disk, not of the parsed spec.
  EXPECT_EQ(parsed->spec_digest, engine::text_digest(spec));

  auto chain = engine::list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  // Two approvals ran, yet the chain holds one revision: the second found the origin in place and
  // nothing new to stack.
  ASSERT_EQ(chain->size(), 1u);
  EXPECT_EQ(chain->front().path, root_ / ".gantrywell/spec/0000-origin.toml");
  EXPECT_EQ(chain->front().spec.layers.size(), 1u);

  // Saved again with LF line ends by an editor: still as approved. An edit is not.
  put_spec("[project]\nname = \"shop\"\n\n[[layer]]\nname = \"ui\"\npaths = [\"src/ui/**\"]\n");
  auto drift = engine::spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  // No value means no drift: the digest of the LF text equals the one locked from the CRLF text.
  EXPECT_EQ(*drift, std::nullopt);
  put_spec("[project]\nname = \"shop\"\n");
  drift = engine::spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  // When the text did change, the drift result carries the approval time from the lock, which
  // tells since when the spec has differed.
  EXPECT_EQ(*drift, parsed->approved_at);
}

TEST_F(Approve, SpeaksTheChosenLanguage) {
  put_spec("[project]\nname = \"shop\"\n");
  RunResult r = run({"--lang", "ja", "approve", root_.string()});
  EXPECT_EQ(r.status, 0);
  // Set only after the command has run, so it serves the expected text below and the command had
  // to take its language from --lang.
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
  // The missing spec is found before anything is written, so not even the data folder is created.
  EXPECT_FALSE(fs::exists(root_ / ".gantrywell"));

  // A spec edited after its approval, before any origin was kept, is approved
  // afresh: the new text becomes the origin.
  put_spec("[project]\nname = \"now\"\n");
  // The lock holds the digest of another text while no chain exists. A spec subcommand treats that
  // state as an error in its preamble, but approve accepts the current text.
  std::ofstream(root_ / ".gantrywell/spec.lock")
      << engine::write_spec_lock({engine::text_digest("[project]\nname = \"then\"\n"), "2026-01-01T00:00:00Z"});
  r = run({"approve", root_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(root_ / ".gantrywell/spec/0000-origin.toml"));

  // A spec that does not parse is not approved: the lock stays as it was.
  fs::remove_all(root_ / ".gantrywell/spec");
  // The chain was just removed, so if an origin is there after the failed approval, that run must
  // have written it. The lock's text is kept for the same comparison.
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
  // Writes a revision file directly, past the engine's checks, so a test can choose any header.
  // The caller must keep the chain whole itself: the header's base digest has to match the
  // revision before it, or the preamble stops the command.
  void put_revision(const std::string& name, spec::Revision header, const spec::Spec& s) {
    put(".gantrywell/spec/" + name, spec::write_spec(spec::Versioned{std::move(header), s}));
  }
};

TEST_F(SpecFamily, WhySaysWhyEvenWhenNoneWasGivenAndMatchesIdsToo) {
  spec::Spec origin;
  origin.layers = {{"app", {"src/app/**"}, ""}};
  spec::Spec next = origin;
  next.rules = {spec::Require{"README.md", ""}};
  // An empty header is enough for the origin; the log below shows it as "Original" with a standard
  // reason.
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
    // The reason line is printed with nothing after "why: ", since this search prints it without
    // testing for an empty reason.
    EXPECT_EQ(r.out, "\nREADME.md must exist\n  added in revision 1 (your decision)\n  why: \n\n");
  }
  RunResult log = run({"spec", "log", root_.string()});
  EXPECT_EQ(log.status, 0) << log.err;
  // In contrast, revision 1 has no why line here, because the log leaves out an empty reason. Its
  // heading also lacks the " · " part, which is added only when there is a time.
  EXPECT_EQ(log.out,
            "\nrevision 0  Original  (you)\n  why: What was decided at the start\n  ＋ Layer \"app\" = src/app/**\n"
            "\nrevision 1  Readme  (you)\n  ＋ README.md must exist\n\n");

  // The time comes from the revision file too: it reaches the terminal escaped.
  put_revision("0001-x.toml",
               {1, "Readme", "", spec::Origin::Human, engine::canonical_digest(origin), {}, {}, "\x1b]0;x\x07\x1b[31m", {}},
               next);
  log = run({"spec", "log", root_.string()});
  EXPECT_EQ(log.status, 0) << log.err;
  // The time is cut to ten characters before it is escaped. The planted text has eleven, counting
  // each control byte as one, so the closing "m" is dropped and the rest shows as
  // \x1b]0;x\x07\x1b[31.
  EXPECT_NE(log.out.find("\nrevision 1  Readme  (you · \\x1b]0;x\\x07\\x1b[31)\n"), std::string::npos) << log.out;
  EXPECT_EQ(log.out.find('\x1b'), std::string::npos) << log.out;
}

TEST_F(SpecFamily, ShowPrintsTheHeadsTablesUnderItsDigest) {
  ASSERT_TRUE(engine::testing::write_fixture_chain(root_).has_value());
  spec::Spec head = engine::testing::fixture_chain_specs().back();
  RunResult r = run({"spec", "show", root_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The tables are printed as they are, and the last line break comes from the blank line that
  // ends the report.
  EXPECT_EQ(r.out, "# revision 3   digest " + engine::canonical_digest(head) +
                       "\n# Everything below is the effective spec. Pass the digest above to --based-on when you "
                       "stack a revision.\n\n" +
                       spec::write_spec_tables(head) + "\n");
}

class Stacking : public engine::TestProject {
 protected:
  /// The fixture chain (revisions 0 to 3), approved, and its head's digest.
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works on a
    // half-written chain.
    ASSERT_TRUE(engine::testing::write_fixture_chain(root_).has_value());
    head_ = engine::canonical_digest(engine::testing::fixture_chain_specs().back());
  }
  // Puts "spec" in front and the project root at the end, so callers pass only the subcommand and
  // its options. A --json put at the front by a caller therefore lands between "spec" and the
  // subcommand.
  RunResult spec(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "spec");
    argv.push_back(root_.string());
    return run(argv);
  }
  /// Every file under the data folder with its bytes.
  std::map<std::string, std::string> files() {
    // Keyed by path, so comparing two of these maps notices a file that was added, removed or
    // changed, spec.toml and the lock included.
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root_ / ".gantrywell")) {
      if (e.is_regular_file()) all[e.path().string()] = get(fs::relative(e.path(), root_));
    }
    return all;
  }
  // The full output expected when a revision was stacked. The file name holds the next version and
  // a form of the title, as "No modules yet" becomes 0004-no-modules-yet.toml.
  std::string stacked(const std::string& name) {
    return "Revision stacked: " + (root_ / ".gantrywell/spec" / name).string() +
           "\n  The original is untouched. `gantrywell spec log` shows how it got here.\n";
  }
  std::string head_;
};

TEST_F(Stacking, ARefusalTellsEveryProblemAfterItsOwnEmptyLine) {
  // The head holds module payments; spec.toml drops it unnamed, and the
  // proposal gives no reason and no grounds.
  spec::Spec proposal = engine::testing::fixture_chain_specs().back();
  proposal.modules.clear();
  put(".gantrywell/spec.toml", spec::write_spec_tables(proposal));
  // Taken after spec.toml was written, so the comparison further down covers only what the
  // commands do.
  const auto before = files();
  for (bool json : {false, true}) {
    // The reason is a single space, which counts as no reason, and --evidence is left out. Only
    // the base digest is right, so that problem is missing from the output.
    std::vector<std::string> argv{"propose", "--title", "No modules", "--why", " ", "--based-on", head_};
    if (json) argv.insert(argv.begin(), "--json");
    RunResult r = spec(argv);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out,
              "This revision cannot be accepted.\n"
              "\n  You have not said why. Put one line in `why`.\n"
              "\n  A proposal from an AI needs grounds. Put the measurement or failure in `evidence`.\n"
              "\n  Promises disappeared silently. To drop them, name them in `removes`:\n"
              "    Module \"payments\" = src/payments/**\n"
              "\n");
    EXPECT_EQ(r.err, "");
  }
  // Now the reason and evidence are given and module:payments is named, so those three problems
  // vanish. Two others take their place: "feed" is not the head's digest, and layer:app is still
  // in the proposal.
  RunResult r = spec({"propose", "--title", "x", "--why", "w", "--evidence", "e", "--based-on", "feed",
                      "--remove", "layer:app", "--remove", "module:payments"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "This revision cannot be accepted.\n"
            "\n  You are trying to change a spec you have not read. Run `gantrywell spec show`, then rewrite "
            "`based_on`.\n"
            "\n  Listed as removed but still present: layer:app\n\n");
  // Covers the three refused runs so far, the two of the loop and this one.
  EXPECT_EQ(files(), before);

  // The same spec.toml is accepted once the options are right: the head's digest, a reason,
  // evidence, and the dropped module named.
  r = spec({"propose", "--title", "No modules yet", "--why", "w", "--evidence", "e", "--based-on", head_,
            "--remove", "module:payments"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, stacked("0004-no-modules-yet.toml"));
}

TEST_F(Stacking, AnAgentMayNotChangeTheIntentButAPersonMay) {
  spec::Spec next = engine::testing::fixture_chain_specs().back();
  next.project.intent = "Sell things";
  put(".gantrywell/spec.toml", spec::write_spec_tables(next));
  // The options are complete, so the changed intent is the only ground for refusal; propose marks
  // its revision as coming from an AI.
  RunResult r = spec({"propose", "--title", "t", "--why", "w", "--evidence", "e", "--based-on", head_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "This revision cannot be accepted.\n\n  What you want to build belongs to you, the human. An AI cannot "
            "rewrite it.\n    now: \n    attempted: Sell things\n    If it should change, change it yourself.\n\n");
  // Takes the very same spec.toml as a hand edit. It needs neither evidence nor a base digest, and
  // the title comes from the engine, as the file name shows.
  r = spec({"accept", "--why", "The owner says so"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, stacked("0004-edited-by-hand.toml"));
}

TEST_F(Stacking, WhatASpecSaysReachesTheTerminalEscaped) {
  // A layer with a planted sequence in its name joins the head.
  spec::Spec next = engine::testing::fixture_chain_specs().back();
  next.layers.push_back({"lib\x1b[1m", {"src/lib/**"}, ""});
  put(".gantrywell/spec.toml", spec::write_spec_tables(next));
  // The escape byte does not keep the spec from being stacked; it is stored, and only what is
  // printed gets escaped.
  ASSERT_EQ(spec({"accept", "--why", "w"}).status, 0);
  // Computed while the layer is still in the spec, because that is the head now. A digest taken
  // after the removal below would add the problem of an unread spec to the output.
  const std::string head = engine::canonical_digest(next);
  // Neither a planted sequence nor a line break of its own can pass for the
  // report's lines; the catalogue's own line breaks stay.
  next.layers.pop_back();
  // The line break and the text after it imitate the report's own "now:" line. Escaped, the break
  // shows as \x0a and the forgery stays on the "attempted" line.
  next.project.intent = "Sell\x1b[2J things\n    now: nothing";
  put(".gantrywell/spec.toml", spec::write_spec_tables(next));
  // One proposal raises the three problems that quote text: the changed intent, the layer dropped
  // without being named, and the id given to --remove, here with a bell byte in it.
  RunResult r = spec({"propose", "--title", "t", "--why", "w", "--evidence", "e", "--based-on", head, "--remove",
                      "module:\x07"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "This revision cannot be accepted.\n\n  What you want to build belongs to you, the human. An AI cannot "
            "rewrite it.\n    now: \n    attempted: Sell\\x1b[2J things\\x0a    now: nothing\n    If it should "
            "change, change it yourself.\n"
            "\n  Promises disappeared silently. To drop them, name them in `removes`:\n"
            "    Layer \"lib\\x1b[1m\" = src/lib/**\n"
            "\n  Listed as removed but still present: module:\\x07\n\n");
}

TEST_F(Stacking, RevertStacksAndItsRefusalsAreErrors) {
  RunResult r = spec({"revert", "2", "--why", "payments was wrong"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, stacked("0004-revert-revision-2.toml"));
  // Taken after the successful revert, so revision 4 belongs to the state that the refused reverts
  // must preserve.
  const auto before = files();
  for (auto [version, text] : {std::pair{"0", "The original cannot be reverted."},
                               std::pair{"99", "There is no revision 99."}}) {
    r = spec({"revert", version, "--why", "w"});
    // An impossible version is an error, not a refused revision: status 2, nothing on standard
    // output, and the text on standard error.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + i18n::describe_core_error(core::CoreError::spec(text)) + "\n");
  }
  EXPECT_EQ(files(), before);
}

TEST_F(Stacking, ARewrittenPastStopsEveryStackBeforeItWrites) {
  fs::path rev1;
  for (const auto& e : fs::directory_iterator(root_ / ".gantrywell/spec")) {
    // Found by its number, since the rest of the file name comes from the fixture's title.
    if (e.path().filename().native().starts_with("0001-")) rev1 = e.path();
  }
  spec::Spec rewritten = engine::testing::fixture_origin_spec();
  rewritten.project.name = "rewritten";
  // The forged revision 1 still names the true origin as its base, so its own link holds. The
  // break appears one step later: revision 2 names the digest of the former revision 1, which is
  // why the message speaks of both.
  put(fs::relative(rev1, root_), spec::write_spec({{1, "x", "", spec::Origin::Human, engine::canonical_digest(
                                                        engine::testing::fixture_origin_spec()), {}, {}, "", {}},
                                                    rewritten}));
  const auto before = files();
  // These three are the subcommands that would write. The preamble runs before the subcommand is
  // chosen, so they stop with the same two lines and status 2.
  for (std::vector<std::string> argv : {std::vector<std::string>{"accept", "--why", "w"},
                                        std::vector<std::string>{"revert", "1", "--why", "w"},
                                        std::vector<std::string>{"propose", "--title", "t", "--why", "w",
                                                                 "--evidence", "e", "--based-on", head_}}) {
    RunResult r = spec(argv);
    EXPECT_EQ(r.status, 2) << argv[0];
    EXPECT_EQ(r.out,
              "⚠ The spec that revision 2 was based on has changed. Revision 1 may have been rewritten.\n"
              "  Past revisions cannot be rewritten. To change something, stack a new revision.\n");
  }
  EXPECT_EQ(files(), before);
}

TEST_F(Stacking, ApproveStacksAHandEditFirstAndSaysSo) {
  spec::Spec edited = engine::testing::fixture_chain_specs().back();
  // Dropping the rules without naming them would get a proposal refused; a hand edit that is
  // approved may do it.
  edited.rules.clear();
  put(".gantrywell/spec.toml", "# edited by hand\n" + spec::write_spec_tables(edited));
  RunResult r = run({"approve", root_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The revision is told before the approval, and its file name differs from the one that accept
  // gives.
  EXPECT_EQ(r.out, "Revision stacked: " + (root_ / ".gantrywell/spec/0004-edited-by-hand-and-approved.toml").string() +
                       "\nThe current design is approved: " + (root_ / ".gantrywell/spec.lock").string() +
                       "\nFrom here on, a rewrite of the design will be detected.\n");
  // Approving again: the head already holds the edit, so only the lock is written.
  r = run({"approve", root_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Starting with the approval line proves that no second revision was reported.
  EXPECT_TRUE(r.out.starts_with("The current design is approved: ")) << r.out;

  // A spec that does not parse is refused before anything is written.
  put(".gantrywell/spec.toml", "[project\n");
  const auto before = files();
  r = run({"approve", root_.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("TOML parse error at line 1"), std::string::npos) << r.err;
  // The lock and chain from the earlier approvals and the unreadable spec.toml are all left as
  // they were.
  EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace gw::cli
