// Extraction over real source trees: import extraction, public surfaces and
// function shapes, each against bare tree-sitter parsing of the same files, on
// one thread and on many.
//
//   gw-bench-extract [--threads 1,2,4,8] [--rounds N] FOLDER...
//
// --rounds 0 runs the checks alone (for sanitizer builds).
//
// Every source file below the folders is read into memory first, so the
// figures measure parsing and walking, not the disk. The run also serves as a
// robustness check: every file is extracted, whatever it holds, and every
// surface is checked for the promises its readers rely on (items sorted and
// unique by name, ranges inside the file); the exit status is 1 when one fails.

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
#include "gw/extract/shape.h"
#include "gw/extract/surface.h"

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

void surface(const SourceFile& f) {
  gw::extract::FileSurface s = gw::extract::file_surface(f.path, f.text);
  g_sink.fetch_add(s.items.size() + s.digest[0], std::memory_order_relaxed);
}

void shapes(const SourceFile& f) {
  auto shapes = gw::extract::function_shapes(f.path, f.text);
  if (!shapes) return;
  uint64_t n = 0;
  for (const gw::extract::FunctionShape& s : *shapes) {
    if (s.tokens.size() >= 50 && !s.name.empty()) n += gw::extract::shingle_set(s.tokens).size();
  }
  g_sink.fetch_add(n, std::memory_order_relaxed);
}

// What one file's surface and shapes gave, for the totals and the checks.
struct SurfaceTally {
  uint64_t items = 0, exported = 0, unreliable = 0, shapes = 0, compared = 0, tokens = 0;
  uint64_t unparsed = 0, syntax_errors = 0, test_modules = 0;
  std::vector<std::string> faults;

  void add(const SurfaceTally& o) {
    items += o.items;
    exported += o.exported;
    unreliable += o.unreliable;
    shapes += o.shapes;
    compared += o.compared;
    tokens += o.tokens;
    unparsed += o.unparsed;
    syntax_errors += o.syntax_errors;
    test_modules += o.test_modules;
    faults.insert(faults.end(), o.faults.begin(), o.faults.end());
  }
};

SurfaceTally check_surface(const SourceFile& f) {
  SurfaceTally t;
  gw::extract::FileSurface s = gw::extract::file_surface(f.path, f.text);
  auto fault = [&](const std::string& what) { t.faults.push_back(f.path + ": " + what); };
  if (!s.parsed) ++t.unparsed;
  t.syntax_errors += s.has_syntax_error;
  t.test_modules += s.has_test_module;
  for (size_t i = 0; i < s.items.size(); ++i) {
    const gw::extract::SurfaceItem& item = s.items[i];
    ++t.items;
    t.exported += item.exported;
    t.unreliable += !item.reliable;
    if (i > 0 && !(s.items[i - 1].name < item.name)) fault("items out of order at " + item.name);
    if (item.start_byte > item.end_byte || item.end_byte > f.text.size()) fault("byte range of " + item.name);
    if (item.start_line > item.end_line || item.start_line == 0) fault("line range of " + item.name);
  }
  auto tokens = gw::extract::normalized_tokens(f.path, f.text);
  if (tokens.has_value() != s.parsed) fault("tokens and surface disagree on parsing");
  if (auto shapes = gw::extract::function_shapes(f.path, f.text)) {
    for (const gw::extract::FunctionShape& sh : *shapes) {
      ++t.shapes;
      t.tokens += sh.tokens.size();
      if (sh.tokens.size() < 50 || sh.name.empty()) continue;
      ++t.compared;
      auto set = gw::extract::shingle_set(sh.tokens);
      if (set.empty() || !std::is_sorted(set.begin(), set.end())) fault("shingle set of " + sh.name);
    }
  } else if (s.parsed) {
    fault("shapes and surface disagree on parsing");
  }
  return t;
}

struct Times {
  double bare = 1e300;
  double work = 1e300;
};

// Best wall times in seconds of `rounds` passes over all files with `threads`
// threads. Bare and work passes alternate, so that a busy machine slows both
// alike.
Times measure(const std::vector<SourceFile>& files, int threads, int rounds, void (*work)(const SourceFile&)) {
  tbb::task_arena arena(threads);
  auto pass = [&](auto run) {
    auto start = std::chrono::steady_clock::now();
    arena.execute([&] {
      tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) { run(files[i]); });
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  Times best;
  for (int r = 0; r < rounds; ++r) {
    best.bare = std::min(best.bare, pass(bare_parse));
    best.work = std::min(best.work, pass(work));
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
      rounds = std::max(0, std::atoi(argv[++i]));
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

  // The surface and shape checks run on the pool, each file in its own slot.
  std::vector<SurfaceTally> slots(files.size());
  tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) { slots[i] = check_surface(files[i]); });
  SurfaceTally total;
  for (const SurfaceTally& t : slots) total.add(t);
  fmt::print("{} surface items ({} exported, {} unreliable), {} unparsed, {} with syntax errors, {} with a test "
             "module\n{} function shapes of {} tokens, {} of them big enough to compare\n\n",
             total.items, total.exported, total.unreliable, total.unparsed, total.syntax_errors,
             total.test_modules, total.shapes, total.tokens, total.compared);
  for (const std::string& f : total.faults) fmt::print(stderr, "fault: {}\n", f);
  if (rounds == 0) return total.faults.empty() ? 0 : 1;

  struct Work {
    const char* name;
    void (*run)(const SourceFile&);
  };
  const Work works[] = {{"imports", extract}, {"surfaces", surface}, {"shapes", shapes}};
  fmt::print("{:>8} {:>7}  {:>12} {:>9}  {:>12} {:>9}  {:>11} {:>8}\n", "work", "threads", "bare files/s",
             "MiB/s", "work files/s", "MiB/s", "bare/work", "scaling");
  for (const Work& w : works) {
    double base = 0;
    for (int n : threads) {
      Times t = measure(files, n, rounds, w.run);
      if (base == 0) base = t.work;
      fmt::print("{:>8} {:>7}  {:>12.0f} {:>9.2f}  {:>12.0f} {:>9.2f}  {:>10.1f}% {:>7.2f}x\n", w.name, n,
                 files.size() / t.bare, mib / t.bare, files.size() / t.work, mib / t.work,
                 100.0 * t.bare / t.work, base / t.work);
    }
  }
  if (!total.faults.empty()) return 1;
  return g_sink.load() == 0xFFFFFFFFFFFFFFFFULL ? 1 : 0;
}
