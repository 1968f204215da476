// Import extraction over real source trees: throughput against bare
// tree-sitter parsing of the same files, on one thread and on many.
//
//   gw-bench-extract [--threads 1,2,4,8] [--rounds N] FOLDER...
//
// Every source file below the folders is read into memory first, so the
// figures measure parsing and walking, not the disk. The run also serves as a
// robustness check: every file is extracted, whatever it holds.

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <fmt/core.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/extract/imports.h"
#include "gw/extract/parsers.h"

namespace fs = std::filesystem;
using gw::extract::Grammar;
using gw::extract::PathLanguage;

namespace {

struct SourceFile {
  std::string path;
  std::string text;
  PathLanguage lang;
};

std::vector<SourceFile> load(const std::vector<std::string>& folders) {
  std::vector<SourceFile> files;
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      std::string path = gw::core::path_to_string(it->path());
      PathLanguage lang = gw::extract::language_of_path(path);
      if (lang == PathLanguage::None) continue;
      auto bytes = gw::core::read_regular_file(it->path());
      if (!bytes) continue;
      files.push_back({std::move(path), std::move(*bytes), lang});
    }
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

// Bare parsing keeps its own parsers, apart from the extraction's.
gw::extract::ParserSet& bare_parsers() {
  thread_local gw::extract::ParserSet set;
  return set;
}

void bare_parse(const SourceFile& f) {
  auto parser = bare_parsers().borrow(static_cast<Grammar>(f.lang));
  TSTree* tree = ts_parser_parse_string_encoding(parser.get(), nullptr, f.text.data(),
                                                 static_cast<uint32_t>(f.text.size()), TSInputEncodingUTF8);
  if (tree != nullptr) ts_tree_delete(tree);
}

std::atomic<uint64_t> g_sink{0};

void extract(const SourceFile& f) {
  gw::extract::FileFacts facts = gw::extract::parse_file_imports(0, f.path, f.text);
  g_sink.fetch_add(facts.imports.size() + facts.nonliteral, std::memory_order_relaxed);
}

struct Times {
  double bare = 1e300;
  double extract = 1e300;
};

// Best wall times in seconds of `rounds` passes over all files with `threads`
// threads. Bare and extraction passes alternate, so that a busy machine slows
// both alike.
Times measure(const std::vector<SourceFile>& files, int threads, int rounds) {
  tbb::task_arena arena(threads);
  auto pass = [&](auto work) {
    auto start = std::chrono::steady_clock::now();
    arena.execute([&] {
      tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) { work(files[i]); });
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  Times best;
  for (int r = 0; r < rounds; ++r) {
    best.bare = std::min(best.bare, pass(bare_parse));
    best.extract = std::min(best.extract, pass(extract));
  }
  return best;
}

std::vector<int> parse_threads(const std::string& text) {
  std::vector<int> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    int n = std::atoi(text.substr(pos, comma - pos).c_str());
    if (n > 0) out.push_back(n);
    pos = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int all = tbb::info::default_concurrency();
  std::vector<int> threads = {1, all};
  int rounds = 5;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = parse_threads(argv[++i]);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.empty() || threads.empty()) {
    fmt::print(stderr, "usage: gw-bench-extract [--threads 1,2,4,8] [--rounds N] FOLDER...\n");
    return 2;
  }

  std::vector<SourceFile> files = load(folders);
  double mib = 0;
  size_t per_lang[4] = {};
  for (const SourceFile& f : files) {
    mib += static_cast<double>(f.text.size()) / (1024.0 * 1024.0);
    ++per_lang[static_cast<size_t>(f.lang)];
  }
  fmt::print("{} files, {:.1f} MiB (ts {}, tsx/js {}, rust {}, python {}), {} rounds, best of each\n",
             files.size(), mib, per_lang[0], per_lang[1], per_lang[2], per_lang[3], rounds);
  if (files.empty()) return 0;

  // One untimed pass creates every thread's parsers and checks every file.
  uint64_t imports = 0, nonliteral = 0, mods = 0;
  for (const SourceFile& f : files) {
    auto facts = gw::extract::parse_file_imports(0, f.path, f.text);
    imports += facts.imports.size();
    nonliteral += facts.nonliteral;
    mods += facts.mods.size();
  }
  fmt::print("{} imports, {} module declarations, {} non-literal\n\n", imports, mods, nonliteral);

  fmt::print("{:>7}  {:>12} {:>9}  {:>12} {:>9}  {:>11} {:>8}\n", "threads", "bare files/s", "MiB/s",
             "extr files/s", "MiB/s", "extr/bare", "scaling");
  double base = 0;
  for (int n : threads) {
    Times t = measure(files, n, rounds);
    double bare = t.bare, extr = t.extract;
    if (base == 0) base = extr;
    fmt::print("{:>7}  {:>12.0f} {:>9.2f}  {:>12.0f} {:>9.2f}  {:>10.1f}% {:>7.2f}x\n", n, files.size() / bare,
               mib / bare, files.size() / extr, mib / extr, 100.0 * bare / extr, base / extr);
  }
  return g_sink.load() == 0xFFFFFFFFFFFFFFFFULL ? 1 : 0;
}
