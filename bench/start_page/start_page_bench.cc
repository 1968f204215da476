// Builds the start page over a home folder of 10,000 folders and tells how
// many folders the project search entered (at most 6,000 allowed) and how
// long the page took (the target: under 300 ms), wall and processor time.
//
// The generated home: the search roots Desktop, Documents, src, code and
// work and a folder that is none, each holding groups of nine folders with
// twelve folders in each; one folder in nine of a group is a project, and
// skipped folders (node_modules, target, .cache) sit among them. Searched
// whole, the roots would take some 9,000 folders: the bound stops the search.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "gw/look/project_folders.h"
#include "gw/serve/start_page.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFolders = 10000;

size_t generate(const fs::path& home) {
  const char* tops[] = {"Desktop", "Documents", "src", "code", "work", "archive"};
  const char* skipped[] = {"node_modules", "target", ".cache"};
  size_t made = 0;
  auto mkdir = [&](const fs::path& p) {
    if (made >= kFolders) return false;
    fs::create_directory(p);
    ++made;
    return true;
  };
  for (int round = 0; made < kFolders; ++round) {
    for (const char* top : tops) {
      fs::path t = home / top;
      if (round == 0 && !mkdir(t)) break;
      fs::path group = t / fmt::format("group{}", round);
      if (!mkdir(group)) break;
      for (int i = 0; i < 9 && made < kFolders; ++i) {
        fs::path f = group / fmt::format("{}{}", i == 4 ? skipped[round % 3] : "f", i);
        if (!mkdir(f)) break;
        if (i == 0) {
          std::ofstream(f / "package.json") << "{}";
          continue;
        }
        for (int j = 0; j < 12 && made < kFolders; ++j) mkdir(f / fmt::format("g{}", j));
      }
    }
  }
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path home;
  bool generated = argc < 2;
  if (generated) {
    std::string pattern = (fs::temp_directory_path() / "gw-start-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    home = pattern;
    generate(home);
  } else {
    home = argv[1];
  }
  size_t folders = 0;
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) ++folders;
  }

  std::vector<fs::path> roots = gw::look::search_roots(home);
  size_t entered = 0;
  std::vector<gw::look::ProjectCandidate> found = gw::look::discover_repositories(roots, &entered);

  std::vector<double> wall;
  std::vector<double> cpu;
  size_t bytes = 0;
  const std::vector<std::string> recent{"/home/me/one", "/home/me/two"};
  for (int run = 0; run < 9; ++run) {
    double cpu_before = gw::bench::process_cpu_ms();
    wall.push_back(gw::bench::millis([&] { bytes = gw::serve::start_page("token", recent, home).size(); }));
    cpu.push_back(gw::bench::process_cpu_ms() - cpu_before);
  }
  double median = gw::bench::median(wall);
  std::printf("start page: %zu folders under the home folder, %zu entered by the search (at most %zu), %zu found\n",
              folders, entered, gw::look::kMaxFoldersEntered, found.size());
  std::printf("start page: %zu bytes; first %.1f ms, median %.1f ms wall, median %.1f ms processor (target under 300 ms)\n",
              bytes, wall.front(), median, gw::bench::median(cpu));
  if (generated) fs::remove_all(home);
  bool ok = entered <= gw::look::kMaxFoldersEntered && median < 300;
  std::printf("start page: %s\n", ok ? "within the bounds" : "OUT OF BOUNDS");
  return ok ? 0 : 1;
}
