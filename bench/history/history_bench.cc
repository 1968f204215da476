// Generates a repository of 25,000 commits with `git fast-import` and times the
// history walk of 20,000 of them (the change cost's walk) and the per-path
// statistics over its result. Target: the walk under 3 s.
//
// Usage: gw-history-bench [folder] [--commits N] [--generate-only]
//   With a folder, the repository is kept there and reused on the next run.
//   --commits sets the length of a newly generated history (default 25,000);
//   --generate-only checks the generated tree out and times nothing, for the
//   whole-command figures of bench/warm/warm.sh.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gw/history/change_cost.h"
#include "gw/history/path_summary.h"
#include "gw/history/test_repo.h"
#include "gw/history/walk.h"

namespace {

using gw::history::testing::run_program;

int kCommits = 25000;
constexpr int kFiles = 3000;

std::string file_text(int file, int version) {
  std::string s = fmt::format("// module {}\n", file);
  for (int i = 0; i < 12; ++i) s += fmt::format("export const v{}_{} = {};\n", file, i, i * file);
  return s + fmt::format("export const version = {};\n", version);
}

void data(std::string& out, const std::string& text) {
  out += fmt::format("data {}\n", text.size());
  out += text;
  out += '\n';
}

// A history with a main line, a short side branch merged back every 100
// commits, edits of 1 to 6 files per commit, some additions, deletions and
// renames, and an occasional documentation-only commit.
std::string fast_import_stream() {
  std::mt19937 rng(20240601);
  const char* exts[] = {".ts", ".tsx", ".rs", ".py", ".js", ".md"};
  std::vector<std::string> paths;
  std::vector<int> versions;
  for (int i = 0; i < kFiles; ++i) {
    const char* ext = exts[rng() % 6];
    paths.push_back(fmt::format("pkg{}/sub{}/file{}{}", i % 40, i % 7, i, ext));
    versions.push_back(0);
  }
  std::string out;
  int64_t time = 1'500'000'000;
  int mark = 0;
  int main_tip = 0;
  int renamed = 0;
  int added = 0;
  auto header = [&](const std::string& ref, const std::string& message) {
    out += fmt::format("commit {}\nmark :{}\n", ref, ++mark);
    out += fmt::format("author Bench <bench@example.com> {} +0000\n", time);
    out += fmt::format("committer Bench <bench@example.com> {} +0000\n", time);
    data(out, message);
    time += 600;
  };
  // Side-branch commits only modify files, and the merge replays them: the
  // commands build each tree from its first parent alone.
  std::string side_edits;
  auto edits = [&](int n, bool modify_only) {
    for (int e = 0; e < n; ++e) {
      size_t f = rng() % paths.size();
      int kind = modify_only ? 19 : static_cast<int>(rng() % 20);
      if (kind == 0 && paths.size() > 100) {
        out += fmt::format("D {}\n", paths[f]);
        paths.erase(paths.begin() + static_cast<long>(f));
        versions.erase(versions.begin() + static_cast<long>(f));
      } else if (kind == 1) {
        int pkg = static_cast<int>(rng() % 40);
        int sub = static_cast<int>(rng() % 7);
        std::string to = fmt::format("pkg{}/sub{}/moved{}-{}", pkg, sub, ++renamed, paths[f].substr(paths[f].rfind('/') + 1));
        out += fmt::format("R {} {}\n", paths[f], to);
        paths[f] = to;
      } else {
        if (kind == 2) {
          const char* ext = exts[rng() % 6];
          int pkg = static_cast<int>(rng() % 40);
          paths.push_back(fmt::format("pkg{}/new/added{}{}", pkg, ++added, ext));
          versions.push_back(0);
          f = paths.size() - 1;
        }
        size_t before = out.size();
        out += fmt::format("M 100644 inline {}\n", paths[f]);
        data(out, file_text(static_cast<int>(f), ++versions[f]));
        if (modify_only) side_edits += out.substr(before);
      }
    }
  };

  header("refs/heads/main", "initial import\n");
  for (size_t f = 0; f < paths.size(); ++f) {
    out += fmt::format("M 100644 inline {}\n", paths[f]);
    data(out, file_text(static_cast<int>(f), 0));
  }
  main_tip = mark;
  int made = 1;
  while (made < kCommits) {
    if (made % 100 == 50) {
      // Side branch of three commits from the current tip, merged back.
      int from = main_tip;
      for (int s = 0; s < 3; ++s) {
        header("refs/heads/side", fmt::format("side work {}\n", made));
        if (s == 0) out += fmt::format("from :{}\n", from);
        edits(1 + static_cast<int>(rng() % 3), true);
        ++made;
      }
      int side_tip = mark;
      header("refs/heads/main", fmt::format("Merge branch 'side' ({})\n", made));
      out += fmt::format("from :{}\nmerge :{}\n", main_tip, side_tip);
      out += side_edits;
      side_edits.clear();
      main_tip = mark;
      ++made;
      continue;
    }
    bool revert = rng() % 50 == 0;
    header("refs/heads/main", revert ? fmt::format("Revert \"change {}\"\n", made - 1)
                                     : fmt::format("change {}\n\nDetails of change {}.\n", made, made));
    out += fmt::format("from :{}\n", main_tip);
    if (rng() % 15 == 0) {
      out += fmt::format("M 100644 inline docs/notes{}.md\n", made % 30);
      data(out, fmt::format("notes {}\n", made));
    } else {
      edits(1 + static_cast<int>(rng() % 6), false);
    }
    main_tip = mark;
    ++made;
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  gw::history::testing::isolate_git_config();
  std::optional<std::filesystem::path> folder;
  bool generate_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--commits" && i + 1 < argc) {
      kCommits = std::max(2, std::atoi(argv[++i]));
    } else if (arg == "--generate-only") {
      generate_only = true;
    } else {
      folder = arg;
    }
  }
  bool keep = folder.has_value();
  std::filesystem::path dir = keep ? *folder : std::filesystem::temp_directory_path() / "gw-history-bench-repo";
  try {
    if (!std::filesystem::exists(dir / ".git")) {
      std::filesystem::create_directories(dir);
      auto start = std::chrono::steady_clock::now();
      run_program({"git", "init", "-q", "-b", "main"}, dir);
      run_program({"git", "fast-import", "--quiet"}, dir, fast_import_stream());
      std::printf("generated %d commits in %.2f s\n", kCommits, seconds_since(start));
    }
    if (generate_only) {
      run_program({"git", "checkout", "-q", "-f", "main"}, dir);
      return 0;
    }

    gw::history::WalkOptions options = gw::history::default_walk_options();
    for (int run = 1; run <= 3; ++run) {
      auto start = std::chrono::steady_clock::now();
      auto walk = gw::history::history_walk(dir, options);
      double walk_s = seconds_since(start);
      if (!walk || !walk->has_value()) {
        std::fprintf(stderr, "walk failed\n");
        return 1;
      }
      start = std::chrono::steady_clock::now();
      auto summaries = gw::history::path_summaries((*walk)->commits);
      double summary_s = seconds_since(start);
      std::printf("run %d: walk of %llu steps: %.3f s (%llu ms reported), %zu commits listed, %llu scanned; "
                  "%zu path summaries in %.3f s%s\n",
                  run, static_cast<unsigned long long>(options.max_commits), walk_s,
                  static_cast<unsigned long long>((*walk)->elapsed_ms), (*walk)->commits.size(),
                  static_cast<unsigned long long>((*walk)->scanned), summaries.size(), summary_s,
                  walk_s < 3.0 ? "" : "  [over the 3 s target]");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (!keep) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return 0;
}
