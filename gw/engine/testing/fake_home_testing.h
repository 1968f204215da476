// Test helper: a scratch home folder for tests of what is written for the AI tools.
// HOME points into a scratch folder, USERPROFILE and APPDATA are unset, and
// all three are put back afterwards, so no test of what the program writes for
// the AI tools on the machine ever reaches the real home folder's files.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gw/core/test_tree.h"

namespace gw::engine::testing {

class FakeHome {
 public:
  FakeHome() {
    for (Saved& s : saved_) {
      const char* v = std::getenv(s.name);
      if (v != nullptr) s.value = v;
      ::unsetenv(s.name);
    }
    std::filesystem::create_directories(home());
    ::setenv("HOME", home().c_str(), 1);
  }
  ~FakeHome() {
    for (const Saved& s : saved_) {
      if (s.value) ::setenv(s.name, s.value->c_str(), 1);
      else ::unsetenv(s.name);
    }
  }
  FakeHome(const FakeHome&) = delete;
  FakeHome& operator=(const FakeHome&) = delete;

  std::filesystem::path home() const { return tree_ / "home"; }
  /// A folder under the scratch folder that is not the home folder.
  std::filesystem::path scratch(std::string_view rel) const { return tree_ / rel; }
  const core::testing::TestTree& tree() const { return tree_; }

 private:
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  Saved saved_[3] = {{"HOME", {}}, {"USERPROFILE", {}}, {"APPDATA", {}}};
  core::testing::TestTree tree_;
};

}  // namespace gw::engine::testing
