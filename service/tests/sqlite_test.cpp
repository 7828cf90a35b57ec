/*
 * Runs the SQLite wrapper against a real database file and covers value binding, constraint
 * errors, transaction scope, lock contention and opening without creation. The fixture gives each
 * test a fresh temporary directory and an open connection to two tables, where child rows
 * reference a parent. Tests then judge the outcome by querying again, by the error thrown or by
 * what exists on disk.
 */
#include "core/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "support/sidecar_process.h"

using namespace kestrova;
using kestrova::sqlite::Database;
using kestrova::sqlite::Transaction;

namespace {

class SqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = kestrova::testing::make_temp_dir("kestrova-sqlite-");
        path = dir + "/t.db";
        db = Database::open(path);
        db.exec(
            "CREATE TABLE parent (id TEXT PRIMARY KEY, name TEXT NOT NULL);"
            "CREATE TABLE child (id TEXT PRIMARY KEY, parent_id TEXT NOT NULL "
            "REFERENCES parent(id) ON DELETE CASCADE, amount TEXT, weight REAL)");
    }
    void TearDown() override {
        // Assigning an empty Database lets go of the open connection first, so the directory is
        // not removed under a file still in use.
        db = Database();
        std::filesystem::remove_all(dir);
    }

    std::string dir, path;
    Database db;
};

TEST_F(SqliteTest, BoundValuesRoundTripAndRowsReadByName) {
    // Text that would change the statement if it were spliced into SQL is stored as it is.
    const std::string hostile = "x'); DROP TABLE parent; --";
    db.run("INSERT INTO parent (id, name) VALUES (?, ?)", "p1", hostile);
    // The empty optional is stored as NULL, which the is_null check on amount relies on. Parent p1
    // has to be inserted first because parent_id references it.
    db.run("INSERT INTO child VALUES (?, ?, ?, ?)", "c1", "p1", std::optional<std::string>(), 2.5);
    db.run("INSERT INTO child VALUES (?, ?, ?, ?)", "c2", "p1", std::string("-12.50"), nullptr);

    EXPECT_EQ(db.query_text("SELECT name FROM parent WHERE id = ?", "p1"), hostile);
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM parent"), 1);

    auto q = db.prepare("SELECT id, amount, weight FROM child ORDER BY id");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text("id"), "c1");
    EXPECT_TRUE(q.is_null("amount"));
    EXPECT_EQ(q.optional_text("amount"), std::nullopt);
    EXPECT_DOUBLE_EQ(q.real("weight"), 2.5);
    ASSERT_TRUE(q.step());
    // Column indexes start at 0, so 1 is amount. Its TEXT type keeps the trailing zero of -12.50.
    EXPECT_EQ(q.text(1), "-12.50");
    EXPECT_FALSE(q.step());
    EXPECT_THROW(q.column_index("nope"), sqlite::Error);

    // A prepared statement runs again after a reset with new parameters.
    auto ins = db.prepare("INSERT INTO parent (id, name) VALUES (?, ?)");
    for (int i = 0; i < 3; ++i) {
        ins.bind_all("q" + std::to_string(i), "n");
        EXPECT_EQ(ins.run(), 1);
        // SQLite refuses new bindings on a stepped statement until it is reset, so the next pass
        // depends on this.
        ins.reset();
    }
    // p1 from the start of the test plus q0, q1 and q2 make 4.
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM parent"), 4);
}

TEST_F(SqliteTest, ForeignKeysAreEnforcedAndErrorsCarrySqlitesText) {
    try {
        db.run("INSERT INTO child (id, parent_id) VALUES ('c9', 'missing')");
        FAIL() << "foreign key not enforced";
    } catch (const sqlite::Error& e) {
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
        EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
    }
    try {
        db.run("INSERT INTO parent (id) VALUES ('p2')");
        FAIL();
    } catch (const sqlite::Error& e) {
        // The extended code tells a missing NOT NULL value from other constraint failures, which
        // share the primary code SQLITE_CONSTRAINT.
        EXPECT_EQ(e.extended_code(), SQLITE_CONSTRAINT_NOTNULL);
    }
    db.run("INSERT INTO parent VALUES ('p1', 'a')");
    db.run("INSERT INTO child (id, parent_id) VALUES ('c1', 'p1')");
    // Deleting p1 also removes c1 through ON DELETE CASCADE, hence the count of 0.
    db.run("DELETE FROM parent");
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM child"), 0);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
    {
        Transaction tx(db);
        db.run("INSERT INTO parent VALUES ('p1', 'a')");
        EXPECT_TRUE(db.in_transaction());
    }
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM parent"), 0);

    try {
        Transaction tx(db);
        db.run("INSERT INTO parent VALUES ('p1', 'a')");
        // The unknown parent makes this throw before commit is reached, so leaving the scope also
        // undoes the valid insert of p1.
        db.run("INSERT INTO child (id, parent_id) VALUES ('c1', 'nope')");
        tx.commit();
    } catch (const sqlite::Error&) {
    }
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM parent"), 0);

    {
        Transaction tx(db);
        // Reusing the key p1 works only because both earlier inserts were rolled back.
        db.run("INSERT INTO parent VALUES ('p1', 'a')");
        tx.commit();
    }
    EXPECT_EQ(db.query_integer("SELECT count(*) FROM parent"), 1);
}

TEST_F(SqliteTest, ImmediateWriterWaitsOnTheBusyTimeoutThenFails) {
    db.exec("PRAGMA journal_mode=WAL");
    sqlite::OpenOptions quick;
    quick.busy_timeout_ms = 100;
    Database other = Database::open(path, quick);
    // Takes the write lock on construction, before any write, and holds it until the test ends.
    Transaction holding(db);
    try {
        Transaction tx(other);
        FAIL() << "second writer got the lock";
    } catch (const sqlite::Error& e) {
        EXPECT_EQ(e.code(), SQLITE_BUSY);
    }
    // Readers are not blocked by the writer in WAL mode.
    EXPECT_EQ(other.query_integer("SELECT count(*) FROM parent"), 0);
}

TEST_F(SqliteTest, OpeningWithoutCreateLeavesAMissingFileMissing) {
    sqlite::OpenOptions o;
    o.create = false;
    EXPECT_THROW(Database::open(dir + "/absent.db", o), sqlite::Error);
    // A failed open must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(dir + "/absent.db"));
}

}  // namespace
