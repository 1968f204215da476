// Times whole commands from outside, as a user meets them: each run of the
// command is paired with a run of a yardstick command (a warm `git status` on
// the same tree), so that the ratio between the two stays meaningful on a
// machine whose load drifts. Prints one line: the medians of the command's
// wall time, of the yardstick's and of the pairwise ratio, and the largest
// peak resident memory of the command.
//
//   gw-time-bench RUNS 'COMMAND' 'YARDSTICK' ['SETUP']
//
// Each text is run as `sh -c 'exec TEXT'`, so the timed process is the
// command itself. SETUP, when given, runs untimed before every run of the
// command (to remove a database for a first-run figure, say). One untimed
// warm-up pair runs first.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Timed {
  double ms = 0;
  long peak_kb = 0;
  int status = 0;
};

Timed run(const std::string& text) {
  std::string script = "exec " + text;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) {
    std::perror("wait4");
    std::exit(1);
  }
  Timed t;
  t.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  t.peak_kb = usage.ru_maxrss;
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gw-time-bench RUNS 'COMMAND' 'YARDSTICK' ['SETUP']\n");
    return 2;
  }
  int runs = std::max(1, std::atoi(argv[1]));
  std::string command = argv[2], yardstick = argv[3];
  std::string setup = argc > 4 ? argv[4] : "";
  std::vector<double> times, sticks, ratios;
  long peak = 0;
  int status = 0;
  for (int r = -1; r < runs; ++r) {
    if (!setup.empty()) run(setup);
    Timed c = run(command);
    Timed y = run(yardstick);
    if (r < 0) continue;
    times.push_back(c.ms);
    sticks.push_back(y.ms);
    ratios.push_back(y.ms > 0 ? c.ms / y.ms : 0);
    peak = std::max(peak, c.peak_kb);
    status = std::max(status, c.status);
  }
  std::printf("%.1f %.1f %.2f %.1f %d\n", median(times), median(sticks), median(ratios),
              static_cast<double>(peak) / 1024.0, status);
  return 0;
}
