// Scratch git repositories for tests and benchmarks, built with the git
// command line under fixed identities and dates so that results repeat.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace gw::history::testing {

/// Runs a program with arguments (no shell) in `cwd`, feeding `input` on its
/// standard input; returns its standard output. Throws std::runtime_error when
/// it cannot start or exits with a status other than 0.
std::string run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                        std::string_view input = {});

/// A fresh folder with a git repository on branch main; removed on destruction.
class TestRepo {
 public:
  TestRepo();
  ~TestRepo();
  TestRepo(const TestRepo&) = delete;
  TestRepo& operator=(const TestRepo&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  /// Runs git in the repository with the fixed identity and date.
  std::string git(std::initializer_list<std::string_view> args, std::string_view input = {}) const;
  std::string git(const std::vector<std::string>& args, std::string_view input = {}) const;

  void write(const std::string& path, std::string_view text) const;
  void remove(const std::string& path) const;
  /// Stages everything and commits at the given time (Unix seconds); answers the id.
  std::string commit(const std::string& message, int64_t time);
  /// Commits at one hour after the previous commit.
  std::string commit(const std::string& message);
  /// Merges `branch` into the current branch with a merge commit; answers its id.
  std::string merge(const std::string& branch, const std::string& message);
  /// The full id a revision text names.
  std::string rev(const std::string& revision) const;

 private:
  std::filesystem::path dir_;
  int64_t next_time_ = 1'700'000'000;
};

/// A scratch folder outside any repository; removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

/// Points the process's own git settings (HOME, global and system config) at
/// an empty scratch home, so that tests never see the user's configuration.
void isolate_git_config();

}  // namespace gw::history::testing
