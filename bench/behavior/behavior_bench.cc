// The behaviour analysis of a one-file edit next to a cold scan of the same
// tree. Each corpus is copied into a scratch repository and given a scripted
// history (the whole tree, then commits that each touch a few files), so that
// the change cost has a history to walk; then one function body of one source
// file is edited in the work tree.
//
// Figures per corpus: the cold scan (analysis without a facts cache), the
// first behaviour analysis (which walks the history for the change cost and
// stores it) and the best of the later ones (change cost read back), with
// what they found as a check.
//
//   gw-behavior-bench [--commits N] [--rounds N] CORPUS...
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/extract/surface.h"
#include "gw/history/test_repo.h"
#include "gw/look/analysis.h"
#include "gw/look/behavior.h"
#include "gw/look/guards.h"
#include "gw/history/diff.h"
#include "gw/history/git.h"
#include "gw/store/theta.h"

namespace fs = std::filesystem;
using gw::history::testing::TestRepo;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool skipped_folder(const std::string& name) {
  return name == "__pycache__" || name == "node_modules" || name == ".git" || name == "target";
}

// Copies the regular files of `from` into `to`; links and caches stay behind.
// Answers the copied source files, sorted.
std::vector<std::string> copy_tree(const fs::path& from, const fs::path& to) {
  std::vector<std::string> sources;
  std::error_code ec;
  fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(ec)) {
      if (skipped_folder(it->path().filename().string())) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    fs::path rel = fs::relative(it->path(), from, ec);
    fs::create_directories((to / rel).parent_path(), ec);
    fs::copy_file(it->path(), to / rel, fs::copy_options::overwrite_existing, ec);
    std::string text = gw::core::path_to_slash_string(rel);
    if (gw::extract::file_surface(text, "").parsed) sources.push_back(text);
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

std::string read(const fs::path& p) { return gw::core::read_regular_file(p).value_or(""); }

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

// Edits one digit inside the body of the first function that has one, in the
// first non-test source file (from `start` on) that has such a function.
// Answers the edited path.
std::optional<std::string> edit_one_body(const fs::path& root, const std::vector<std::string>& sources,
                                         size_t start) {
  for (size_t k = 0; k < sources.size(); ++k) {
    const std::string& path = sources[(start + k) % sources.size()];
    if (gw::core::is_test_path(path)) continue;
    std::string text = read(root / path);
    gw::extract::FileSurface s = gw::extract::file_surface(path, text);
    if (s.has_syntax_error) continue;
    for (const gw::extract::SurfaceItem& item : s.items) {
      if (item.kind != gw::extract::SurfaceKind::Function || !item.clean || item.body_digest == gw::core::Digest{})
        continue;
      // A digit after the first line of the item, in code: the body digest moves.
      size_t body = text.find('\n', item.start_byte);
      for (size_t i = body; i != std::string::npos && i < item.end_byte; ++i) {
        if (text[i] < '1' || text[i] > '8' || (text[i - 1] != ' ' && text[i - 1] != '(')) continue;
        std::string edited = text;
        edited[i] = static_cast<char>(text[i] + 1);
        const gw::extract::SurfaceItem* after =
            gw::extract::find_surface_item(gw::extract::file_surface(path, edited).items, item.name);
        if (after == nullptr || after->body_digest == item.body_digest) continue;
        write(root / path, edited);
        return path;
      }
    }
  }
  return std::nullopt;
}

void run(const fs::path& corpus, int commits, int rounds) {
  TestRepo repo;
  const fs::path root = repo.dir();
  std::vector<std::string> sources = copy_tree(corpus, root);
  repo.write(".gitignore", ".gantrywell/\n");
  auto t0 = std::chrono::steady_clock::now();
  repo.commit("import");
  for (int c = 1; c < commits; ++c) {
    for (int k = 0; k < 3; ++k) {
      const std::string& path = sources[(static_cast<size_t>(c) * 7919 + static_cast<size_t>(k) * 104729) % sources.size()];
      std::ofstream(root / path, std::ios::app) << (path.ends_with(".py") ? "\n# touched\n" : "\n// touched\n");
    }
    repo.commit(fmt::format("touch {}", c));
  }
  double history_s = seconds_since(t0);
  std::optional<std::string> edited = edit_one_body(root, sources, sources.size() / 3);
  if (!edited) {
    fmt::print("{}: no function body to edit\n", corpus.string());
    return;
  }

  double cold = 1e300;
  gw::look::RepoAnalysis analysis;
  for (int r = 0; r < std::max(1, rounds / 2); ++r) {
    auto t = std::chrono::steady_clock::now();
    analysis = gw::look::analyze_uncached(root);
    cold = std::min(cold, seconds_since(t));
  }
  auto t = std::chrono::steady_clock::now();
  gw::look::BehaviorAnalysis first = gw::look::analyze_behavior(analysis);
  double first_s = seconds_since(t);
  double warm = 1e300;
  gw::look::BehaviorAnalysis b;
  for (int r = 0; r < rounds; ++r) {
    t = std::chrono::steady_clock::now();
    b = gw::look::analyze_behavior(analysis);
    warm = std::min(warm, seconds_since(t));
  }
  // The stages that do not depend on the size of the change, on their own.
  auto stage = [&](auto work) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
      auto t1 = std::chrono::steady_clock::now();
      work();
      best = std::min(best, seconds_since(t1));
    }
    return best * 1e3;
  };
  double theta_ms = stage([&] { (void)gw::store::load_theta(root); });
  double status_ms = stage([&] { (void)gw::history::worktree_status(root, true); });
  gw::history::Repository handle = gw::history::open_repository(root);
  double guards_ms = stage([&] { (void)gw::look::find_test_guards(analysis, handle.get(), std::nullopt); });
  size_t tests = 0;
  analysis.extraction.files.for_each([&](uint32_t, std::string_view p) { tests += gw::core::is_test_path(p); });
  fmt::print("{}\n  {} files ({} tests), {} commits (made in {:.1f} s); edited {}\n", corpus.string(),
             analysis.extraction.files.length(), tests, commits, history_s, *edited);
  std::string found;
  for (const gw::look::ItemChange& c : b.changes) {
    found += fmt::format(" {} {}{}", c.name, gw::look::change_kind_text(c.change), c.guarded ? " (guarded)" : "");
  }
  fmt::print("  found:{}; grade {}, {} guarding tests\n", found,
             b.evidence.empty() ? "-" : gw::look::evidence_grade_text(b.evidence[0].grade),
             b.evidence.empty() ? 0 : b.evidence[0].guards.size());
  fmt::print("  cold scan {:8.1f} ms\n  behaviour {:8.1f} ms first (change cost computed), {:.1f} ms later "
             "({:.0f}% of the cold scan)\n",
             cold * 1e3, first_s * 1e3, warm * 1e3, 100.0 * warm / cold);
  fmt::print("  of which: change cost read {:.1f} ms, work-tree status {:.1f} ms, all test guards {:.1f} ms\n\n",
             theta_ms, status_ms, guards_ms);
  if (b.changes.size() != first.changes.size() || b.files != 1) fmt::print(stderr, "  unexpected result\n");
}

}  // namespace

int main(int argc, char** argv) {
  int commits = 40, rounds = 5;
  std::vector<fs::path> corpora;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--commits" && i + 1 < argc) {
      commits = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      corpora.emplace_back(a);
    }
  }
  if (corpora.empty()) {
    fmt::print(stderr, "usage: gw-behavior-bench [--commits N] [--rounds N] CORPUS...\n");
    return 2;
  }
  for (const fs::path& c : corpora) run(c, commits, rounds);
  return 0;
}
