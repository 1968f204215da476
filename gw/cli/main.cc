// Process entry: all work runs on one worker thread with an 8 MiB stack.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "gw/cli/run.h"

namespace {

// Shared by main and the worker thread with no lock: main fills args before the thread starts and
// reads status only after the join.
struct WorkerArgs {
  std::vector<std::string> args;
  int status = 2;
};

// Both handlers are needed because an exception that left a thread's start routine would terminate
// the process instead of giving status 2.
void* cli_thread_main(void* p) {
  auto* w = static_cast<WorkerArgs*>(p);
  try {
    w->status = gw::cli::run_cli(w->args, gw::cli::process_env(), std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gantrywell: internal error: %s\n", e.what());
    w->status = 2;
  } catch (...) {
    std::fprintf(stderr, "gantrywell: internal error\n");
    w->status = 2;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  WorkerArgs work;
  work.args.assign(argv, argv + argc);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 2;
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  // The worker gets a pointer into main's stack frame, so main must not return before the join
  // once the thread has started.
  int rc = pthread_create(&thread, &attr, cli_thread_main, &work);
  pthread_attr_destroy(&attr);
  if (rc != 0) return 2;
  if (pthread_join(thread, nullptr) != 0) return 2;
  return work.status;
}
