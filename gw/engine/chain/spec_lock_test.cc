// Tests of the approval lock: its text read back, approving, and drift of the live spec.
#include "gw/engine/chain/spec_lock.h"

#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/files/text_digest.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/testing/test_project.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

const std::string kSpec = "[project]\nname = \"shop\"\n\n[[layer]]\nname = \"app\"\npaths = [\"src/app/**\"]\n";

const std::string kLockHeader =
    "# ─────────────────────────────────────────────────────────────\n"
    "# 設計書の承認記録\n"
    "#\n"
    "# あなたが承認した時点の設計書の指紋です。\n"
    "# 設計書が変わるとここと食い違い、Gantrywell が確認を求めます。\n"
    "# `gantrywell approve` で、いまの設計書を承認し直せます。\n"
    "# ─────────────────────────────────────────────────────────────\n"
    "\n";

const std::regex kTimeText(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");

TEST(SpecLockText, LayoutAndReadBack) {
  SpecLock lock{"0123456789abcdef0123456789abcdef", "2026-03-04T05:06:07Z"};
  std::string text = write_spec_lock(lock);
  EXPECT_EQ(text, kLockHeader +
                      "spec_digest = \"0123456789abcdef0123456789abcdef\"\n"
                      "approved_at = \"2026-03-04T05:06:07Z\"\n");
  auto back = parse_spec_lock(text);
  ASSERT_TRUE(back.has_value()) << back.error().detail;
  EXPECT_EQ(*back, lock);
}

TEST(SpecLockText, RefusalsAreSpecErrorsNamingTheProblem) {
  struct Case {
    std::string text;
    std::string detail_part;  // empty: read normally
  };
  const Case cases[] = {
      {"spec_digest = \"d\"\n", "missing field `approved_at`"},
      {"approved_at = \"t\"\n", "missing field `spec_digest`"},
      {"spec_digest = 12\napproved_at = \"t\"\n", "invalid type: integer `12`, expected a string"},
      {"spec_digest = \"d\"\napproved_at = 2026-03-04T05:06:07Z\n", "expected a string"},
      {"spec_digest = \"d\n", "TOML parse error at line 1"},
      {"spec_digest = \"d\"\r\napproved_at = \"t\"\r\nwho = \"someone\"\r\n", ""},
  };
  for (const Case& c : cases) {
    auto lock = parse_spec_lock(c.text);
    if (c.detail_part.empty()) {
      ASSERT_TRUE(lock.has_value()) << lock.error().detail;
      EXPECT_EQ(*lock, (SpecLock{"d", "t"}));
      continue;
    }
    ASSERT_FALSE(lock.has_value()) << c.text;
    EXPECT_EQ(lock.error().kind, core::ErrorKind::Spec);
    EXPECT_NE(lock.error().detail.find(c.detail_part), std::string::npos) << lock.error().detail;
  }
}

using Approval = TestProject;

TEST_F(Approval, WritesTheLockAndKeepsTheOrigin) {
  put(".gantrywell/spec.toml", kSpec);
  auto lock_path = approve_spec(root_);
  ASSERT_TRUE(lock_path.has_value()) << lock_path.error().detail;
  EXPECT_EQ(*lock_path, root_ / ".gantrywell/spec.lock");

  std::string lock = get(".gantrywell/spec.lock");
  ASSERT_TRUE(lock.starts_with(kLockHeader)) << lock;
  auto parsed = parse_spec_lock(lock);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->spec_digest, text_digest(kSpec));
  EXPECT_TRUE(std::regex_match(parsed->approved_at, kTimeText)) << parsed->approved_at;
  EXPECT_EQ(get(".gantrywell/spec.toml"), kSpec);
  EXPECT_TRUE(has(".gantrywell/spec/0000-origin.toml"));

  // Approving again rewrites the lock for the same text; the origin stays as it was.
  std::string origin = get(".gantrywell/spec/0000-origin.toml");
  put(".gantrywell/spec.lock", "spec_digest = \"old\"\napproved_at = \"2000-01-01T00:00:00Z\"\n");
  ASSERT_TRUE(approve_spec(root_).has_value());
  auto again = parse_spec_lock(get(".gantrywell/spec.lock"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->spec_digest, text_digest(kSpec));
  EXPECT_NE(again->approved_at, "2000-01-01T00:00:00Z");
  EXPECT_EQ(get(".gantrywell/spec/0000-origin.toml"), origin);
}

TEST_F(Approval, Failures) {
  // A spec that cannot be read, or reads but does not parse, leaves nothing
  // behind; the error names the spec file.
  struct Case {
    std::optional<std::string> spec;
    core::ErrorKind kind;
  };
  const Case cases[] = {
      {std::nullopt, core::ErrorKind::Io},
      {"name = \"caf\xe9\"\n", core::ErrorKind::Io},
      {"[project\n", core::ErrorKind::Spec},
      {"[[layer]]\nname = 3\n", core::ErrorKind::Spec},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root_ / ".gantrywell");
    if (c.spec) put(".gantrywell/spec.toml", *c.spec);
    auto result = approve_spec(root_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().place, (root_ / ".gantrywell/spec.toml").string());
    EXPECT_FALSE(has(".gantrywell/spec.lock"));
    EXPECT_FALSE(has(".gantrywell/spec"));
    if (!c.spec) {
      EXPECT_FALSE(has(".gantrywell"));
    }
  }
}

TEST_F(Approval, ReapprovingAfterAnEditBeforeTheOriginKeepsTheNewText) {
  put(".gantrywell/spec.toml", kSpec);
  put(".gantrywell/spec.lock", write_spec_lock({text_digest("[project]\nname = \"old\"\n"), "2026-01-01T00:00:00Z"}));
  ASSERT_TRUE(approve_spec(root_).has_value());
  auto chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  ASSERT_EQ(chain->size(), 1u);
  EXPECT_EQ(chain->front().spec.project.name, "shop");
}

using Drift = TestProject;

TEST_F(Drift, LineEndsAndTrailingBlanksAreNoEditARealEditIs) {
  auto drift = [&] {
    auto d = spec_lock_drift(root_);
    EXPECT_TRUE(d.has_value()) << d.error().detail;
    return d.value_or(std::nullopt);
  };
  EXPECT_EQ(drift(), std::nullopt);  // nothing at all

  std::string crlf = "[project]\r\nname = \"shop\"\r\n";
  put(".gantrywell/spec.toml", crlf);
  EXPECT_EQ(drift(), std::nullopt);  // a spec without a lock or chain is unguarded
  ASSERT_TRUE(approve_spec(root_).has_value());
  std::string approved_at = parse_spec_lock(get(".gantrywell/spec.lock"))->approved_at;

  const std::pair<std::string, bool> edits[] = {
      {crlf, false},
      {"[project]\nname = \"shop\"\n", false},
      {"[project]   \nname = \"shop\"\t\n", false},
      {"[project]\nname = \"shop\"", false},
      {"[project]\nname = \"shop\"\n\n", true},
      {"[project]\nname = \"shops\"\n", true},
      {"[project]\n  name = \"shop\"\n", true},
  };
  for (const auto& [text, changed] : edits) {
    put(".gantrywell/spec.toml", text);
    EXPECT_EQ(drift(), changed ? std::optional(approved_at) : std::nullopt) << testing::PrintToString(text);
  }
}

TEST_F(Drift, AnApprovedSpecThatIsGoneHasChanged) {
  std::string gone = " (and the file .gantrywell/spec.toml is gone now: deleted, or a link that points nowhere)";
  auto drift = [&] {
    auto d = spec_lock_drift(root_);
    EXPECT_TRUE(d.has_value()) << d.error().detail_text();
    return d.value_or(std::nullopt);
  };
  // The lock's time, with the word that the file is missing.
  put(".gantrywell/spec.lock", write_spec_lock({"x", "2026-01-01T00:00:00Z"}));
  EXPECT_EQ(drift(), "2026-01-01T00:00:00Z" + gone);
  // A link that points nowhere is as gone as a deleted file.
  std::filesystem::create_symlink("nowhere.toml", root_ / ".gantrywell/spec.toml");
  EXPECT_EQ(drift(), "2026-01-01T00:00:00Z" + gone);

  // With the lock gone too, the chain's last approval stands in.
  std::filesystem::remove_all(root_ / ".gantrywell");
  put(".gantrywell/spec.toml", kSpec);
  ASSERT_TRUE(approve_spec(root_).has_value());
  std::filesystem::remove(root_ / ".gantrywell/spec.toml");
  std::filesystem::remove(root_ / ".gantrywell/spec.lock");
  auto at = drift();
  ASSERT_TRUE(at.has_value());
  EXPECT_TRUE(at->ends_with(gone)) << *at;
  EXPECT_EQ(at->size(), std::string("2026-01-01T00:00:00Z").size() + gone.size()) << *at;

  // A revision folder without a revision file is no approval.
  std::filesystem::remove(root_ / ".gantrywell/spec/0000-origin.toml");
  EXPECT_EQ(drift(), std::nullopt);
}

TEST_F(Drift, UnreadableOrMalformedFilesAreErrors) {
  put(".gantrywell/spec.toml", kSpec);
  put(".gantrywell/spec.lock", "spec_digest = \"x\"\n");
  auto malformed = spec_lock_drift(root_);
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().kind, core::ErrorKind::Spec);
  EXPECT_NE(malformed.error().detail.find("approved_at"), std::string::npos);

  put(".gantrywell/spec.lock", write_spec_lock({text_digest(kSpec), "2026-01-01T00:00:00Z"}));
  put(".gantrywell/spec.toml", "name = \"\xff\"\n");
  auto not_utf8 = spec_lock_drift(root_);
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().kind, core::ErrorKind::Io);

  // A lock whose digest is no digest at all simply never matches.
  put(".gantrywell/spec.toml", kSpec);
  put(".gantrywell/spec.lock", write_spec_lock({"not a digest", "2026-01-01T00:00:00Z"}));
  auto odd = spec_lock_drift(root_);
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(*odd, "2026-01-01T00:00:00Z");
}

TEST_F(Drift, WithoutALockOnlyAMissingSpecIsAChange) {
  // A chain kept without any approval, as reading the history of a spec that
  // was written but never approved leaves it: nothing to compare with.
  put(".gantrywell/spec.toml", kSpec);
  ASSERT_TRUE(ensure_spec_origin(root_).has_value());
  ASSERT_FALSE(std::filesystem::exists(root_ / ".gantrywell/spec.lock"));
  auto drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value()) << drift.error().detail;
  EXPECT_EQ(*drift, std::nullopt);
  // Edited since, it is still unguarded.
  put(".gantrywell/spec.toml", kSpec + "\n[[layer]]\nname = \"more\"\npaths = [\"src/more/**\"]\n");
  drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value()) << drift.error().detail;
  EXPECT_EQ(*drift, std::nullopt);

  // The spec file gone beside the chain is a change; the origin carries no
  // time, so the approval that wrote it is told by its file.
  std::string gone = " (and the file .gantrywell/spec.toml is gone now: deleted, or a link that points nowhere)";
  std::filesystem::remove(root_ / ".gantrywell/spec.toml");
  struct stat st{};
  ASSERT_EQ(::stat((root_ / ".gantrywell/spec/0000-origin.toml").c_str(), &st), 0);
  drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value()) << drift.error().detail;
  EXPECT_EQ(*drift, utc_time_text(st.st_mtim.tv_sec) + gone);

  // A stacked revision names its own time.
  put(".gantrywell/spec/0001-more.toml",
      "[revision]\nversion = 1\nat = \"2026-05-06T07:08:09Z\"\nbased_on = \"" + text_digest("x") + "\"\n");
  drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value()) << drift.error().detail;
  EXPECT_EQ(*drift, "2026-05-06T07:08:09Z" + gone);

  // Put back and approved, the guard is in place again.
  put(".gantrywell/spec.toml", kSpec);
  std::filesystem::remove(root_ / ".gantrywell/spec/0001-more.toml");
  ASSERT_TRUE(approve_spec(root_).has_value());
  drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  EXPECT_EQ(*drift, std::nullopt);
  put(".gantrywell/spec.toml", kSpec + "# edited\n[[layer]]\nname = \"x\"\n");
  drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  EXPECT_NE(*drift, std::nullopt);
}

// A deleted lock whose approval is still on record: git tracks the lock, or
// the chain holds a stacked revision. The project lies in a folder of its
// repository.
TEST(DriftWithoutTheLock, AnApprovalOnRecordIsAChange) {
  history::testing::isolate_git_config();
  history::testing::TestRepo repo;
  const std::filesystem::path root = repo.dir() / "app";
  repo.write("README.md", "x\n");
  std::string before = repo.commit("before the design");
  repo.write("app/.gantrywell/spec.toml", kSpec);
  ASSERT_TRUE(approve_spec(root).has_value());
  repo.commit("approved");
  auto drift_at = [&](const std::string& revision) {
    auto drift = spec_lock_drift(root, revision);
    EXPECT_TRUE(drift.has_value()) << drift.error().detail;
    return drift.value_or(std::nullopt);
  };
  EXPECT_EQ(drift_at("HEAD"), std::nullopt);  // the lock is there and matches

  // Deleted from the working tree: git still has it at HEAD. The origin
  // carries no time; the approval that wrote its file tells it.
  std::filesystem::remove(root / ".gantrywell/spec.lock");
  struct stat st{};
  ASSERT_EQ(::stat((root / ".gantrywell/spec/0000-origin.toml").c_str(), &st), 0);
  EXPECT_EQ(drift_at("HEAD"), utc_time_text(st.st_mtim.tv_sec));
  EXPECT_EQ(approval_on_record(root), true);
  // At a revision before the approval nothing was on record.
  EXPECT_EQ(drift_at(before), std::nullopt);
  EXPECT_EQ(approval_on_record(root, before), false);

  // The deletion committed: HEAD no longer has it, the revision before does.
  repo.commit("lock gone");
  EXPECT_EQ(drift_at("HEAD"), std::nullopt);
  EXPECT_EQ(drift_at("HEAD~1"), utc_time_text(st.st_mtim.tv_sec));

  // A stacked revision keeps the approval on record without git, and names its time.
  repo.write("app/.gantrywell/spec/0001-more.toml",
             "[revision]\nversion = 1\nat = \"2026-05-06T07:08:09Z\"\nbased_on = \"" + text_digest("x") + "\"\n");
  EXPECT_EQ(drift_at("HEAD"), "2026-05-06T07:08:09Z");
  EXPECT_EQ(approval_on_record(root, before), true);
}

}  // namespace
}  // namespace gw::engine
