/*
 * Checks the source walk against folder trees built on disk, mostly by comparing whole path lists,
 * so that a wrong order fails as surely as a missing or an extra path. The earlier tests spell out
 * the expected list by hand, and IgnoreCase does so as a table of small trees. The last two take
 * it from git: they set up a repository with ignore rules, commit it, add untracked files and
 * compare the walk with git_oracle, which puts git's own listing through the walk's name filter.
 * Both are skipped where git does not run.
 */
#include "gw/extract/walk.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "gw/core/test_command.h"
#include "gw/core/test_tree.h"

namespace gw::extract {
namespace {

namespace fs = std::filesystem;
using core::testing::TestTree;

std::vector<std::string> paths_of(const std::vector<WalkedFile>& files) {
  std::vector<std::string> out;
  for (const WalkedFile& f : files) out.push_back(f.path);
  return out;
}

std::vector<std::string> walk_paths(const fs::path& root) { return paths_of(walk_sources(root)); }

TEST(WalkSources, ListsSourceFilesAndSkipsWhatTheRulesExclude) {
  TestTree t;
  for (const char* ext : {"ts", "js", "rs", "py", "tsx", "mts", "cts", "jsx", "mjs", "cjs", "pyi"}) {
    t.write(std::string("all/a.") + ext);
  }
  // Extensions are matched by case, so a.TS and App.TSX stay out. A name that is nothing but an
  // extension, such as ".ts", is no source file either.
  for (const char* name : {"all/a.txt", "all/a.json", "all/Makefile", "all/a.TS", "all/App.TSX", "all/.ts",
                           "all/types.d.ts", "all/.d.ts"}) {
    t.write(name);
  }
  t.write("all/types.d.mts");  // only ".d.ts" is a declaration file
  t.write("all/a.b.ts");
  t.write(".eslintrc.js");  // hidden files are walked
  t.write("src/.eslintrc.cjs");
  t.write(".config/x.js");  // hidden folders are not
  t.write("src/.cache/y.ts");
  // Among these folders is a `.git` at the root itself. The root's files are still expected below,
  // since the nested-repository rule applies to folders under the root and not to the root.
  for (const char* skipped : {"out", "dist", ".git", "venv", ".tox", "build", ".next", ".nuxt", ".venv", ".eggs",
                              "target", "vendor", ".turbo", "coverage", ".svelte-kit", "__pycache__", ".mypy_cache",
                              ".ruff_cache", "node_modules", "site-packages", ".pytest_cache", "__pypackages__",
                              "lib.egg-info", "x.egg-info"}) {
    t.write(std::string(skipped) + "/in.ts");
    t.write(std::string("deep/a/b/c/d/") + skipped + "/in.ts");
  }
  t.write("egg-info/kept.ts");  // shorter than 9 bytes before the suffix rule applies
  t.write("packages/web/dist/index.js");
  t.write("crates/x/target/debug/build.rs");
  t.write("crates/x/src/lib.rs");
  t.write("checkout/.git", "gitdir: /nowhere\n");  // a worktree or submodule checkout
  t.write("checkout/inner.ts");
  // Here `.git` is a folder, in checkout/ above it is a plain file; either one marks a nested
  // repository. Only the folder that holds it is left out: sub/ok.ts, one level up, stays.
  t.write("sub/repo/.git/HEAD");
  t.write("sub/repo/inner.ts");
  t.write("sub/ok.ts");
  t.write("a.ts");
  t.write("a/b.ts");
  t.symlink("../a.ts", "links/to-file.ts");
  t.symlink("../src", "links/to-folder");
  t.symlink("/usr/lib", "links/outside");
  t.fifo("links/pipe.ts");

  EXPECT_EQ(walk_paths(t.root()),
            (std::vector<std::string>{
                ".eslintrc.js", "a.ts", "a/b.ts", "all/a.b.ts", "all/a.cjs", "all/a.cts", "all/a.js", "all/a.jsx",
                "all/a.mjs", "all/a.mts", "all/a.py", "all/a.pyi", "all/a.rs", "all/a.ts", "all/a.tsx",
                "all/types.d.mts", "crates/x/src/lib.rs", "egg-info/kept.ts", "src/.eslintrc.cjs", "sub/ok.ts"}));
}

TEST(WalkSources, RecordsStampsAndKeepsItsOrder) {
  TestTree t;
  t.write("b.ts", "12345");
  t.write("a/z.py", "x");
  t.write("a.rs", "");
  // The first element is the access time, the second the modification time. 1700000000 s and
  // 123456789 ns must come back as 1700000000 * 10^9 + 123456789. The call follows the write,
  // which would otherwise set the time anew.
  timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (t / "b.ts").c_str(), times, 0), 0);

  std::vector<WalkedFile> files = walk_sources(t.root());
  ASSERT_EQ(paths_of(files), (std::vector<std::string>{"a.rs", "a/z.py", "b.ts"}));  // byte order: '.' < '/'
  EXPECT_EQ(files[2].modified, 1700000000123456789u);
  EXPECT_EQ(files[2].size, 5u);
  EXPECT_EQ(files[2].stamp(), (FileStamp{1700000000123456789u, 5}));
  EXPECT_EQ(files[0].size, 0u);
  // A second walk of an unchanged tree must agree in path, time and size, as the defaulted
  // operator== compares all three.
  EXPECT_EQ(walk_sources(t.root()), files);
}

TEST(WalkSources, RootIsUsedAsGiven) {
  EXPECT_TRUE(walk_sources("/nonexistent/gw-walk-root").empty());
  TestTree t;
  t.write(".hidden-root/x.ts");
  t.write(".hidden-root/.inner/y.ts");
  // The hidden-folder rule spares the root, whose name starts with a dot, but still drops .inner
  // below it.
  EXPECT_EQ(walk_paths(t / ".hidden-root"), std::vector<std::string>{"x.ts"});
  // A relative root with "." components gives the same relative paths.
  fs::path old = fs::current_path();
  fs::current_path(t.root());
  EXPECT_EQ(walk_paths("./.hidden-root/."), std::vector<std::string>{"x.ts"});
  // The working directory belongs to the whole process, so it is put back before anything else
  // resolves a relative path.
  fs::current_path(old);
  // A root that is a link to a folder is entered; links below it are not.
  t.symlink(".hidden-root", "link-root");
  EXPECT_EQ(walk_paths(t / "link-root"), std::vector<std::string>{"x.ts"});
}

TEST(WalkSources, NamesThatAreNotUtf8BecomeReplacementCharacters) {
  TestTree t;
  t.write("ok.ts");
  t.write("bad\xff.ts");
  t.write("bad\xfe.ts");  // the same text once decoded: listed once
  // Both raw names decode to "bad", the three bytes of U+FFFD and ".ts", so two files on disk
  // yield one entry.
  EXPECT_EQ(walk_paths(t.root()), (std::vector<std::string>{"bad\xEF\xBF\xBD.ts", "ok.ts"}));
}

// Folders are listed by several threads at once: in each folder the name
// with the smaller raw bytes is kept, whichever thread listed it.
TEST(WalkSources, TwinNamesInManyFoldersKeepTheSmallerRawName) {
  TestTree t;
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    // Every third folder lies two levels deeper: i = 3 gives f103/deep/er, i = 4 gives f104.
    // Counting from 100 keeps the numbers three digits wide.
    std::string folder = "f" + std::to_string(100 + i) + (i % 3 == 0 ? "/deep/er" : "");
    // The twins differ in length so that the size tells which one was kept: 2 bytes for \xff, 1
    // byte for \xfe.
    t.write(folder + "/bad\xff.ts", "ff");
    t.write(folder + "/bad\xfe.ts", "f");
    t.write(folder + "/ok.ts", "ok!");
    expected.push_back(folder + "/bad\xEF\xBF\xBD.ts");
    expected.push_back(folder + "/ok.ts");
  }
  std::sort(expected.begin(), expected.end());
  std::vector<WalkedFile> files = walk_sources(t.root());
  ASSERT_EQ(paths_of(files), expected);
  // \xfe is the smaller raw byte, so each decoded twin must report 1 byte; a 2 here means that the
  // \xff file won. "ok!" accounts for the 3.
  for (const WalkedFile& f : files) EXPECT_EQ(f.size, f.path.ends_with("ok.ts") ? 3u : 1u) << f.path;
}

// One tree and what the walk should leave of it. `expected` may also name files without a source
// extension; the test drops those before it compares.
struct IgnoreCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // path, text
  std::vector<std::string> expected;
};

TEST(WalkSources, HonoursIgnoreFiles) {
  const IgnoreCase cases[] = {
      {"without git, .gitignore files do not count but .ignore files do",
       {{".gitignore", "a.ts\n"}, {".ignore", "b.ts\n"}, {"a.ts", ""}, {"b.ts", ""}},
       {".gitignore", "a.ts"}},
      {"with git, both count",
       {{".git/HEAD", ""}, {".gitignore", "a.ts\n"}, {".ignore", "b.ts\n"}, {"a.ts", ""}, {"b.ts", ""}, {"c.ts", ""}},
       {"c.ts"}},
      {"a .jj folder makes git rules apply from its folder down",
       {{".gitignore", "*.ts\n"}, {"jj/.jj/repo", ""}, {"jj/.gitignore", "a.ts\n"}, {"jj/a.ts", ""}, {"jj/b.ts", ""},
        {"x.ts", ""}},
       {"jj/b.ts", "x.ts"}},
      {".ignore re-includes what .gitignore excludes",
       {{".git/HEAD", ""}, {".gitignore", "*.js\n"}, {".ignore", "!keep.js\n"}, {"keep.js", ""}, {"drop.js", ""}},
       {"keep.js"}},
      {".ignore re-includes a folder that .gitignore excludes",
       {{".git/HEAD", ""}, {".gitignore", "gen/\n"}, {".ignore", "!gen/\n"}, {"gen/a.ts", ""}},
       {"gen/a.ts"}},
      {"a deeper ignore file overrides a shallower one",
       {{".ignore", "*.py\n"}, {"sub/.ignore", "!main.py\n"}, {"sub/main.py", ""}, {"sub/other.py", ""},
        {"main.py", ""}},
       {"sub/main.py"}},
      {"an excluded folder cannot be re-entered from inside",
       {{".ignore", "gen/\n"}, {"gen/.ignore", "!*.ts\n"}, {"gen/a.ts", ""}},
       {}},
      {"patterns of a nested file are relative to its folder",
       {{".git/HEAD", ""}, {"sub/.gitignore", "/top.ts\nlib/*.ts\n"}, {"sub/top.ts", ""}, {"sub/deeper/top.ts", ""},
        {"sub/lib/x.ts", ""}, {"sub/lib/y/x.ts", ""}, {"top.ts", ""}},
       {"sub/deeper/top.ts", "sub/lib/y/x.ts", "top.ts"}},
      {"info/exclude counts below every .gitignore",
       {{".git/info/exclude", "*.ts\n"}, {".gitignore", "!keep.ts\n"}, {"keep.ts", ""}, {"drop.ts", ""}},
       {"keep.ts"}},
      {"info/exclude of a linked worktree is read from the common folder",
       {{".git", "gitdir: meta/worktrees/w\n"}, {"meta/worktrees/w/commondir", "../..\n"},
        {"meta/info/exclude", "drop.ts\n"}, {"drop.ts", ""}, {"keep.ts", ""}},
       {"keep.ts", "meta/worktrees/w/commondir"}},
      {"an ignore file that cannot be read is skipped",
       {{".ignore/inner", ""}, {"a.ts", ""}},
       {"a.ts"}},
  };
  for (const IgnoreCase& c : cases) {
    // A fresh tree for each case keeps the ignore files and `.git` entries of one from acting on
    // the next.
    TestTree t;
    for (const auto& [path, text] : c.files) t.write(path, text);
    std::vector<std::string> got = walk_paths(t.root());
    std::erase_if(got, [](const std::string& p) { return p == ".gitignore"; });
    std::vector<std::string> expected = c.expected;
    // For a path without '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken as the name. This removes entries such as meta/worktrees/w/commondir, which the walk
    // does not list.
    std::erase_if(expected, [&](const std::string& p) { return !is_source_name(p.substr(p.rfind('/') + 1)); });
    EXPECT_EQ(got, expected) << c.name;
  }
}

// An ignore file past its bound counts up to the bound, less the line cut
// there, and is named; one that ends at the bound is read whole.
TEST(WalkSources, AnIgnoreFilePastItsBoundCountsUpToIt) {
  TestTree t;
  t.write(".git/HEAD");
  for (const char* name : {"gone.ts", "kept.ts", "after.ts"}) t.write(name);
  // "gone.ts", comment lines, and "kept.ts" as the last line within the bound.
  auto upto_bound = [](std::string_view last) {
    const std::string head = "gone.ts\n";
    // The parts add up to exactly kMaxIgnoreFileBytes: 8 bytes of head, the run of '#', one
    // newline and `last`. With "kept.ts" (7 bytes) the run is the bound less 16. It forms a single
    // comment line, so it adds no rule of its own.
    return head + std::string(kMaxIgnoreFileBytes - head.size() - last.size() - 1, '#') + "\n" + std::string(last);
  };
  // The old entry must be gone after the walk: the list is replaced, not appended to.
  std::vector<std::string> cut_files = {"stale"};
  // The bound falls between "kept.ts" and "*", inside one line. That line is dropped whole rather
  // than applied as "kept.ts", and "after.ts" lies beyond the bound, so only gone.ts is excluded.
  t.write(".gitignore", upto_bound("kept.ts") + "*\nafter.ts\n");
  std::vector<WalkedFile> walked = walk_sources(t.root(), nullptr, &cut_files);
  EXPECT_EQ(paths_of(walked), (std::vector<std::string>{"after.ts", "kept.ts"}));
  EXPECT_EQ(cut_files, std::vector<std::string>{".gitignore"});

  // Now the newline is the last byte within the bound and nothing follows, so "kept.ts" counts as
  // a complete line and the file is not reported as cut.
  t.write(".gitignore", upto_bound("kept.ts\n"));
  walked = walk_sources(t.root(), nullptr, &cut_files);
  EXPECT_EQ(paths_of(walked), std::vector<std::string>{"after.ts"});
  EXPECT_TRUE(cut_files.empty());
}

TEST(WalkSources, FifoIgnoreFileDoesNotHang) {
  TestTree t;
  t.write(".git/HEAD");
  // Opening a FIFO to read normally blocks until a writer appears, and none ever does here. The
  // `.git` folder above is needed for .gitignore to be considered at all.
  t.fifo(".gitignore");
  t.fifo(".ignore");
  t.write("a.ts");
  EXPECT_EQ(walk_paths(t.root()), std::vector<std::string>{"a.ts"});
}

TEST(IrregularGitFiles, FindsWhatGitWouldWaitOnWhereGitLooks) {
  TestTree t;
  t.write(".git/HEAD");
  t.write(".gitignore", "ignored/\n");
  t.fifo(".gitattributes");
  t.fifo("src/deep/.gitignore");
  t.fifo("dist/.gitattributes");      // a folder the source walk skips, git does not
  t.fifo(".github/.gitignore");       // a hidden one, too
  t.fifo("ignored/.gitignore");       // git never enters an ignored folder
  t.fifo(".git/.gitignore");          // nor looks for ignore files in .git
  t.fifo("nested/.gitattributes");
  t.write("nested/.git/HEAD");        // nor goes into a nested repository
  t.symlink("../src/deep/.gitignore", "lib/.gitignore");  // a link to a FIFO reads as one
  t.symlink("missing", "docs/.gitignore");                 // a dangling link reads as no file
  t.write("ok/.gitignore", "x\n");
  // A folder under one of these names is no regular file, yet it is not expected in the result: a
  // reader gets an error from it instead of waiting.
  t.mkdir("folder/.gitattributes");
  EXPECT_EQ(irregular_git_files(t.root()),
            (std::vector<std::string>{".gitattributes", ".github/.gitignore", "dist/.gitattributes", "lib/.gitignore",
                                      "src/deep/.gitignore"}));
  TestTree clean;
  clean.write(".git/HEAD");
  clean.write("a.ts");
  EXPECT_TRUE(irregular_git_files(clean.root()).empty());
}

// A true result means that the entry stays in the walk, false that it is left out. The arguments
// after the name are is_dir and has_git.
TEST(SkipEntryName, FiltersFoldersAndNames) {
  EXPECT_TRUE(skip_entry_name("src", true, false));
  EXPECT_FALSE(skip_entry_name("src", true, true));
  EXPECT_FALSE(skip_entry_name(".config", true, false));
  EXPECT_TRUE(skip_entry_name(".eslintrc.js", false, false));
  EXPECT_FALSE(skip_entry_name("node_modules", true, false));
  EXPECT_FALSE(skip_entry_name("a.egg-info", true, false));
  EXPECT_TRUE(skip_entry_name("egg-info", true, false));
  EXPECT_FALSE(skip_entry_name("target", false, false));  // names are tested on files too
}

// ---- git as the oracle -------------------------------------------------------

using core::testing::command_output;

// Splits the output of `git ls-files -z`, where a NUL ends each path and unusual names come
// unquoted. "a\0b\0" gives {a, b}; a last piece without its NUL is still taken and empty pieces
// are dropped. The set puts the paths in ascending byte order, the order of the walk, and merges
// repeats.
std::set<std::string> split_nul(const std::string& s) {
  std::set<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\0', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.emplace(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Returns the start of a shell command, with a trailing space for the caller to append the
// subcommand. The root stands in single quotes, so its path must not contain one. The name and
// mail settings let `commit` work without any user configuration.
std::string git(const fs::path& root) {
  // No global or system configuration: the global excludes file is not read by the walk either.
  return "GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -C '" + root.string() +
         "' -c core.excludesFile=/dev/null -c user.name=t -c user.email=t@example.com -c advice.addEmbeddedRepo=false ";
}

// Applies the walk's name rules to a whole path: for "a/b/c.ts" the folders a and b go through
// skip_entry_name and c.ts through is_source_name. One folder that fails is enough to reject the
// path, as the walk would not enter it.
bool kept_by_filter(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (true) {
    size_t j = path.find('/', i);
    parts.push_back(path.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    // has_git is passed as false because a path alone cannot tell; nested repositories are left to
    // git's listing, which does not descend into them.
    if (!skip_entry_name(parts[k], true, false)) return false;
  }
  return is_source_name(parts.back());
}

// What git lists (tracked and untracked, standard excludes), minus what .ignore
// files exclude (git does not read them), filtered by the walk's name rules.
std::vector<std::string> git_oracle(const fs::path& root) {
  // -c lists tracked files and -o untracked ones; the standard excludes act only on the latter.
  std::set<std::string> listed = split_nul(command_output(git(root) + "ls-files -z -c -o --exclude-standard"));
  // With -i the listing turns round and shows what the .ignore rules match. It needs -c too, since
  // git does not read .ignore on commit and so tracks files that these rules exclude.
  std::set<std::string> by_ignore =
      split_nul(command_output(git(root) + "ls-files -z -c -o -i --exclude-per-directory=.ignore"));
  std::vector<std::string> out;
  for (const std::string& p : listed) {
    if (!by_ignore.contains(p) && kept_by_filter(p)) out.push_back(p);
  }
  return out;
}

// The paths only one side lists, for a readable failure.
std::string difference(const std::vector<std::string>& walked, const std::vector<std::string>& oracle) {
  // Both lists must be sorted for binary_search: the walk sorts its result, and the oracle is
  // filled from a set.
  std::string out;
  for (const std::string& p : walked) {
    if (!std::binary_search(oracle.begin(), oracle.end(), p)) out += "  only walked: " + p + "\n";
  }
  for (const std::string& p : oracle) {
    if (!std::binary_search(walked.begin(), walked.end(), p)) out += "  only git: " + p + "\n";
  }
  return out;
}

// The error text is discarded, so a missing git gives output without the expected start and the
// callers skip their test.
bool have_git() { return command_output("git --version 2>/dev/null").starts_with("git version"); }

// A random tree with ignore files at several depths. .ignore files hold no
// negations: git cannot model a .ignore rule that re-includes what a
// .gitignore excludes (those cases are in HonoursIgnoreFiles).
void build_random_tree(const TestTree& t, uint32_t seed, bool with_ignore_files) {
  // A seed gives the same sequence of draws on each run, so the seed named in a failure can be
  // replayed.
  std::mt19937 rng(seed);
  auto pick = [&](const auto& pool) { return pool[rng() % std::size(pool)]; };
  const char* folders[] = {"src", "lib", "app", "gen", "tmp", "a", "b", "build", "node_modules", ".cache",
                           "pkg", "x.y", "deep", "docs", "vendor", "web", "core"};
  const char* stems[] = {"index", "main", "util", "a", "b", "test", "x.min", ".eslintrc", "#weird", "keep"};
  const char* exts[] = {"ts", "js", "rs", "py", "tsx", "mjs", "cjs", "pyi", "txt", "json", "d.ts", "TS"};
  const char* git_rules[] = {"*.js", "!keep.js", "/build", "gen/", "tmp", "**/x.y/**", "src/*.py", "a/**/b",
                             "*.min.*", "!*.min.ts", "[ab]", "util.rs", "!util.rs", "deep/", "!deep/",
                             "lib/**/index.*", "\\#weird.ts", "*.ts", "!index.ts", "pkg/*/", "main.*", "!/src",
                             "docs/**", "!docs/keep.*", "[!a-m]*.py", "core/*", "web", "!web/", "*.ts/"};
  const char* ignore_rules[] = {"*.cjs", "tmp/", "/a", "b/*.ts", "x.y", "**/test.*", "gen", "*.pyi", "web/*.tsx",
                                "lib/", "[k]eep.*"};
  // The root is the empty string and each other entry ends in '/', so a path is made by appending
  // a name.
  std::vector<std::string> dirs{""};
  for (int i = 0; i < 40; ++i) {
    const std::string& parent = dirs[rng() % dirs.size()];
    // A folder with four slashes gets no children, which limits folders to four levels. The
    // attempt still counts, so there may be fewer than 40 new entries.
    if (std::count(parent.begin(), parent.end(), '/') >= 4) continue;
    // `parent` refers into `dirs`, which push_back may move. The new string is complete before the
    // call, and `parent` is not read after it.
    dirs.push_back(parent + pick(folders) + "/");
  }
  for (int i = 0; i < 160; ++i) {
    std::string file = dirs[rng() % dirs.size()] + pick(stems) + "." + pick(exts);
    // The text is the path itself, so a path drawn twice, even by a second call on the same tree,
    // gets the same content. No stem with its extension equals a folder name, so files and folders
    // do not clash.
    t.write(file, file);
  }
  if (!with_ignore_files) return;
  // Draws `count` rules, repeats allowed. Their order matters: the last matching rule decides, so
  // "deep/" followed by "!deep/" keeps the folder and the reverse drops it.
  auto rules = [&](const auto& pool, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(pick(pool)) + "\n";
    return text;
  };
  for (int i = 0; i < 6; ++i) t.write(dirs[rng() % dirs.size()] + ".gitignore", rules(git_rules, 1 + rng() % 4));
  for (int i = 0; i < 4; ++i) t.write(dirs[rng() % dirs.size()] + ".ignore", rules(ignore_rules, 1 + rng() % 3));
}

void commit_all(const fs::path& root) {
  command_output(git(root) + "add -A >/dev/null 2>&1");
  command_output(git(root) + "commit -q -m fixture >/dev/null 2>&1");
}

TEST(WalkSources, MatchesGitOnRandomRepositories) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    TestTree t;
    build_random_tree(t, seed, true);
    command_output(git(t.root()) + "init -q");
    // Written after `init`, which may put its own exclude file there, and before commit_all, whose
    // `add` obeys it. If it came later, files it excludes could already be tracked and git would
    // list them.
    t.write(".git/info/exclude", seed % 2 ? "*.tsx\n!web/*.tsx\n" : "/app\n");
    // Seeds 3, 6, 9, 12 and 15 get a nested repository, whose inner.ts neither side may list.
    if (seed % 3 == 0) {
      t.write("nested/inner.ts");
      command_output(git(t / "nested") + "init -q");
    }
    commit_all(t.root());
    // Untracked files after the commit. The ignore files stay as they were:
    // git lists a tracked file even when a later rule would exclude it.
    build_random_tree(t, seed + 1000, false);
    std::vector<std::string> walked = walk_paths(t.root());
    std::vector<std::string> oracle = git_oracle(t.root());
    ASSERT_EQ(walked, oracle) << "seed " << seed << "\n" << difference(walked, oracle);
  }
}

TEST(WalkSources, MatchesGitOnACopyOfARealCorpus) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  fs::path corpus = "/usr/lib/python3.11";
  if (!fs::is_directory(corpus / "email")) GTEST_SKIP() << "no Python standard library at " << corpus;
  TestTree t;
  for (const char* pkg : {"email", "json", "importlib", "unittest", "asyncio", "concurrent", "xml", "http", "multiprocessing"}) {
    std::error_code ec;
    // With an error_code the copy does not throw, so a package that is absent just makes the tree
    // smaller. Links are left out of the copy.
    fs::copy(corpus / pkg, t / pkg, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
  }
  command_output(git(t.root()) + "init -q");
  // "!json/" comes after "/json/" and wins, so json stays. "mime/" has no leading slash and
  // matches at any depth, such as email/mime.
  t.write(".gitignore", "*.pyc\n/json/\n!json/\nmime/\n");
  t.write(".ignore", "asyncio/unix_*.py\n");
  t.write("email/.gitignore", "_*.py\n!_policybase.py\n");
  // "*" also matches this .gitignore, which therefore stays untracked; git reads it from disk all
  // the same.
  t.write("importlib/metadata/.gitignore", "*\n!__init__.py\n");
  t.write("unittest/test/.ignore", "test_*.py\n");
  t.write("concurrent/futures/.gitignore", "/process.py\n");
  t.write(".git/info/exclude", "asyncio/windows*\n");
  commit_all(t.root());
  // Added after the commit and matched by no rule, so it reaches the oracle through the untracked
  // part of the listing.
  t.write("email/extra.py");
  std::vector<std::string> walked = walk_paths(t.root());
  // A floor on the count, so that two nearly empty lists cannot pass as agreement.
  EXPECT_GT(walked.size(), 100u);
  std::vector<std::string> oracle = git_oracle(t.root());
  EXPECT_EQ(walked, oracle) << difference(walked, oracle);
}

}  // namespace
}  // namespace gw::extract
