#include "gw/history/test_repo.h"

#include <fcntl.h>
#include <git2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "gw/history/git.h"

namespace gw::history::testing {

namespace {

std::filesystem::path make_temp_dir(const char* stem) {
  std::string templ = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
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
    const std::string home = scratch_home().string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_home(), ec);
    });
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    unsetenv("GIT_DIR");
    unsetenv("GIT_WORK_TREE");
    ensure_git_started();
    for (int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL,
                      GIT_CONFIG_LEVEL_PROGRAMDATA})
      git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, home.c_str());
  });
}

std::string run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                        std::string_view input) {
  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  // Feed the input from a thread so that a large output cannot block the child.
  std::thread feeder([fd = in_pipe[1], input] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  feeder.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string cmd;
    for (const std::string& a : argv) cmd += a + " ";
    throw std::runtime_error("command failed: " + cmd);
  }
  return out;
}

TestRepo::TestRepo() : dir_(make_temp_dir("gw-history-repo")) {
  isolate_git_config();
  git({"init", "-q", "-b", "main"});
  git({"config", "user.name", "Test Author"});
  git({"config", "user.email", "author@example.com"});
  git({"config", "commit.gpgsign", "false"});
}

TestRepo::~TestRepo() {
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
  next_time_ = time;
  git({"add", "-A"});
  git({"commit", "-q", "--allow-empty", "--no-verify", "-F", "-"}, message);
  next_time_ = time + 3600;
  return rev("HEAD");
}

std::string TestRepo::merge(const std::string& branch, const std::string& message) {
  git({"merge", "-q", "--no-ff", "--no-edit", "-m", message, branch});
  next_time_ += 3600;
  return rev("HEAD");
}

std::string TestRepo::commit(const std::string& message) { return commit(message, next_time_); }

std::string TestRepo::rev(const std::string& revision) const {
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
