#include "gw/core/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <thread>

#include "gw/core/fd.h"

extern char** environ;

namespace gw::core {
namespace {

class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// argv for posix_spawnp: the program's name first, then the arguments; the
// strings stay owned by the caller.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, SpawnActions& actions) {
  std::vector<char*> argv = argv_of(program, args);
  pid_t pid = -1;
  // glibc reports a failed exec (ENOENT, EACCES) as the result of the call.
  int rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(CoreError::io(rc).at(program));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

Result<ProgramRun> run_program(const std::string& program, const std::vector<std::string>& args,
                               const ProgramOptions& options) {
  int in_pipe[2] = {-1, -1};
  if (options.input && ::pipe2(in_pipe, O_CLOEXEC) != 0) return std::unexpected(CoreError::io(errno));
  Fd in_read(in_pipe[0]);
  Fd in_write(in_pipe[1]);
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(CoreError::io(errno));
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(CoreError::io(errno));
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);

  SpawnActions actions;
  bool set = actions.ok();
  set = set && (options.input ? ::posix_spawn_file_actions_adddup2(actions.get(), in_read.fd, 0)
                              : ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0)) == 0;
  set = set && ::posix_spawn_file_actions_adddup2(actions.get(), out_write.fd, 1) == 0 &&
        ::posix_spawn_file_actions_adddup2(actions.get(), err_write.fd, 2) == 0;
  set = set && (options.cwd.empty() ||
                ::posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd.c_str()) == 0);
  if (!set) return std::unexpected(CoreError::io(ENOMEM));
  Result<pid_t> pid = spawn(program, args, actions);
  if (!pid) return std::unexpected(std::move(pid.error()));
  in_read = Fd();
  out_write = Fd();
  err_write = Fd();

  // The input is fed from a thread of its own, so a child that writes much
  // before it reads never stalls against us.
  std::thread feeder;
  if (options.input) {
    feeder = std::thread([fd = std::move(in_write), input = *options.input]() mutable {
      size_t done = 0;
      while (done < input.size()) {
        ssize_t n = ::write(fd.fd, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    });
  }

  // Both streams at once, so a child that fills one pipe while we wait on
  // the other never stalls.
  ProgramRun run;
  std::array<pollfd, 2> fds{pollfd{out_read.fd, POLLIN, 0}, pollfd{err_read.fd, POLLIN, 0}};
  std::array<std::string*, 2> into{&run.out, &run.err};
  int open = 2;
  char buf[8192];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (feeder.joinable()) feeder.join();
  run.status = wait_for(*pid);
  return run;
}

Result<void> start_program(const std::string& program, const std::vector<std::string>& args) {
  SpawnActions actions;
  if (!actions.ok() || ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0) != 0 ||
      ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) != 0) {
    return std::unexpected(CoreError::io(ENOMEM));
  }
  Result<pid_t> pid = spawn(program, args, actions);
  if (!pid) return std::unexpected(std::move(pid.error()));
  try {
    std::thread([p = *pid] { wait_for(p); }).detach();
  } catch (const std::system_error&) {
    // No thread for the wait: the program runs all the same and stays a
    // zombie once it ends, which is all that is lost.
  }
  return {};
}

}  // namespace gw::core
