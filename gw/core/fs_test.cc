/*
 * Runs the file readers, writers and folder walkers against real files, links, FIFOs and folders,
 * checking both the returned result and what is left on disk. A test starts from the root folder
 * its fixture gives it, builds the state it needs there (often with write_file_atomic itself),
 * makes the call, then looks again with read_regular_file or the filesystem library. Where the
 * kind of failure matters, it is told by the error's os_code, and by its place where the path
 * reached matters. The descriptor-based calls get a folder opened by hand, which must stay open
 * for the calls that use it.
 */
#include "gw/core/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::core {
namespace {

namespace fs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  testing::TestTree tree_;
  // Refers to the path tree_ holds, so tree_ has to stay declared first: members are initialised
  // in the order of their declaration.
  const fs::path& dir_ = tree_.root();
};

TEST_F(FsTest, AtomicWriteReplacesWholeAndLeavesNoTemporaries) {
  fs::path p = dir_ / "a.toml";
  ASSERT_TRUE(write_file_atomic(p, "first"));
  // The carriage return shows that bytes go to disk as given, with no line ending translated.
  ASSERT_TRUE(write_file_atomic(p, "second\r\n"));
  EXPECT_EQ(read_regular_file(p).value(), "second\r\n");
  // One entry in the folder means that both temporary files were renamed away; a leftover would
  // make it two or more.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// What a write cut short leaves is known by its name and cleared by a caller
// that holds the folder; nothing else in the folder is touched.
TEST_F(FsTest, TemporaryFilesOfCutWritesAreKnownAndCleared) {
  // The last name has the suffix twice: a target may itself be named like a temporary, and what
  // counts is the suffix at the end.
  for (std::string_view name : {"a.toml.tmp-12-345", "0000-origin.toml.tmp-1-0", "x.tmp-1-2.tmp-3-4"}) {
    EXPECT_TRUE(is_temp_file_name(name)) << name;
  }
  // Each name breaks one part of the pattern: no suffix, nothing before it, a missing or empty
  // number, letters where digits belong, or more text after it.
  for (std::string_view name : {"a.toml", ".tmp-1-2", "a.tmp-1", "a.tmp-1-", "a.tmp--2", "a.tmp-x-2", "a.tmp-1-2b",
                                "a.tmp-1-2.toml", ""}) {
    EXPECT_FALSE(is_temp_file_name(name)) << name;
  }
  ASSERT_TRUE(write_file_atomic(dir_ / "kept.toml", "kept"));
  // Stands in for a leftover: the write's own temporary is renamed to this name, so one regular
  // file with a temporary's name remains.
  ASSERT_TRUE(write_file_atomic(dir_ / "a.toml.tmp-12-345", "cut"));
  ASSERT_TRUE(write_file_atomic(dir_ / "notes.tmp-list", "kept"));
  // The folder and the link have matching names but are no regular files, so the name alone must
  // not be enough to remove them.
  fs::create_directories(dir_ / "folder.tmp-1-2");
  fs::create_symlink("kept.toml", dir_ / "link.tmp-3-4");
  Fd dir{::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_GE(dir.fd, 0);
  remove_temp_files_at(dir);
  EXPECT_FALSE(fs::exists(dir_ / "a.toml.tmp-12-345"));
  for (const char* kept : {"kept.toml", "notes.tmp-list", "folder.tmp-1-2", "link.tmp-3-4"}) {
    // symlink_status looks at the entry itself, so the link counts as present whatever its target
    // is.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / kept))) << kept;
  }
}

// An open folder is listed without "." and "..", as often as asked; a
// descriptor that is no folder cannot be listed.
TEST_F(FsTest, OpenFolderIsListedByName) {
  ASSERT_TRUE(write_file_atomic(dir_ / "b.toml", "b"));
  fs::create_directories(dir_ / "a");
  Fd dir{::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_GE(dir.fd, 0);
  // The second round would come out empty if the first had used up the descriptor's own position.
  for (int twice = 0; twice < 2; ++twice) {
    auto names = list_folder_at(dir);
    ASSERT_TRUE(names);
    // The folder gives its entries in no promised order, so they are sorted before comparing.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "b.toml"}));
  }
  Fd file{::open((dir_ / "b.toml").c_str(), O_RDONLY | O_CLOEXEC)};
  EXPECT_EQ(list_folder_at(file).error().os_code, ENOTDIR);
}

// Folders below a root are reached without links, from the root's path or
// from a folder already open; errors name the path as far as it went.
TEST_F(FsTest, FoldersBelowAreReachedWithoutLinks) {
  fs::create_directories(dir_ / "a/b/c");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "a/linked");
  auto a = open_folder_below(dir_, "a", false);
  ASSERT_TRUE(a);
  // Both "." and the empty path name the starting folder itself, which must open like a deeper
  // one.
  for (const char* rel : {"b/c", "b", ".", ""}) {
    auto from_path = open_folder_below(dir_, fs::path("a") / rel, false);
    auto from_open = open_folder_below(*a, dir_ / "a", rel, false);
    ASSERT_TRUE(from_path) << rel;
    ASSERT_TRUE(from_open) << rel;
    struct stat one{}, two{};
    ASSERT_EQ(::fstat(from_path->fd, &one), 0);
    ASSERT_EQ(::fstat(from_open->fd, &two), 0);
    // An equal inode number shows that both routes end at the same folder, not just at equal
    // paths.
    EXPECT_EQ(one.st_ino, two.st_ino) << rel;
    // Even when nothing is walked, the result is a descriptor of its own, so its lifetime is not
    // tied to that of the folder passed in.
    EXPECT_NE(from_open->fd, a->fd) << rel;
  }
  // Creation is asked for here on purpose: the walk has to stop at the link before making "x"
  // behind it, and the error names the link, not the full path.
  auto linked = open_folder_below(*a, dir_ / "a", "linked/x", true);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().place, (dir_ / "a/linked").string());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere/x"));
  // The path would lead back to the same folder, yet any climb is refused by its form.
  EXPECT_EQ(open_folder_below(*a, dir_ / "a", "../a", false).error().os_code, EINVAL);
  EXPECT_EQ(open_folder_below(*a, dir_ / "a", "missing", false).error().place, (dir_ / "a/missing").string());
  auto made = open_folder_below(*a, dir_ / "a", "new/deeper", true);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(dir_ / "a/new/deeper"));
}

TEST_F(FsTest, AtomicWriteKeepsPermissionBitsOrSetsTheGivenOnes) {
  auto mode = [](const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    return st.st_mode & 07777;
  };
  fs::path p = dir_ / "private.json";
  ASSERT_TRUE(write_file_atomic(p, "{}"));
  ::chmod(p.c_str(), 0600);
  ASSERT_TRUE(write_file_atomic(p, "{\"a\": 1}"));
  EXPECT_EQ(mode(p), 0600u);
  // Under this umask a plain create would turn 0755 into 0700, so finding 0755 proves that a given
  // mode is applied in full.
  mode_t before = ::umask(077);
  auto hook = write_file_atomic_below(dir_, "hooks/pre-commit", "#!/bin/sh\n", 0755);
  ::umask(before);
  // Checked only after the umask is put back: it belongs to the whole process, and a failed ASSERT
  // returns at once, which would leave it changed for later tests.
  ASSERT_TRUE(hook);
  EXPECT_EQ(mode(dir_ / "hooks/pre-commit"), 0755u);
}

// The plain writer makes no folders; only the writers below a root do.
TEST_F(FsTest, WriteIntoMissingFolderFails) {
  auto r = write_file_atomic(dir_ / "no" / "x", "y");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_code, ENOENT);
}

TEST_F(FsTest, ExclusiveCreateNeverOverwrites) {
  fs::path p = dir_ / "0001.toml";
  EXPECT_EQ(create_file_exclusive(p, "one").value(), true);
  EXPECT_EQ(create_file_exclusive(p, "two").value(), false);
  EXPECT_EQ(read_regular_file(p).value(), "one");
  // The refused second call must clear its temporary too, though it never got the name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A FIFO without a writer would hold up an ordinary blocking open for good, so a regression shows
// as a hanging test.
TEST_F(FsTest, ReadRefusesWhatIsNotARegularFile) {
  fs::path fifo = dir_ / "package.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = read_regular_file(fifo);  // must not block
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_FALSE(read_regular_file(dir_));
  EXPECT_EQ(read_regular_file(dir_ / "missing").error().os_code, ENOENT);
}

TEST_F(FsTest, NoFollowRefusesSymlinks) {
  fs::path target = dir_ / "t";
  ASSERT_TRUE(write_file_atomic(target, "x"));
  fs::create_symlink(target, dir_ / "link");
  EXPECT_EQ(read_regular_file(dir_ / "link").value(), "x");
  // The same link that was just read is refused once the second argument forbids following.
  EXPECT_FALSE(read_regular_file(dir_ / "link", true));

  // In an open folder: the file itself is read, a link in its place refused
  // and named as given, the limit kept.
  Fd folder{::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  EXPECT_EQ(read_regular_file_at(folder, dir_ / "t").value(), "x");
  auto linked = read_regular_file_at(folder, dir_ / "link");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().os_code, ELOOP);
  EXPECT_EQ(linked.error().place, (dir_ / "link").string());
  // One byte against a limit of zero is already too much.
  EXPECT_EQ(read_regular_file_at(folder, dir_ / "t", 0).error().os_code, EFBIG);
  EXPECT_EQ(read_regular_file_at(folder, dir_ / "missing").error().os_code, ENOENT);
}

TEST_F(FsTest, ReadRefusesAFileOverItsLimit) {
  fs::path p = dir_ / "note.toml";
  ASSERT_TRUE(write_file_atomic(p, std::string(70000, 'x')));
  // The limit is inclusive: 70000 bytes pass at 70000 and fail at 69999.
  EXPECT_EQ(read_regular_file(p, false, 70000).value().size(), 70000u);
  EXPECT_EQ(read_regular_file(p, false, 69999).error().os_code, EFBIG);
  // An empty file holds no more than zero bytes, so even a limit of zero lets it through.
  ASSERT_TRUE(write_file_atomic(p, ""));
  EXPECT_EQ(read_regular_file(p, false, 0).value(), "");
}

// Asked to, a reader gives the head of a longer file instead of refusing it,
// and says whether it cut.
TEST_F(FsTest, ReadCutsAFileOverItsLimitWhenAsked) {
  fs::path p = dir_ / ".gitignore";
  std::string text(70000, 'x');
  // A distinct first byte tells the head of the file from any other stretch of equal length.
  text[0] = 'a';
  ASSERT_TRUE(write_file_atomic(p, text));
  for (size_t limit : {size_t{70000}, size_t{80000}}) {
    // Starts at the wrong value, so the reader must write false itself when the whole file fits;
    // the loop below starts from false for the same reason.
    bool cut = true;
    EXPECT_EQ(read_regular_file(p, false, limit, &cut).value(), text) << limit;
    EXPECT_FALSE(cut) << limit;
  }
  // At limit 0 the text is empty, yet the cut is still reported, which tells it from an empty
  // file.
  for (size_t limit : {size_t{69999}, size_t{65536}, size_t{1}, size_t{0}}) {
    bool cut = false;
    EXPECT_EQ(read_regular_file(p, false, limit, &cut).value(), text.substr(0, limit)) << limit;
    EXPECT_TRUE(cut) << limit;
  }
}

TEST_F(FsTest, AppendCreatesThenAddsToTheEnd) {
  fs::path p = dir_ / "guard.jsonl";
  ASSERT_TRUE(append_file(p, "one\n"));
  // Refusing links does not get in the way of an ordinary file.
  ASSERT_TRUE(append_file(p, "two\n", true));
  EXPECT_EQ(read_regular_file(p).value(), "one\ntwo\n");
  EXPECT_EQ(append_file(dir_ / "no" / "x", "y").error().os_code, ENOENT);

  // Without following, a link in the file's place is refused and its target kept.
  fs::create_symlink(p, dir_ / "link");
  EXPECT_EQ(append_file(dir_ / "link", "three\n", true).error().os_code, ELOOP);
  EXPECT_EQ(read_regular_file(p).value(), "one\ntwo\n");
  // By default the link is followed, so the line lands in the target.
  ASSERT_TRUE(append_file(dir_ / "link", "three\n"));
  EXPECT_EQ(read_regular_file(p).value(), "one\ntwo\nthree\n");
}

TEST_F(FsTest, WritersBelowARootMakeFoldersAndNeverGoThroughALink) {
  fs::path project = dir_ / "p";
  fs::path outside = dir_ / "outside";
  fs::create_directories(project);
  fs::create_directories(outside);
  // Folders are made on the way; the files land where they are named.
  ASSERT_TRUE(write_file_atomic_below(project, ".gantrywell/decided/a/1.toml", "one"));
  EXPECT_EQ(create_file_exclusive_below(project, ".gantrywell/spec/0000.toml", "o").value(), true);
  EXPECT_EQ(create_file_exclusive_below(project, ".gantrywell/spec/0000.toml", "x").value(), false);
  ASSERT_TRUE(append_file_below(project, ".gantrywell/guard.jsonl", "a\n"));
  EXPECT_EQ(read_regular_file(project / ".gantrywell/decided/a/1.toml").value(), "one");
  EXPECT_EQ(read_regular_file(project / ".gantrywell/spec/0000.toml").value(), "o");
  EXPECT_EQ(read_regular_file(project / ".gantrywell/guard.jsonl").value(), "a\n");

  // A linked folder anywhere on the way, at the top or deeper, is refused by name.
  fs::path linked = dir_ / "q";
  fs::create_directories(linked);
  fs::create_symlink(outside, linked / ".gantrywell");
  fs::create_directories(project / ".gantrywell/handoff");
  // The real folder made above has to go before a link can take its name.
  fs::remove_all(project / ".gantrywell/decided");
  fs::create_symlink(outside, project / ".gantrywell/decided");
  struct Case {
    fs::path root;
    fs::path rel;
    std::string named;
  };
  // Each case gives a root, a path below it and the part of that path that is the link, which the
  // error must name even when more levels follow.
  for (const Case& c : {Case{linked, ".gantrywell/spec.lock", ".gantrywell"},
                        Case{linked, ".gantrywell/spec/0001.toml", ".gantrywell"},
                        Case{project, ".gantrywell/decided/a/2.toml", ".gantrywell/decided"}}) {
    SCOPED_TRACE(c.rel.string());
    std::string want = (c.root / c.named).string() + ": a symbolic link; nothing is written through it";
    auto written = write_file_atomic_below(c.root, c.rel, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().detail_text(), want);
    auto created = create_file_exclusive_below(c.root, c.rel, "x");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().detail_text(), want);
    EXPECT_FALSE(append_file_below(c.root, c.rel, "x"));
  }
  // Still empty after all three writers: no folder, file or temporary was made behind the links.
  EXPECT_TRUE(fs::is_empty(outside));

  // A linked file is replaced by a rename, never written through; an append refuses it.
  fs::path secret = outside / "secret";
  ASSERT_TRUE(write_file_atomic(secret, "kept"));
  fs::create_symlink(secret, project / ".gantrywell/spec.lock");
  fs::create_symlink(secret, project / ".gantrywell/handoff/guard.jsonl");
  // An append opens the existing file and would reach the link's target, so it is refused; a
  // rename swaps the link's own entry and leaves the target alone.
  EXPECT_EQ(append_file_below(project, ".gantrywell/handoff/guard.jsonl", "y").error().os_code, ELOOP);
  ASSERT_TRUE(write_file_atomic_below(project, ".gantrywell/spec.lock", "lock"));
  EXPECT_FALSE(fs::is_symlink(project / ".gantrywell/spec.lock"));
  EXPECT_EQ(read_regular_file(secret).value(), "kept");
  // The folder "outside" exists, so the failure comes from the climb and not from a missing
  // folder.
  EXPECT_FALSE(write_file_atomic_below(project, "../outside/x", "y"));
}

}  // namespace
}  // namespace gw::core
