/*
 * Puts shell scripts named like the dialog program on PATH to test how its output is read, then
 * checks that a threaded pick runs on another thread with the expected name.
 */
#include "gw/serve/folder_picker.h"

#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/core/test_tree.h"

namespace gw::serve {
namespace {
namespace fs = std::filesystem;
using Kind = PickOutcome::Kind;

// PATH pointed at a folder of stub programs for the life of the object.
class StubPath {
 public:
  StubPath() {
    // An unset PATH stays nullopt, so the destructor removes the variable again and does not leave
    // it empty.
    if (const char* path = std::getenv("PATH")) saved_ = path;
    ::setenv("PATH", tree_.root().c_str(), 1);
  }
  ~StubPath() {
    if (saved_) ::setenv("PATH", saved_->c_str(), 1);
    else ::unsetenv("PATH");
  }
  StubPath(const StubPath&) = delete;
  StubPath& operator=(const StubPath&) = delete;
  // PATH holds nothing but the stub folder, so a script gets by with what /bin/sh has built in.
  void program(std::string_view name, std::string_view script) const {
    tree_.write(name, "#!/bin/sh\n" + std::string(script));
    ::chmod((tree_ / name).c_str(), 0755);
  }
  fs::path at(std::string_view rel) const { return tree_ / rel; }

 private:
  core::testing::TestTree tree_;
  std::optional<std::string> saved_;
};

TEST(PickFolder, WhatTheDialogPrintedDecides) {
  {
    StubPath stubs;  // no zenity at all
    EXPECT_EQ(pick_folder().kind, Kind::Unavailable);
  }
  {
    // The arguments are exactly these two; standard error and the exit status are not read.
    StubPath stubs;
    stubs.program("zenity", "printf '%s\\n' \"$@\" > \"${0%/*}/args\"\n"
                            "echo 'Gtk-WARNING: noise' >&2\nprintf ' /home/me/my app \\n'\nexit 1\n");
    PickOutcome chosen = pick_folder();
    EXPECT_EQ(chosen.kind, Kind::Chosen);
    EXPECT_EQ(chosen.path, fs::path("/home/me/my app"));
    EXPECT_EQ(core::read_regular_file(stubs.at("args")).value_or(""), "--file-selection\n--directory\n");
  }
  {
    // Closed without a choice, or unable to open a window: nothing printed.
    StubPath stubs;
    stubs.program("zenity", "echo 'cannot open display' >&2\nexit 1\n");
    EXPECT_EQ(pick_folder().kind, Kind::Cancelled);
  }
}

TEST(ThreadedPicker, PicksOnAThreadOfItsOwnAndWaits) {
  std::string name;
  pthread_t caller = ::pthread_self();
  bool other_thread = false;
  auto picker = threaded_picker([&] {
    char buf[32] = {};
    ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
    name = buf;
    other_thread = !::pthread_equal(caller, ::pthread_self());
    return PickOutcome{Kind::Chosen, "/x"};
  });
  // The captured locals may be read right after the call, as the picker joins its thread first.
  PickOutcome outcome = picker();
  EXPECT_EQ(outcome.kind, Kind::Chosen);
  EXPECT_EQ(outcome.path, fs::path("/x"));
  EXPECT_EQ(name, "gantrywell-pick");
  EXPECT_TRUE(other_thread);

  // An exception that left the worker thread would end the process, so this also shows that it is
  // caught there.
  auto failing = threaded_picker([]() -> PickOutcome { throw std::runtime_error("broken"); });
  EXPECT_EQ(failing().kind, Kind::Unavailable);
}

}  // namespace
}  // namespace gw::serve
