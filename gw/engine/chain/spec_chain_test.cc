// Tests of the revision chain: listing, link checks, the origin, file names and one file a version.
#include "gw/engine/chain/spec_chain.h"

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/files/text_digest.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/write.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

spec::Spec spec_named(const std::string& name, size_t layers = 0) {
  spec::Spec s;
  s.project.name = name;
  for (size_t i = 0; i < layers; ++i) s.layers.push_back({fmt::format("l{}", i), {fmt::format("src/l{}", i)}, ""});
  return s;
}

class Chain : public TestProject {
 protected:
  /// Writes a revision file of `version` holding `spec`, linked to `parent`'s digest.
  void put_revision(const std::string& name, uint32_t version, const spec::Spec& spec, const std::string& based_on) {
    spec::Versioned v;
    v.revision.version = version;
    v.revision.based_on = based_on;
    v.spec = spec;
    put(".gantrywell/spec/" + name, spec::write_spec(v));
  }
  /// Origin A, then B on A, then C on B.
  void put_three() {
    put_revision("0000-origin.toml", 0, a_, "");
    put_revision("0001-b.toml", 1, b_, canonical_digest(a_));
    put_revision("0002-c.toml", 2, c_, canonical_digest(b_));
  }
  std::optional<std::string> verify() {
    auto result = verify_revision_chain(root_);
    EXPECT_TRUE(result.has_value()) << result.error().detail;
    return result.value_or(std::nullopt);
  }
  core::CoreError list_error() {
    auto result = list_revisions(root_);
    EXPECT_FALSE(result.has_value());
    return result ? core::CoreError{} : result.error();
  }
  spec::Spec a_ = spec_named("a"), b_ = spec_named("b", 1), c_ = spec_named("c", 2);
};

TEST(CanonicalDigest, IsTheDigestOfTheCanonicalTables) {
  spec::Spec s = spec_named("shop", 1);
  EXPECT_EQ(canonical_digest(s), text_digest(spec::write_spec_tables(s)));
  EXPECT_NE(canonical_digest(s), canonical_digest(spec_named("shop", 2)));
}

TEST_F(Chain, ListsInVersionOrderWithDigests) {
  put_revision("0002-c.toml", 2, c_, canonical_digest(b_));
  put_revision("0000-origin.toml", 0, a_, "");
  put_revision("zzz-named-freely.toml", 1, b_, canonical_digest(a_));
  auto chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value()) << chain.error().detail;
  ASSERT_EQ(chain->size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ((*chain)[i].version, i);
  EXPECT_EQ((*chain)[1].path, root_ / ".gantrywell/spec/zzz-named-freely.toml");
  EXPECT_EQ((*chain)[1].spec, b_);
  EXPECT_EQ((*chain)[1].digest, canonical_digest(b_));
  EXPECT_EQ(verify(), std::nullopt);
}

TEST_F(Chain, EditingTheTablesOfAnEarlierRevisionBreaksTheNextLink) {
  put_three();
  EXPECT_EQ(verify(), std::nullopt);
  // Revision 0 rewritten with a layer it never had.
  put_revision("0000-origin.toml", 0, spec_named("a", 1), "");
  EXPECT_EQ(verify(), "The spec that revision 1 was based on has changed. Revision 0 may have been rewritten.");
  EXPECT_EQ(verify(), broken_link_text({1, 0}));
}

TEST_F(Chain, OnlyTheFirstBreakIsReported) {
  put_three();
  put_revision("0001-b.toml", 1, spec_named("b2"), canonical_digest(a_));  // breaks 2 -> 1
  put_revision("0000-origin.toml", 0, spec_named("a2"), "");                // breaks 1 -> 0
  auto chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  EXPECT_EQ(find_broken_link(*chain), (BrokenLink{1, 0}));
}

TEST_F(Chain, FormAndHeaderOfAFileDoNotCount) {
  put_three();
  // Revision 0 as a person might retype it: comments, CR LF, other quoting and
  // key order, another title. Its tables are the same.
  put(".gantrywell/spec/0000-origin.toml",
      "# kept by hand\r\n[revision]\r\ntitle = 'Start'\r\nversion = 0\r\n\r\n[project]\r\nname = 'a'\r\n");
  // Changing the last revision's tables breaks no link: the lock guards it.
  put_revision("0002-c.toml", 2, spec_named("c", 5), canonical_digest(b_));
  EXPECT_EQ(verify(), std::nullopt);
}

TEST_F(Chain, LinksAreComparedByteForByte) {
  put_revision("0000-origin.toml", 0, a_, "");
  std::string upper = canonical_digest(a_);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  put_revision("0001-b.toml", 1, b_, upper);
  EXPECT_EQ(verify(), broken_link_text({1, 0}));
}

TEST_F(Chain, EqualVersionsKeepFileNameOrderAndAreLinkedToo) {
  put_revision("0000-origin.toml", 0, a_, "");
  put_revision("0001-b.toml", 1, b_, canonical_digest(a_));
  put_revision("0002-y.toml", 2, c_, canonical_digest(b_));
  put_revision("0002-x.toml", 2, spec_named("x"), canonical_digest(b_));
  auto chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  ASSERT_EQ(chain->size(), 4u);
  EXPECT_EQ((*chain)[2].path.filename(), "0002-x.toml");
  EXPECT_EQ((*chain)[3].path.filename(), "0002-y.toml");
  // 0002-y was built on b, not on x, the entry before it.
  EXPECT_EQ(verify(), broken_link_text({2, 2}));
}

TEST_F(Chain, WhatTheFolderHolds) {
  // No folder, no spec: no chain, and nothing to verify.
  auto chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  EXPECT_TRUE(chain->empty());
  EXPECT_EQ(verify(), std::nullopt);

  // No folder but a spec: the spec stands as version 0.
  put(".gantrywell/spec.toml", "[project]\nname = \"live\"\n");
  chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  ASSERT_EQ(chain->size(), 1u);
  EXPECT_EQ(chain->front().path, root_ / ".gantrywell/spec.toml");
  EXPECT_EQ(chain->front().revision, spec::Revision{});
  EXPECT_EQ(chain->front().digest, canonical_digest(spec_named("live")));

  EXPECT_FALSE(chain_started(root_));

  // A folder that holds no revision is no chain yet either, as a first
  // approval cut short leaves it: empty, or with the temporary file of the
  // origin, which is never read. Other extensions and ".toml" are skipped.
  fs::create_directories(root_ / ".gantrywell/spec");
  auto provisional = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(chain_started(root_));
    auto got = list_revisions(root_);
    ASSERT_TRUE(got.has_value()) << got.error().detail;
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->front().path, root_ / ".gantrywell/spec.toml");
    EXPECT_EQ(got->front().digest, canonical_digest(spec_named("live")));
    EXPECT_EQ(verify(), std::nullopt);
  };
  provisional("empty");
  put(".gantrywell/spec/0000-origin.toml.tmp-4242-17", "[revision]\nversion = 0\n[project]\nna");
  put(".gantrywell/spec/notes.txt", "not toml [");
  put(".gantrywell/spec/.toml", "not toml [");
  put(".gantrywell/spec/0000-origin.TOML", "not toml [");
  provisional("a temporary file and other names");
  // Without the spec, such a folder is an empty chain.
  fs::rename(root_ / ".gantrywell/spec.toml", root_ / "spec.away");
  chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value());
  EXPECT_TRUE(chain->empty());
  fs::rename(root_ / "spec.away", root_ / ".gantrywell/spec.toml");

  // A file without [revision] is version 0, and begins the chain.
  put(".gantrywell/spec/bare.toml", "[project]\nname = \"bare\"\n");
  EXPECT_TRUE(chain_started(root_));
  chain = list_revisions(root_);
  ASSERT_TRUE(chain.has_value()) << chain.error().detail;
  ASSERT_EQ(chain->size(), 1u);
  EXPECT_EQ(chain->front().version, 0u);
  EXPECT_EQ(chain->front().revision.title, "");
  EXPECT_EQ(chain->front().spec.project.name, "bare");
}

TEST_F(Chain, UnreadableFilesEndTheListing) {
  put_three();
  put(".gantrywell/spec/0003-bad.toml", "[revision]\nversion = -1\n");
  core::CoreError bad = list_error();
  EXPECT_EQ(bad.kind, core::ErrorKind::Spec);
  EXPECT_NE(bad.detail.find("expected u32"), std::string::npos) << bad.detail;
  EXPECT_FALSE(verify_revision_chain(root_).has_value());

  put(".gantrywell/spec/0003-bad.toml", "[revision]\norigin = \"robot\"\n");
  EXPECT_EQ(list_error().kind, core::ErrorKind::Spec);

  fs::remove(root_ / ".gantrywell/spec/0003-bad.toml");
  fs::create_directories(root_ / ".gantrywell/spec/folder.toml");
  EXPECT_EQ(list_error().kind, core::ErrorKind::Io);

  fs::remove_all(root_ / ".gantrywell/spec");
  put(".gantrywell/spec", "a file where the folder belongs");
  EXPECT_EQ(list_error().kind, core::ErrorKind::Io);
}

using Origin = Chain;

TEST_F(Origin, IsKeptFromTheSpecOnlyBeforeTheChainHasBegun) {
  auto none = ensure_spec_origin(root_);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, core::ErrorKind::Spec);
  EXPECT_EQ(none.error().detail, i18n::message("rev.no-spec"));
  EXPECT_FALSE(has(".gantrywell"));

  put(".gantrywell/spec.toml", "# comment\n[project]\nname = \"live\"\n");
  ASSERT_TRUE(ensure_spec_origin(root_).has_value());  // no lock at all is fine
  EXPECT_EQ(get(".gantrywell/spec/0000-origin.toml"), spec::write_spec({spec::Revision{}, spec_named("live")}));

  // The folder exists now: nothing more is checked or written.
  put(".gantrywell/spec.toml", "[project]\nname = \"changed\"\n");
  ASSERT_TRUE(ensure_spec_origin(root_).has_value());
  EXPECT_EQ(get(".gantrywell/spec/0000-origin.toml"), spec::write_spec({spec::Revision{}, spec_named("live")}));
}

// An approval killed while it wrote the origin leaves the folder with only the
// origin's temporary file: the next one keeps the origin and clears it.
TEST_F(Origin, IsKeptInAFolderLeftWithOnlyATemporaryFile) {
  put(".gantrywell/spec.toml", "[project]\nname = \"live\"\n");
  put(".gantrywell/spec/0000-origin.toml.tmp-4242-17", "[revision]\nversion = 0\n[pro");
  put(".gantrywell/spec/keep.tmp-notes", "not one of ours");
  ASSERT_TRUE(ensure_spec_origin(root_).has_value());
  EXPECT_EQ(get(".gantrywell/spec/0000-origin.toml"), spec::write_spec({spec::Revision{}, spec_named("live")}));
  EXPECT_FALSE(has(".gantrywell/spec/0000-origin.toml.tmp-4242-17"));
  EXPECT_TRUE(has(".gantrywell/spec/keep.tmp-notes"));
  EXPECT_TRUE(chain_started(root_));
}

TEST_F(Origin, IsRefusedForASpecEditedSinceItsApproval) {
  put(".gantrywell/spec.toml", "[project]\nname = \"now\"\n");
  put(".gantrywell/spec.lock", write_spec_lock({text_digest("[project]\nname = \"then\"\n"), "2026-01-01T00:00:00Z"}));
  auto edited = ensure_spec_origin(root_);
  ASSERT_FALSE(edited.has_value());
  EXPECT_EQ(edited.error().kind, core::ErrorKind::Spec);
  EXPECT_EQ(edited.error().detail, i18n::message("rev.edited-before-origin"));
  EXPECT_FALSE(has(".gantrywell/spec"));

  put(".gantrywell/spec.lock", write_spec_lock({text_digest("[project\n"), "2026-01-01T00:00:00Z"}));
  put(".gantrywell/spec.toml", "[project\n");
  auto broken = ensure_spec_origin(root_);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, core::ErrorKind::Spec);
  EXPECT_FALSE(has(".gantrywell/spec"));
}

TEST_F(Origin, ARegularFileInThePlaceOfTheFolderCountsAsThere) {
  put(".gantrywell/spec.toml", "[project]\nname = \"live\"\n");
  put(".gantrywell/spec", "");
  EXPECT_TRUE(ensure_spec_origin(root_).has_value());
}

TEST(RevisionFileSlug, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Split the API layer", "split-the-api-layer"},
      {"Split the API layer!", "split-the-api-layer"},
      {"  ", "rev"},
      {"", "rev"},
      {"!!!", "rev"},
      {"\xc3\x9c" "ber", "ber"},
      {"caf\xc3\xa9 au lait", "caf-au-lait"},
      {"--a--b--", "a-b"},
      {std::string(40, 'a'), std::string(32, 'a')},
      {std::string(31, 'a') + " b", std::string(31, 'a') + "-"},
      {"v2.0 / NEXT", "v2-0-next"},
  };
  for (const auto& [title, slug] : cases) EXPECT_EQ(revision_file_slug(title), slug) << title;
  EXPECT_EQ(revision_file_name(3, "Split the API layer"), "0003-split-the-api-layer.toml");
  EXPECT_EQ(revision_file_name(4, "?"), "0004-rev.toml");
  EXPECT_EQ(revision_file_name(10000, "Big"), "10000-big.toml");
}

using RevisionFile = Chain;

TEST_F(RevisionFile, OneFilePerVersionHoweverManyWriters) {
  fs::create_directories(root_ / ".gantrywell/spec");
  spec::Versioned v{{}, b_};
  v.revision.version = 1;
  auto first = create_revision_file(root_, v, revision_file_name(1, "first"));
  ASSERT_TRUE(first.has_value()) << first.error().detail;
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(get(".gantrywell/spec/0001-first.toml"), spec::write_spec(v));

  // A temporary file that a cut write left is cleared by the next one.
  put(".gantrywell/spec/0002-next.toml.tmp-99-1", "[revision]\nversion = 2\n[pro");
  // Same name or another title: the version is taken, nothing is replaced.
  v.spec = c_;
  for (std::string title : {"first", "second"}) {
    auto again = create_revision_file(root_, v, revision_file_name(1, title));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, std::nullopt);
  }
  EXPECT_EQ(get(".gantrywell/spec/0001-first.toml"), spec::write_spec({v.revision, b_}));
  EXPECT_FALSE(has(".gantrywell/spec/0002-next.toml.tmp-99-1"));

  // Writers racing for version 2 under different titles: exactly one wins.
  v.revision.version = 2;
  std::vector<std::thread> writers;
  std::atomic<int> wins = 0, errors = 0;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      auto made = create_revision_file(root_, v, revision_file_name(2, fmt::format("w{}", i)));
      if (!made) ++errors;
      else if (*made) ++wins;
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(errors, 0);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(root_ / ".gantrywell/spec")) files += e.path().filename().native().starts_with("0002-");
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace gw::engine
