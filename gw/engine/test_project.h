// Test helper: a throw-away project folder under /tmp.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace gw::engine {

class TestProject : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/gw-engine-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  /// Writes `bytes` to `rel` under the root, creating its folders.
  std::filesystem::path put(const std::string& rel, const std::string& bytes) {
    std::filesystem::path p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  /// The bytes of `rel` under the root ("" when missing).
  std::string get(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool has(const std::string& rel) const { return std::filesystem::exists(root_ / rel); }

  std::filesystem::path root_;
};

}  // namespace gw::engine
