// Tests of the conflict operation against git's own merge: the two agree on conflicting files.
// They run on a copy of a real tree (a part of the Python standard library,
// present wherever Python is) with scripted branch pairs: edits to the same,
// adjacent and distant lines, deletions, renames and additions on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gw/core/fs.h"
#include "gw/engine/compare/conflict.h"
#include "gw/history/test_repo.h"
#include "gw/look/analysis.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using history::testing::run_program;
using history::testing::TestRepo;

const fs::path kCorpus = "/usr/lib/python3.11";
const char* kFolders[] = {"email", "json", "asyncio"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class Oracle {
 public:
  Oracle() {
    repo_.write(".gitignore", ".gantrywell/\n");
    for (const char* folder : kFolders) {
      for (const auto& entry : fs::recursive_directory_iterator(kCorpus / folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".py") continue;
        std::string rel = fs::relative(entry.path(), kCorpus).generic_string();
        std::string text = core::read_regular_file(entry.path()).value_or("");
        if (lines_of(text).size() < 40) continue;
        repo_.write(rel, text);
        files_.push_back(rel);
      }
    }
    std::sort(files_.begin(), files_.end());
    repo_.commit("the tree");
  }

  const std::vector<std::string>& files() const { return files_; }
  TestRepo& repo() { return repo_; }

  std::string read(const std::string& path) const {
    return core::read_regular_file(repo_.dir() / path).value_or("");
  }
  void edit_line(const std::string& path, size_t line, const std::string& side) {
    std::vector<std::string> lines = lines_of(read(path));
    lines[line] = "# changed on " + side + " at " + std::to_string(line);
    repo_.write(path, joined(lines));
  }
  void rename(const std::string& from, const std::string& to) { repo_.git({"mv", from, to}); }

  // Makes branch `name` from main with `work` done on it.
  void branch(const std::string& name, const std::function<void()>& work) {
    repo_.git({"checkout", "-q", "-B", name, "main"});
    work();
    repo_.commit(name);
    repo_.git({"checkout", "-q", "main"});
  }

  // The file names git's own merge reports as conflicted.
  std::vector<std::string> git_names(const std::string& a, const std::string& b) const {
    std::string out = run_program(
        {"sh", "-c", "git merge-tree --write-tree --name-only --no-messages \"$0\" \"$1\"; true", a, b}, repo_.dir());
    std::vector<std::string> names = lines_of(out);
    if (!names.empty()) names.erase(names.begin());  // the tree id
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  TestRepo repo_;
  std::vector<std::string> files_;
};

// One scripted pair: what each side does and how many files both sides
// renamed differently (git names the old path and both new ones of each;
// we name one of them per file).
struct Pair {
  std::function<void(Oracle&)> a;
  std::function<void(Oracle&)> b;
  size_t renamed_apart = 0;
};

Pair scripted(size_t i, const std::vector<std::string>& files) {
  const std::string f = files[(i * 7) % files.size()];
  const std::string g = files[(i * 7 + 3) % files.size()];
  const std::string h = files[(i * 7 + 5) % files.size()];
  const size_t l = 5 + i % 20;
  auto stem = [](const std::string& p) { return p.substr(0, p.size() - 3); };
  switch (i % 13) {
    case 0:  // the same line
      return {[=](Oracle& o) { o.edit_line(f, l, "a"); }, [=](Oracle& o) { o.edit_line(f, l, "b"); }};
    case 1:  // distant lines
      return {[=](Oracle& o) { o.edit_line(f, l, "a"); }, [=](Oracle& o) { o.edit_line(f, l + 12, "b"); }};
    case 2:  // adjacent lines
      return {[=](Oracle& o) { o.edit_line(f, l, "a"); }, [=](Oracle& o) { o.edit_line(f, l + 1, "b"); }};
    case 3:  // modified against deleted
      return {[=](Oracle& o) { o.edit_line(f, l, "a"); }, [=](Oracle& o) { o.repo().remove(f); }};
    case 4:  // renamed against modified
      return {[=](Oracle& o) { o.rename(f, stem(f) + "_moved.py"); }, [=](Oracle& o) { o.edit_line(f, l, "b"); }};
    case 5:  // added on both sides, differently
      return {[=](Oracle& o) { o.repo().write(stem(f) + "_new.py", "a = 1\n"); },
              [=](Oracle& o) { o.repo().write(stem(f) + "_new.py", "b = 2\n"); }};
    case 6:  // added on both sides alike
      return {[=](Oracle& o) { o.repo().write(stem(f) + "_new.py", "same = 1\n"); },
              [=](Oracle& o) { o.repo().write(stem(f) + "_new.py", "same = 1\n"); }};
    case 7:  // renamed differently on both sides
      return {[=](Oracle& o) { o.rename(f, stem(f) + "_left.py"); },
              [=](Oracle& o) { o.rename(f, stem(f) + "_right.py"); }, 1};
    case 8:  // deleted on both sides
      return {[=](Oracle& o) { o.repo().remove(f); }, [=](Oracle& o) { o.repo().remove(f); }};
    case 9:  // several at once
      return {[=](Oracle& o) {
                o.edit_line(f, l, "a");
                o.repo().remove(g);
                o.edit_line(h, l + 2, "a");
              },
              [=](Oracle& o) {
                o.edit_line(f, l, "b");
                o.edit_line(g, l, "b");
                o.rename(h, stem(h) + "_moved.py");
                o.repo().write(stem(f) + "_added.py", "b = 1\n");
              }};
    case 10:  // renamed against deleted
      return {[=](Oracle& o) { o.rename(f, stem(f) + "_moved.py"); }, [=](Oracle& o) { o.repo().remove(f); }};
    case 11:  // renamed alike on both sides
      return {[=](Oracle& o) { o.rename(f, stem(f) + "_moved.py"); },
              [=](Oracle& o) { o.rename(f, stem(f) + "_moved.py"); }};
    default:  // renamed and edited on one side, the same line edited on the other
      return {[=](Oracle& o) {
                o.edit_line(f, l, "a");
                o.rename(f, stem(f) + "_moved.py");
              },
              [=](Oracle& o) { o.edit_line(f, l, "b"); }};
  }
}

TEST(ConflictOracle, GitConflictsMatchGitsOwnMerge) {
  ASSERT_TRUE(fs::is_directory(kCorpus / "email")) << "the test needs the Python standard library at " << kCorpus;
  Oracle o;
  ASSERT_GE(o.files().size(), 40u);
  for (size_t i = 0; i < 50; ++i) {
    Pair p = scripted(i, o.files());
    std::string a = "p" + std::to_string(i) + "a", b = "p" + std::to_string(i) + "b";
    o.branch(a, [&] { p.a(o); });
    o.branch(b, [&] { p.b(o); });
  }
  look::RepoAnalysis analysis = look::analyze_uncached(o.repo().dir());
  size_t with_conflicts = 0;
  for (size_t i = 0; i < 50; ++i) {
    SCOPED_TRACE("pair " + std::to_string(i));
    std::string a = "p" + std::to_string(i) + "a", b = "p" + std::to_string(i) + "b";
    std::string before = o.repo().git({"count-objects", "-v"});
    ConflictReport r = conflict_op(analysis, a, b);
    ASSERT_TRUE(r.available) << r.why.value_or("");
    EXPECT_EQ(o.repo().git({"count-objects", "-v"}), before) << "the comparison wrote into the repository";
    std::vector<std::string> git = o.git_names(a, b);
    if (!git.empty()) ++with_conflicts;
    size_t apart = scripted(i, o.files()).renamed_apart;
    if (apart == 0) {
      EXPECT_EQ(r.git_conflicts, git);
    } else {
      EXPECT_EQ(r.git_conflicts.size(), apart);
      for (const std::string& name : r.git_conflicts) {
        EXPECT_TRUE(std::binary_search(git.begin(), git.end(), name)) << name;
      }
    }
  }
  // The script reaches both outcomes often.
  EXPECT_GE(with_conflicts, 20u);
  EXPECT_LE(with_conflicts, 40u);
}

}  // namespace
}  // namespace gw::engine
