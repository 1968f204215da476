/*
 * Checks how repeated scans of one folder reuse the facts kept in its store. A case scans with
 * analyze_with_store, may alter a file or a stored row, scans again and reads extraction.reused to
 * see how many files were not parsed anew. Edge counts and digests then show that reused facts
 * give the same result as fresh ones.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/look/analysis.h"
#include "gw/store/db.h"

namespace gw::look {
namespace {

using core::testing::TestTree;
using store::open_store;

class CacheTest : public ::testing::Test {
 protected:
  TestTree tree_;
};

TEST_F(CacheTest, SecondScanReusesEveryFileAndTouchReparsesOne) {
  tree_.write("src/a.ts", "import { b } from './b';\n");
  tree_.write("src/b.ts", "import './c';\n");
  tree_.write("src/c.py", "import os\n");
  RepoAnalysis first = analyze_with_store(tree_.root());
  EXPECT_EQ(first.extraction.reused, 0u);
  {
    // The inner block releases the statement and the connection before the next scan opens the
    // store.
    auto c = open_store(tree_.root());
    auto n = c->prepare("SELECT count(*) FROM file_facts");
    ASSERT_TRUE(n->step().value());
    EXPECT_EQ(n->integer(0).value(), 3);
  }
  RepoAnalysis second = analyze_with_store(tree_.root());
  EXPECT_EQ(second.extraction.reused, 3u);
  EXPECT_EQ(second.metrics.edge_count, first.metrics.edge_count);

  // UTIME_OMIT leaves the access time alone, so just the modification time changes. The content is
  // the same, yet the file is parsed again, leaving two of three reused.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1800000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tree_ / "src/b.ts").c_str(), times, 0), 0);
  EXPECT_EQ(analyze_with_store(tree_.root()).extraction.reused, 2u);
}

TEST_F(CacheTest, CorruptRowIsParsedAgain) {
  tree_.write("a.ts", "import './b';\n");
  tree_.write("b.ts", "");
  analyze_with_store(tree_.root());
  {
    auto c = open_store(tree_.root());
    // The JSON form is well formed but lists no imports. Had it been used, the edge from a.ts to
    // b.ts would be lost, so the edge count of 1 below proves a new parse.
    ASSERT_TRUE(c->exec(
        "UPDATE file_facts SET facts = '{\"imports\":[]}', packed = x'4757663100' WHERE path = 'a.ts'"));
  }
  RepoAnalysis a = analyze_with_store(tree_.root());
  EXPECT_EQ(a.extraction.reused, 1u);
  EXPECT_EQ(a.metrics.edge_count, 1u);
}

// A row an older program wrote holds the JSON form alone: it is parsed again
// (the JSON form lacks a Rust file's cfg(test) mark, and older facts may differ
// from what this extraction makes) and written again with the packed form.
TEST_F(CacheTest, JsonOnlyRowsAreParsedAgainAndWrittenPacked) {
  tree_.write("a.ts", "import './b';\n");
  tree_.write("b.ts", "");
  tree_.write("lib.rs", "#[cfg(test)]\nmod tests {}\n");
  RepoAnalysis first = analyze_with_store(tree_.root());
  auto packed_rows = [&] {
    auto c = open_store(tree_.root());
    auto n = c->prepare("SELECT count(*) FROM file_facts WHERE packed IS NOT NULL");
    EXPECT_TRUE(n->step().value());
    return n->integer(0).value();
  };
  EXPECT_EQ(packed_rows(), 3);
  {
    auto c = open_store(tree_.root());
    ASSERT_TRUE(c->exec("UPDATE file_facts SET packed = NULL"));
  }
  RepoAnalysis second = analyze_with_store(tree_.root());
  EXPECT_EQ(second.extraction.reused, 0u);
  EXPECT_EQ(second.metrics.edge_count, first.metrics.edge_count);
  EXPECT_EQ(packed_rows(), 3);
  RepoAnalysis third = analyze_with_store(tree_.root());
  EXPECT_EQ(third.extraction.reused, 3u);
  auto lib = third.extraction.files.get("lib.rs");
  ASSERT_TRUE(lib);
  // All three files were reused in this scan, so the mark came out of the packed row and not from
  // parsing lib.rs.
  EXPECT_EQ(third.extraction.test_markers[*lib], extract::TestMarker::Present);
  EXPECT_EQ(third.extraction.digests, first.extraction.digests);
}

TEST_F(CacheTest, UnwritableProjectFolderRunsUncached) {
  tree_.write("a.ts", "import './b';\n");
  // A plain file holds the name the store folder needs, so no store can be made there; the scan
  // must still finish.
  tree_.write(".gantrywell", "a file where the folder should be");
  RepoAnalysis a = analyze_with_store(tree_.root());
  EXPECT_EQ(a.metrics.file_count, 1u);
  EXPECT_EQ(a.extraction.reused, 0u);
}

TEST_F(CacheTest, TwoScansAtOnceBothSucceed) {
  // Each file imports the next, but f59.ts names f60.ts, which is not written: 60 files, 59 edges.
  for (int i = 0; i < 60; ++i) tree_.write("f" + std::to_string(i) + ".ts", "import './f" + std::to_string(i + 1) + "';\n");
  RepoAnalysis a, b;
  std::thread other([&] { b = analyze_with_store(tree_.root()); });
  a = analyze_with_store(tree_.root());
  // The other thread writes b, so it may be read only after the join.
  other.join();
  EXPECT_EQ(a.metrics.edge_count, 59u);
  EXPECT_EQ(b.metrics.edge_count, 59u);
  EXPECT_EQ(analyze_with_store(tree_.root()).extraction.reused, 60u);
}

}  // namespace
}  // namespace gw::look
