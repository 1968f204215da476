// Times pulse_hook and brief_hook inside one process, without the program's
// start: what the hooks themselves cost on a project (database opened, read
// and closed, documents scanned, decisions read, texts composed each time).
// Prints one line per hook: median and 95th percentile of wall and processor
// milliseconds over RUNS calls.
//
//   gw-session-hooks-bench ROOT [RUNS]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "gw/engine/gate/session_hooks.h"
#include "gw/i18n/catalog.h"

namespace {

double pct(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gw-session-hooks-bench ROOT [RUNS]\n");
    return 2;
  }
  const std::string root = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const std::string event = "{\"cwd\":\"" + root + "\"}";
  struct Hook {
    const char* name;
    std::string (*call)(std::string_view, const std::filesystem::path&);
  } hooks[] = {{"pulse_hook", gw::engine::pulse_hook}, {"brief_hook", gw::engine::brief_hook}};
  // The first call of the process pays for what is done once (the message
  // catalogue parsed, the database library set up), as every hook process does.
  {
    double cpu0 = gw::bench::process_cpu_ms();
    double wall = gw::bench::millis([&] { (void)gw::i18n::lookup_message("pulse.head"); });
    std::printf("message catalogue parsed (first lookup): wall %.2f ms, processor %.2f ms\n", wall,
                gw::bench::process_cpu_ms() - cpu0);
  }
  for (const Hook& hook : hooks) {
    double cpu0 = gw::bench::process_cpu_ms();
    double wall = gw::bench::millis([&] { (void)hook.call(event, "/"); });
    std::printf("%s in process, first call: wall %.2f ms, processor %.2f ms\n", hook.name, wall,
                gw::bench::process_cpu_ms() - cpu0);
  }
  for (const Hook& hook : hooks) {
    std::vector<double> walls, cpus;
    size_t said = 0;
    for (int i = 0; i < runs; ++i) {
      double cpu0 = gw::bench::process_cpu_ms();
      walls.push_back(gw::bench::millis([&] { said = hook.call(event, "/").size(); }));
      cpus.push_back(gw::bench::process_cpu_ms() - cpu0);
    }
    if (said == 0) {
      std::fprintf(stderr, "%s said nothing\n", hook.name);
      return 1;
    }
    std::printf("%s in process, %d calls (%zu bytes each): wall p50 %.2f ms, p95 %.2f ms; processor p50 %.2f ms, "
                "p95 %.2f ms\n",
                hook.name, runs, said, pct(walls, .5), pct(walls, .95), pct(cpus, .5), pct(cpus, .95));
  }
  return 0;
}
