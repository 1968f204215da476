/*
 * Creates temporary repositories and drives them with the git program, throwing when a command
 * fails. Before the first command, the process environment and libgit2 are pointed at an empty
 * scratch home, so a developer's settings cannot change results. Each repository keeps a clock in
 * `next_time_` that dates its commits and moves on an hour after each commit or merge, which keeps
 * ids and order repeatable.
 */
#include "gw/history/test_repo.h"

#include <git2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "gw/core/process.h"
#include "gw/history/git.h"

namespace gw::history::testing {

namespace {

std::filesystem::path make_temp_dir(const char* stem) {
  std::string templ = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable buffer.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Canonical, so that paths compare equal to what the library reports.
  return std::filesystem::canonical(templ);
}

const std::filesystem::path& scratch_home() {
  static const std::filesystem::path home = make_temp_dir("gw-history-home");
  return home;
}

}  // namespace

void isolate_git_config() {
  static std::once_flag once;
  std::call_once(once, [] {
    // This creates the static path before the exit handler is registered. Exit work runs in
    // reverse order, so the handler still finds the path alive.
    const std::string home = scratch_home().string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_home(), ec);
    });
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // Either variable, if inherited, would send git commands to another repository than the
    // temporary one.
    unsetenv("GIT_DIR");
    unsetenv("GIT_WORK_TREE");
    // The library must be running before its search paths are set; those are held apart from the
    // environment variables that child processes read.
    ensure_git_started();
    for (int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL,
                      GIT_CONFIG_LEVEL_PROGRAMDATA})
      git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, home.c_str());
  });
}

std::string run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                        std::string_view input) {
  if (argv.empty()) throw std::runtime_error("no program to run");
  auto run = core::run_program(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
                               core::ProgramOptions{cwd, input});
  // The exit code means something only after a normal exit, so WIFEXITED is tested first; a
  // program killed by a signal counts as failed.
  if (!run || !WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0) {
    std::string cmd;
    for (const std::string& a : argv) cmd += a + " ";
    throw std::runtime_error("command failed: " + cmd + (run ? run->err : std::string()));
  }
  return std::move(run->out);
}

TestRepo::TestRepo() : dir_(make_temp_dir("gw-history-repo")) {
  // Has to come before the first git command, which would otherwise read the user's own
  // configuration.
  isolate_git_config();
  // The branch name is fixed because tests refer to "main" whatever git's default is.
  git({"init", "-q", "-b", "main"});
  git({"config", "user.name", "Test Author"});
  git({"config", "user.email", "author@example.com"});
  git({"config", "commit.gpgsign", "false"});
}

TestRepo::~TestRepo() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TestRepo::git(std::initializer_list<std::string_view> args, std::string_view input) const {
  std::vector<std::string> v(args.begin(), args.end());
  return git(v, input);
}

std::string TestRepo::git(const std::vector<std::string>& args, std::string_view input) const {
  // Every commit the command makes carries the repository's current date.
  std::string date = fmt::format("@{} +0000", next_time_);
  // The dates are set in this process for the child to inherit, so they stay set until the next
  // call replaces them.
  setenv("GIT_AUTHOR_DATE", date.c_str(), 1);
  setenv("GIT_COMMITTER_DATE", date.c_str(), 1);
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, dir_, input);
}

void TestRepo::write(const std::string& path, std::string_view text) const {
  std::filesystem::path full = dir_ / path;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + full.string());
}

void TestRepo::remove(const std::string& path) const { std::filesystem::remove_all(dir_ / path); }

std::string TestRepo::commit(const std::string& message, int64_t time) {
  // Set first, because git() takes the date from here. With a time of 1000 the commit is dated
  // 1000 and the next one 4600.
  next_time_ = time;
  git({"add", "-A"});
  // The message goes through standard input, so its text is never taken for an option. A commit
  // without changes is allowed.
  git({"commit", "-q", "--allow-empty", "--no-verify", "-F", "-"}, message);
  next_time_ = time + 3600;
  return rev("HEAD");
}

std::string TestRepo::merge(const std::string& branch, const std::string& message) {
  // --no-ff forces a merge commit even where the branch could simply be moved forward.
  git({"merge", "-q", "--no-ff", "--no-edit", "-m", message, branch});
  next_time_ += 3600;
  return rev("HEAD");
}

std::string TestRepo::commit(const std::string& message) { return commit(message, next_time_); }

std::string TestRepo::rev(const std::string& revision) const {
  // --verify demands exactly one object; a name that does not resolve makes git fail, and
  // run_program throws.
  std::string out = git({"rev-parse", "--verify", "-q", revision});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TempDir::TempDir() : dir_(make_temp_dir("gw-history-tmp")) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace gw::history::testing
