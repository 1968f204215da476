// Walks a tree several times and prints the rate in files per second. Without
// an argument it generates a tree of 50,000 files first: nested source
// folders with ignore files, a git marker, and an ignored dependency folder.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gw/extract/walk.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 50000;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// 50,000 files: 40,000 in a source tree (four levels, mixed extensions, some
// ignored) and 10,000 in node_modules, which the walk must not enter.
void generate(const fs::path& root) {
  std::mt19937 rng(42);
  const char* exts[] = {"ts", "tsx", "js", "rs", "py", "json", "md", "d.ts", "css", "mjs"};
  write(root / ".git" / "HEAD", "ref: refs/heads/main\n");
  write(root / ".gitignore", "*.log\n/tmp/\ngenerated/\n!generated/keep.ts\n");
  int made = 0;
  for (int a = 0; a < 20 && made < 40000; ++a) {
    for (int b = 0; b < 20 && made < 40000; ++b) {
      fs::path dir = root / fmt::format("packages/p{}/src/m{}", a, b);
      if (b % 5 == 0) write(dir / ".gitignore", "*.snap\nfixtures/**/*.json\n");
      if (b % 7 == 0) write(dir / ".ignore", "*.bench.ts\n");
      for (int f = 0; f < 100; ++f, ++made) {
        write(dir / fmt::format("{}file{}.{}", f % 4 == 0 ? "deep/er/" : "", f, exts[rng() % std::size(exts)]), "");
      }
    }
  }
  for (int i = 0; made < kFiles; ++i, ++made) {
    write(root / fmt::format("node_modules/dep{}/index{}.js", i / 50, i), "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  bool generated = argc < 2;
  if (generated) {
    std::string pattern = (fs::temp_directory_path() / "gw-walk-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    root = pattern;
    generate(root);
  } else {
    root = argv[1];
  }
  size_t in_tree = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) ++in_tree;
  }

  std::vector<double> ms;
  size_t listed = 0;
  for (int run = 0; run < 7; ++run) {
    auto start = std::chrono::steady_clock::now();
    listed = gw::extract::walk_sources(root).size();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  double median = ms[ms.size() / 2];
  std::printf("walk: %zu files in the tree, %zu source files listed\n", in_tree, listed);
  std::printf("walk: best %.1f ms, median %.1f ms, %.0f files/s (median, files in the tree)\n", ms.front(), median,
              in_tree / (median / 1000.0));
  if (generated) fs::remove_all(root);
  return 0;
}
