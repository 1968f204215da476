// Tests of telling a stack cut short before its approval from other drifts of the spec.
#include "gw/engine/chain/unapproved_head.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/files/text_digest.h"
#include "gw/engine/testing/test_project.h"
#include "gw/spec/read.h"
#include "gw/spec/write.h"

namespace gw::engine {
namespace {

const std::string kBefore = "[project]\nname = \"shop\"\n\n[[layer]]\nname = \"app\"\npaths = [\"src/app/**\"]\n";
// The proposal as an agent wrote it: the head's tables, with a comment and its own layout.
const std::string kProposed =
    "# the shop\n[project]\nname = \"shop\"\n\n[[layer]]\nname = \"app\"\npaths = [ \"src/app/**\" ]\n\n"
    "[[module]]\nname = \"core\"\npaths = [\"src/core/**\"]\n";
const std::string kEditedFurther = kProposed + "\n[[module]]\nname = \"edge\"\npaths = [\"src/edge/**\"]\n";

class UnapprovedHead : public TestProject {
 protected:
  // The approved origin of kBefore, approved at `approved_at`.
  void approved(const std::string& approved_at) {
    std::filesystem::remove_all(root_ / ".gantrywell");
    put(".gantrywell/spec.toml", kBefore);
    ASSERT_TRUE(ensure_spec_origin(root_).has_value());
    lock(kBefore, approved_at);
  }
  void lock(const std::string& text, const std::string& approved_at) {
    put(".gantrywell/spec.lock", write_spec_lock({text_digest(text), approved_at}));
  }
  // Revision 1 holding kProposed's tables, stamped `at`, built on the origin.
  std::filesystem::path stacked(const std::string& at) {
    auto before = spec::parse_spec_text(kBefore);
    auto proposed = spec::parse_spec_text(kProposed);
    EXPECT_TRUE(before && proposed);
    spec::Versioned next{{1, "Core", "w", spec::Origin::Ai, canonical_digest(*before), {"e"}, {}, at, {}}, *proposed};
    auto created = create_revision_file(root_, next, revision_file_name(1, "Core"));
    EXPECT_TRUE(created && *created);
    return root_ / ".gantrywell/spec" / revision_file_name(1, "Core");
  }
  // unapproved_head over the chain as it lies; none when it cannot be listed.
  std::optional<uint32_t> awaiting() {
    auto chain = list_revisions(root_);
    if (!chain) return std::nullopt;
    return unapproved_head(root_, *chain);
  }
  // Sets when a file was last written, in nanoseconds past a fixed second.
  void written_at(const std::filesystem::path& path, long nanoseconds) {
    timespec times[2] = {{1767225600, nanoseconds}, {1767225600, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

TEST_F(UnapprovedHead, HeadHoldingTheLiveSpecAfterAnOlderApproval) {
  struct Case {
    const char* name;
    std::string approved_at;
    std::string stacked_at;  // empty: no revision stacked
    std::string live;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {"cut short", "2026-01-01T00:00:00Z", "2026-01-01T00:00:01Z", kProposed, 1},
      {"head written as canonical tables", "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z", "", 1},
      {"edited past the head", "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z", kEditedFurther, std::nullopt},
      {"approved after the head", "2026-01-03T00:00:00Z", "2026-01-02T00:00:00Z", kProposed, std::nullopt},
      {"nothing stacked", "2026-01-01T00:00:00Z", "", kProposed, std::nullopt},
      {"approval time unreadable", "yesterday", "2026-01-02T00:00:00Z", kProposed, std::nullopt},
      {"head time unreadable", "2026-01-01T00:00:00Z", "2026-02-30T00:00:00Z", kProposed, std::nullopt},
      {"head without a time", "2026-01-01T00:00:00Z", " ", kProposed, std::nullopt},
      {"five-digit year of the head", "9999-12-31T23:59:59Z", "10000-01-01T00:00:00Z", kProposed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    approved(c.approved_at);
    if (!c.stacked_at.empty()) stacked(c.stacked_at);
    auto proposed = spec::parse_spec_text(kProposed);
    ASSERT_TRUE(proposed.has_value());
    put(".gantrywell/spec.toml", c.live.empty() ? spec::write_spec_tables(*proposed) : c.live);
    EXPECT_EQ(awaiting(), c.want);
  }
}

TEST_F(UnapprovedHead, NoDriftABrokenChainOrNoLockIsNoCutShortStack) {
  approved("2026-01-01T00:00:00Z");
  stacked("2026-01-02T00:00:00Z");
  put(".gantrywell/spec.toml", kProposed);
  ASSERT_EQ(awaiting(), 1u);

  lock(kProposed, "2026-01-01T00:00:00Z");
  EXPECT_EQ(awaiting(), std::nullopt) << "the lock matches the live text";

  lock(kBefore, "2026-01-01T00:00:00Z");
  put(".gantrywell/spec/0000-origin.toml", "[project]\nname = \"rewritten\"\n");
  EXPECT_EQ(awaiting(), std::nullopt) << "a broken chain";

  approved("2026-01-01T00:00:00Z");
  stacked("2026-01-02T00:00:00Z");
  put(".gantrywell/spec.toml", kProposed);
  std::filesystem::remove(root_ / ".gantrywell/spec.lock");
  EXPECT_EQ(awaiting(), std::nullopt) << "no lock";
  put(".gantrywell/spec.lock", "not a lock");
  EXPECT_EQ(awaiting(), std::nullopt) << "a lock that does not read";
}

// Stacking stamps the revision and approves within milliseconds, so both
// texts usually name one second: the file written last is the later one.
TEST_F(UnapprovedHead, WithinOneSecondTheFileWrittenLastIsTheLater) {
  const std::string second = "2026-01-01T00:00:00Z";
  for (bool lock_first : {true, false}) {
    SCOPED_TRACE(lock_first ? "lock written first" : "lock written last");
    approved(second);
    std::filesystem::path head = stacked(second);
    put(".gantrywell/spec.toml", kProposed);
    written_at(root_ / ".gantrywell/spec.lock", lock_first ? 100 : 300);
    written_at(head, 200);
    EXPECT_EQ(awaiting(), lock_first ? std::optional<uint32_t>(1) : std::nullopt);
  }
}

}  // namespace
}  // namespace gw::engine
