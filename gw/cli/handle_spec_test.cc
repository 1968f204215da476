#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "gw/cli/run_for_test.h"
#include "gw/core/text_file.h"
#include "gw/engine/spec_chain.h"
#include "gw/engine/spec_lock.h"
#include "gw/engine/test_project.h"
#include "gw/engine/text_digest.h"
#include "gw/i18n/error_text.h"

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

}  // namespace
}  // namespace gw::cli
