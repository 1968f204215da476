// Test helper: a throw-away project folder, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/extract/test_tree.h"

namespace gw::engine {

class TestProject : public ::testing::Test {
 protected:
  /// Writes `bytes` to `rel` under the root, creating its folders.
  std::filesystem::path put(const std::string& rel, const std::string& bytes) {
    tree_.write(rel, bytes);
    return root_ / rel;
  }
  /// The bytes of `rel` under the root ("" when missing).
  std::string get(const std::string& rel) const { return core::read_regular_file(root_ / rel).value_or(""); }
  bool has(const std::string& rel) const { return std::filesystem::exists(root_ / rel); }

  extract::testing::TestTree tree_;
  std::filesystem::path root_ = tree_.root();
};

}  // namespace gw::engine
