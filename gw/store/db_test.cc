/*
 * Exercises the project database end to end against real files in a temporary tree: schema
 * creation and migration, refusal of bad files and links, reuse of idle connections, the query and
 * task helpers, and locking between connections and threads. Most checks go through a connection
 * from open_store or open_ledger and read results back with prepared statements or helpers. Idle
 * connections are shared by the whole process and go back when a Connection is dropped, so the
 * inner braces in the tests matter: they decide when a connection becomes available to the next
 * open. Raw sqlite3_open stands in for another program's writes or an older layout.
 */
#include "gw/store/db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/store/queries.h"
#include "gw/store/tasks.h"

namespace gw::store {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  // Sorted by name, so expected lists must be alphabetical. The type is pasted into the SQL
  // unescaped, which suits plain literals like "table". A failing step makes value() throw, which
  // fails the test instead of ending the loop early.
  std::vector<std::string> names(Connection& c, const char* type) {
    auto st = c.prepare(std::string("SELECT name FROM sqlite_master WHERE type='") + type + "' ORDER BY name");
    std::vector<std::string> out;
    while (st->step().value()) out.push_back(st->text(0).value());
    return out;
  }
  // Comes back in table order, so back() is the column added last; the migration checks depend on
  // that.
  std::vector<std::string> columns(Connection& c, const char* table) {
    auto st = c.prepare(std::string("SELECT name FROM pragma_table_info('") + table + "')");
    std::vector<std::string> out;
    while (st->step().value()) out.push_back(st->text(0).value());
    return out;
  }
  core::testing::TestTree tree_;
  // Must stay below tree_: members are initialised in declaration order, and this reference is
  // taken from it.
  const fs::path& root_ = tree_.root();
};

TEST_F(StoreTest, FirstOpenCreatesFolderFileAndSchema) {
  auto c = open_store(root_);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(names(*c, "table"),
            (std::vector<std::string>{"dismissal", "file_facts", "interrupt", "memo", "snapshot", "stopped", "theta"}));
  auto cols = columns(*c, "snapshot");
  ASSERT_EQ(cols.size(), 16u);
  // Columns added by migration are appended, so a fresh table must end with the same three that an
  // old 13-column one gains: 13 + 3 = 16.
  EXPECT_EQ(std::vector<std::string>(cols.end() - 3, cols.end()),
            (std::vector<std::string>{"justified", "orphans", "expired"}));
  auto mode = c->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode->step().value());
  // WAL mode is why a -wal and a -shm file sit beside the database, which the reuse test has to
  // remove as well.
  EXPECT_EQ(mode->text(0).value(), "wal");
  struct stat st{};
  ASSERT_EQ(::stat(database_path(root_).c_str(), &st), 0);
  // The mask drops the file type bits; what remains is read and write for the owner and nothing
  // for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The first connection is still held, so this one cannot be an idle one handed back. It has to
  // accept the finished schema without adding the columns twice.
  auto again = open_store(root_);
  ASSERT_TRUE(again);
  EXPECT_EQ(columns(*again, "snapshot").size(), 16u);

  auto ledger = open_ledger(root_);
  ASSERT_TRUE(ledger);
  // The seven names listed above plus seven that open_ledger adds.
  EXPECT_EQ(names(*ledger, "table").size(), 14u);
  EXPECT_EQ(columns(*ledger, "task").back(), "region");
}

// Builds a database in an earlier layout: snapshot lacks justified, orphans and expired, and task
// lacks region. Opening it must add them and keep the existing row, whose new fields then read as
// absent.
TEST_F(StoreTest, OldTablesGainMigratedColumns) {
  fs::create_directories(root_ / ".gantrywell");
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database_path(root_).c_str(), &raw), SQLITE_OK);
    // Takes ownership of the raw handle and closes it at the end of the block, before open_ledger
    // runs. Only connections made by open_store are kept idle, so this one is not handed out
    // again.
    Connection c(raw);
    ASSERT_TRUE(c.exec(
        "CREATE TABLE snapshot (id INTEGER PRIMARY KEY, ts INTEGER NOT NULL, commit_sha TEXT, files INTEGER NOT "
        "NULL, edges INTEGER NOT NULL, coverage REAL NOT NULL, propagation REAL NOT NULL, largest_scc INTEGER NOT "
        "NULL, cyclic_ratio REAL NOT NULL, blocking INTEGER NOT NULL, warnings INTEGER NOT NULL, accepted INTEGER "
        "NOT NULL, spec_coverage REAL);"
        "INSERT INTO snapshot VALUES (1, 10, NULL, 3, 2, 1.0, 0.5, 1, 0.0, 0, 0, 0, NULL);"
        "CREATE TABLE task (id INTEGER PRIMARY KEY, text TEXT NOT NULL, opened_ns INTEGER NOT NULL, base_sha TEXT, "
        "contract TEXT NOT NULL, known TEXT NOT NULL, state TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, "
        "closed_ns INTEGER, last_why TEXT);"
        // A layout stamp this program never wrote: the schema is laid out again.
        "PRAGMA user_version = 7;"));
  }
  auto c = open_ledger(root_);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(columns(*c, "task").back(), "region");
  auto snaps = recent_snapshots(*c, 5);
  ASSERT_TRUE(snaps) << snaps.error().text();
  ASSERT_EQ(snaps->size(), 1u);
  EXPECT_FALSE((*snaps)[0].justified.has_value());
  EXPECT_FALSE((*snaps)[0].expired.has_value());
}

TEST_F(StoreTest, RefusesWhatIsNotADatabaseOrFolder) {
  fs::create_directories(root_ / ".gantrywell");
  std::ofstream(database_path(root_)) << "this is not a database, just some text that is long enough";
  auto c = open_store(root_);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().text().starts_with("store error: ")) << c.error().text();

  fs::path other = root_ / "other";
  fs::create_directories(other);
  std::ofstream(other / ".gantrywell") << "a plain file";
  auto d = open_store(other);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().form, StoreError::Form::Io);
  // The folder's name is taken by a plain file, so the failure comes from the system (ENOTDIR, 20)
  // and not from the database engine.
  EXPECT_EQ(d.error().text(), "store error: Not a directory (os error 20)");
}

// A connection the process finished with is taken up again by the next open,
// but only while the database and its log are as it left them.
TEST_F(StoreTest, IdleConnectionIsReusedOnlyWhileTheFilesStayAsLeft) {
  // A temporary table lives in its connection alone: seeing it tells reuse.
  auto mark = [](Connection& c) { return c.exec("CREATE TEMP TABLE mark(x)").has_value(); };
  // Any error counts as unmarked. The statement is destroyed on return, which matters because a
  // connection with an open statement is not kept for reuse.
  auto marked = [](Connection& c) {
    auto st = c.prepare("SELECT count(*) FROM temp.sqlite_master WHERE name = 'mark'");
    return st && st->step().value_or(false) && st->integer(0).value_or(0) == 1;
  };
  {
    auto c = open_store(root_);
    ASSERT_TRUE(c) << c.error().text();
    ASSERT_TRUE(mark(*c));
  }
  {
    auto c = open_store(root_);
    ASSERT_TRUE(c);
    EXPECT_TRUE(marked(*c));
  }
  // Written by another connection meanwhile: a fresh connection, seeing the row.
  {
    // Opened directly through SQLite, so it bypasses the idle connections and acts as a foreign
    // writer changing the files.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database_path(root_).c_str(), &raw), SQLITE_OK);
    Connection other(raw);
    ASSERT_TRUE(other.exec(
        "INSERT INTO snapshot(ts, files, edges, coverage, propagation, largest_scc, cyclic_ratio, blocking, "
        "warnings, accepted) VALUES (1, 1, 0, 1, 0, 0, 0, 0, 0, 0)"));
  }
  {
    auto c = open_store(root_);
    ASSERT_TRUE(c);
    EXPECT_FALSE(marked(*c));
    EXPECT_EQ(count_snapshots(*c).value(), 1);
    // Marks the fresh connection, so the next block can tell that it was handed out again.
    ASSERT_TRUE(mark(*c));
  }
  // Left inside a transaction: closed, never handed on with it.
  {
    auto c = open_store(root_);
    ASSERT_TRUE(c);
    EXPECT_TRUE(marked(*c));
    // IMMEDIATE takes the write lock at once. Dropping the connection here must end the
    // transaction, or the DELETE in the next block could not get the lock.
    ASSERT_TRUE(c->exec("BEGIN IMMEDIATE"));
  }
  {
    auto c = open_store(root_);
    ASSERT_TRUE(c);
    EXPECT_FALSE(marked(*c));
    EXPECT_TRUE(c->exec("DELETE FROM snapshot")) << "a write lock was left behind";
    ASSERT_TRUE(mark(*c));
  }
  // The database removed: a new one is laid out, nothing of the old one read.
  ASSERT_TRUE(open_store(root_));
  // The open just above was dropped at once and left an idle connection. Its handles still reach
  // the deleted files, so reusing it would read and write a database that no path leads to any
  // more.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database_path(root_).string() + suffix);
  {
    auto c = open_store(root_);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_FALSE(marked(*c));
    EXPECT_EQ(count_snapshots(*c).value(), 0);
  }
  // Overwritten with something that is no database: refused, not served from before.
  ASSERT_TRUE(open_store(root_));
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(database_path(root_).string() + suffix);
  // The stream truncates and rewrites the existing file in place, so it is still the same file on
  // disk; comparing file identity alone would not notice the change.
  std::ofstream(database_path(root_)) << "this is not a database, just some text that is long enough";
  EXPECT_FALSE(open_store(root_));
}

TEST_F(StoreTest, RefusesLinksOutOfTheProject) {
  fs::path elsewhere = root_ / "elsewhere";
  fs::path project = root_ / "project";
  fs::create_directories(elsewhere);
  fs::create_directories(project);
  // If this link were followed, the database would be created in elsewhere, outside the project;
  // the last check confirms that nothing appeared there.
  fs::create_directory_symlink(elsewhere, project / ".gantrywell");
  auto c = open_store(project);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().form, StoreError::Form::Io);
  EXPECT_FALSE(fs::exists(elsewhere / "gantrywell.db"));

  fs::path p2 = root_ / "p2";
  fs::create_directories(p2 / ".gantrywell");
  // The target does not exist, so a plain create through the link would make x.db there. The
  // refusal has to come before the file is created.
  fs::create_symlink(elsewhere / "x.db", database_path(p2));
  EXPECT_FALSE(open_store(p2));
  EXPECT_FALSE(fs::exists(elsewhere / "x.db"));
}

TEST_F(StoreTest, LinksInTheRootsOwnPathAreFollowed) {
  // The project folder itself linked, and a linked folder on the way to it.
  fs::path real = root_ / "home-real/work/project";
  fs::create_directories(real);
  fs::create_directory_symlink(real, root_ / "project");
  fs::create_directory_symlink(root_ / "home-real", root_ / "home");
  {
    auto c = open_store(real);
    ASSERT_TRUE(c) << c.error().text();
    ASSERT_TRUE(c->exec("INSERT INTO dismissal(cause, count, ts) VALUES('auth', 2, 1)"));
  }
  // Three spellings of one folder: the link itself, a linked parent, and a linked parent with a
  // ".." step. Finding the row written through the real path shows they all reach the same
  // database; 2 is the stored count, not a number of rows.
  for (const fs::path& linked : {root_ / "project", root_ / "home/work/project", root_ / "home/work/../work/project"}) {
    auto c = open_store(linked);
    ASSERT_TRUE(c) << linked << ": " << c.error().text();
    EXPECT_EQ(dismissal_count(*c, "auth").value(), 2u) << linked;
  }
}

TEST_F(StoreTest, SnapshotAndStoppedQueries) {
  auto c = open_store(root_);
  ASSERT_TRUE(c);
  EXPECT_EQ(count_snapshots(*c).value(), 0);
  EXPECT_TRUE(recent_snapshots(*c, 10).value().empty());
  ASSERT_TRUE(c->exec(
      "INSERT INTO snapshot(id, ts, files, edges, coverage, propagation, largest_scc, cyclic_ratio, blocking, "
      "warnings, accepted, justified) VALUES "
      "(1, 100, 3, 2, 1, 0.5, 1, 0, 0, 0, 0, 4), (2, 100, 4, 2, 0.9, 0.5, 1, 0, 1, 0, 0, NULL),"
      "(3, 50, 5, 2, 0.9, 0.5, 1, 0, 1, 0, 0, NULL)"));
  // UINT64_MAX does not fit the int64_t that bind takes, yet it must mean every row. Order is
  // newest ts first, then higher id: 2 and 1 (both ts 100), then 3 (ts 50) despite its highest id.
  auto all = recent_snapshots(*c, UINT64_MAX).value();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, 2);  // same second: the later row first
  EXPECT_EQ(all[1].id, 1);
  EXPECT_EQ(all[1].justified, 4);
  EXPECT_DOUBLE_EQ(all[1].coverage, 1.0);  // an integer reads as a float
  EXPECT_TRUE(recent_snapshots(*c, 0).value().empty());
  EXPECT_EQ(recent_snapshots(*c, 1).value().size(), 1u);

  // SQLite stores 'many' as text even in an integer column, and the strict column reader refuses
  // it. With ts 200 the row is the newest, so it falls within the limit.
  ASSERT_TRUE(c->exec("INSERT INTO snapshot(ts, files, edges, coverage, propagation, largest_scc, cyclic_ratio, "
                      "blocking, warnings, accepted) VALUES (200, 'many', 2, 1, 0.5, 1, 0, 0, 0, 0)"));
  EXPECT_FALSE(recent_snapshots(*c, 10));  // one bad row fails the listing

  // A cause without a row counts as zero, not as an error.
  EXPECT_EQ(dismissal_count(*c, "cause").value(), 0u);
  ASSERT_TRUE(c->exec("INSERT INTO dismissal VALUES ('cause', 2, 5)"));
  EXPECT_EQ(dismissal_count(*c, "cause").value(), 2u);

  ASSERT_TRUE(c->exec(
      "INSERT INTO stopped(fingerprint, opened_ts, kind, detected, against, reach, certainty) VALUES "
      "('a|b', 10, 'cycle', '{}', '{}', '{}', 'exact');"
      "INSERT INTO stopped(fingerprint, opened_ts, kind, detected, against, reach, certainty, closed_ts, outcome) "
      "VALUES ('c|d', 20, 'cycle', '{}', '{}', '{}', 'exact', 30, 'Fixed');"
      "INSERT INTO stopped(fingerprint, opened_ts, kind, detected, against, reach, certainty, closed_ts, outcome) "
      "VALUES ('e|f', 20, 'cycle', '{}', '{}', '{}', 'floor', 40, 'vanished')"));
  // Open means closed_ts is NULL: a|b alone, since c|d and e|f were closed at 30 and 40.
  EXPECT_EQ(count_open_stopped(*c).value(), 1);
  EXPECT_EQ(count_vanished(*c).value(), 1);
  auto stopped = stopped_list(*c, UINT64_MAX).value();
  ASSERT_EQ(stopped.size(), 3u);
  // Latest opened first, with ties going to the later row: e|f and c|d share 20, then a|b at 10.
  EXPECT_EQ(stopped[0].fingerprint, "e|f");
  EXPECT_EQ(stopped[0].outcome, Outcome::Vanished);
  EXPECT_FALSE(stopped[1].outcome.has_value());  // capitalised word is no outcome
  EXPECT_FALSE(stopped[2].closed_ts.has_value());
  auto open = read_open_stopped(*c).value();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].second, "a|b");

  // The database keeps at most one open record per fingerprint.
  EXPECT_FALSE(c->exec("INSERT INTO stopped(fingerprint, opened_ts, kind, detected, against, reach, certainty) "
                       "VALUES ('a|b', 11, 'cycle', '{}', '{}', '{}', 'exact')"));
  // The earlier c|d record is closed, so it does not block a new open one; a|b above was refused
  // because its record is still open.
  EXPECT_TRUE(c->exec("INSERT INTO stopped(fingerprint, opened_ts, kind, detected, against, reach, certainty, "
                      "closed_ts) VALUES ('c|d', 50, 'cycle', '{}', '{}', '{}', 'exact', NULL)"));
}

TEST_F(StoreTest, TicketsAndAssignments) {
  auto c = open_ledger(root_);
  ASSERT_TRUE(c);
  int64_t a = insert_task(*c, "first", 100, std::nullopt, "contract", {}, std::nullopt).value();
  int64_t b = insert_task(*c, "second", 200, std::string(40, 'a'), "contract", {"x|y"}, std::string("ui")).value();
  int64_t f = insert_task(*c, "failing", 50, std::nullopt, "contract", {"p", "q"}, std::nullopt).value();
  ASSERT_TRUE(fail_task(*c, f, "still broken"));
  auto tasks = open_tasks(*c).value();
  ASSERT_EQ(tasks.size(), 3u);
  // The failed task leads although it is the oldest (50); the others follow newest first, 200
  // before 100.
  EXPECT_EQ(tasks[0].id, f);
  EXPECT_EQ(tasks[0].last_why, "still broken");
  EXPECT_EQ(tasks[1].id, b);
  EXPECT_EQ(tasks[1].region, "ui");
  EXPECT_EQ(tasks[2].id, a);

  ASSERT_TRUE(fail_task(*c, f, "again"));
  ASSERT_TRUE(finish_task(*c, f, 999));
  auto done = task_by_id(*c, f).value();
  ASSERT_TRUE(done);
  // The known list is stored as one text joined by newlines, and an empty list becomes an empty
  // text.
  EXPECT_EQ(done->known, "p\nq");
  EXPECT_EQ(done->task.state, "done");
  // The count stands at 3 after two failures and the finish, and finishing clears the last reason.
  EXPECT_EQ(done->task.attempts, 3);
  EXPECT_FALSE(done->task.last_why);
  EXPECT_EQ(done->task.closed_ns, 999);
  auto second = task_by_id(*c, b).value();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->task.text, "second");
  EXPECT_EQ(second->task.base_sha, std::string(40, 'a'));
  EXPECT_EQ(second->task.region, "ui");
  EXPECT_EQ(second->contract, "contract");
  EXPECT_EQ(second->known, "x|y");
  EXPECT_EQ(task_by_id(*c, a).value()->known, "");
  // An unknown id is a successful read with no value, so callers must check both the result and
  // the optional inside it.
  EXPECT_FALSE(task_by_id(*c, 12345).value());
  EXPECT_EQ(open_tasks(*c).value().size(), 2u);
  EXPECT_TRUE(fail_task(*c, 12345, "no such ticket"));  // no row, no error

  ASSERT_TRUE(clear_assignments(*c));
  ASSERT_TRUE(add_assignment(*c, "ui", {"src/ui/", "src/ui/"}));
  ASSERT_TRUE(add_assignment(*c, "core", {}));
  auto n = c->prepare("SELECT count(*) FROM assignment");
  ASSERT_TRUE(n->step().value());
  // The repeated prefix is stored once and a key without prefixes adds no row: 1 + 0 = 1.
  EXPECT_EQ(n->integer(0).value(), 1);
}

TEST_F(StoreTest, ReplacingAssignmentsIsAllOrNothing) {
  auto c = open_ledger(root_);
  ASSERT_TRUE(c);
  auto rows = [&] {
    std::vector<std::string> out;
    // Rowid order shows the rows as inserted, so the comparisons also cover order.
    auto st = c->prepare("SELECT key || ' ' || prefix FROM assignment ORDER BY rowid");
    while (st->step().value()) out.push_back(st->text(0).value());
    return out;
  };
  auto filled = replace_assignments(*c, {{"ui", {"src/ui/"}}, {"core", {"src/core/", "lib/"}}});
  ASSERT_TRUE(filled) << filled.error().text();
  EXPECT_EQ(rows(), (std::vector<std::string>{"ui src/ui/", "core src/core/", "core lib/"}));

  // A row that cannot be written after others were: the table is as before.
  ASSERT_TRUE(c->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON assignment WHEN NEW.key = 'boom' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  // The web row is accepted before boom is refused. RAISE(ABORT) undoes just the failing
  // statement, so replace_assignments must itself roll back the web row and the clearing of the
  // old ones.
  auto failed = replace_assignments(*c, {{"web", {"web/"}}, {"boom", {"x/"}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "store error: refused");
  EXPECT_EQ(rows(), (std::vector<std::string>{"ui src/ui/", "core src/core/", "core lib/"}));

  // The connection is usable again, and an empty plan empties the table.
  ASSERT_TRUE(replace_assignments(*c, {}));
  EXPECT_EQ(rows(), std::vector<std::string>{});
}

TEST_F(StoreTest, SecondWriterWaitsForTheFirst) {
  auto first = open_store(root_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(first->exec("INSERT INTO dismissal VALUES ('x', 1, 1)"));
  // Commits from another thread after a delay, while the main thread leaves this connection alone
  // until the join: a connection belongs to one thread at a time.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)first->exec("COMMIT");
  });
  // Opening must succeed while the first connection holds the write lock; the insert below then
  // has to wait for the commit instead of failing as locked.
  auto second = open_store(root_);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->exec("INSERT INTO dismissal VALUES ('y', 1, 1)"));
  release.join();
  EXPECT_EQ(dismissal_count(*second, "x").value(), 1u);
}


// Threads of one check open a database nobody has laid out yet at the same
// moment: each must get a working connection, none a "database is locked".
TEST(StoreFirstOpen, ConcurrentFirstOpensAllSucceed) {
  // Whether the opens collide depends on timing, so the race is repeated, each round with a new
  // tree and no database in it.
  for (int round = 0; round < 40; ++round) {
    core::testing::TestTree tree;
    // One slot per thread, so no lock is needed; an empty text means success.
    std::vector<std::string> failures(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < failures.size(); ++i) {
      // The index is copied because the loop goes on changing it; the rest is captured by
      // reference and outlives the threads, which are joined within the round.
      threads.emplace_back([&, i] {
        // Threads 0, 2 and 4 lay out the store schema while 1, 3 and 5 lay out the ledger as well,
        // so both kinds of layout compete.
        auto c = i % 2 == 0 ? open_store(tree.root()) : open_ledger(tree.root());
        if (!c) {
          failures[i] = c.error().text();
          return;
        }
        // Keys k0 to k5 differ, so a failure here cannot come from a duplicate cause.
        if (auto r = c->exec("INSERT INTO dismissal VALUES ('k" + std::to_string(i) + "', 1, 1)"); !r)
          failures[i] = r.error().text();
      });
    }
    for (auto& t : threads) t.join();
    // Checked after the joins, when no thread writes to the slots any more.
    for (const auto& f : failures) ASSERT_EQ(f, "") << "round " << round;
  }
}

}  // namespace
}  // namespace gw::store
