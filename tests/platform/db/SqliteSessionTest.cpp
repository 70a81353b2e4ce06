// The embedded engine as the SQL Server it stands in for: a session closed without pooling keeps nothing,
// a database restored in place is read afresh, and a statement waits for another program's lock up to
// its time-out.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/FileState.h"
#include "tests/platform/db/DbTest.h"

namespace {

using dbtest::SqliteFixture;

class SqliteSession : public SqliteFixture {
protected:
    void TearDown() override {
        db::SetLockWaitHook(nullptr);
        SqliteFixture::TearDown();
    }

    static QString Codes(db::Connection& c) {
        db::Query q(&c);
        q.SQL << QStringLiteral(
            "SELECT group_concat(Code) AS Codes FROM (SELECT Code FROM Item ORDER BY Code)");
        q.Open();
        return q.FieldByName(QStringLiteral("Codes")).AsString();
    }

    static ino_t Inode(const QString& file) {
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : 0;
    }

    // The store with the rows A and B, and a backup of the same schema history (same schema cookie) with
    // the row R, whose tables lie on other pages; returns the backup's path.
    QString StoreAndBackup() {
        QFile::remove(File());
        dbtest::Sqlite(File(), QString::fromLatin1(dbtest::kSchema) +
                                   QStringLiteral("INSERT INTO Item (Code) VALUES ('A'), ('B');"));
        const QString backup = temp.File(QStringLiteral("backup.db"));
        QFile::remove(backup);
        dbtest::Sqlite(backup,
                       QStringLiteral("CREATE TABLE Pad (x); INSERT INTO Pad VALUES (zeroblob(40000));") +
                           QString::fromLatin1(dbtest::kSchema) +
                           QStringLiteral("DROP TABLE Pad; INSERT INTO Item (Code) VALUES ('R');"));
        vtatest::MatchSchemaCookie(backup, File());
        return backup;
    }

    // 0 when another process takes the file's write lock at once, 1 when the file is locked.
    static int OtherProcessTakesTheWriteLock(const QString& file) {
        QProcess other;
        other.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import sqlite3, sys\n"
                                    "c = sqlite3.connect(sys.argv[1], timeout=0, isolation_level=None)\n"
                                    "try:\n"
                                    "    c.execute('BEGIN IMMEDIATE')\n"
                                    "except sqlite3.OperationalError as e:\n"
                                    "    sys.exit(1 if 'locked' in str(e) else 2)\n"
                                    "c.execute('ROLLBACK')\n"),
                     file});
        if (!other.waitForFinished(20000) || other.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return other.exitCode();
    }
};

// A backup of the same schema history (same schema cookie) whose tables lie on other pages, written over
// the file in place between two sessions: the next session reads the backup, whatever the pooling.
TEST_F(SqliteSession, AFileRestoredInPlaceBetweenSessionsIsReadAfresh) {
    for (const bool pooling : {false, true}) {
        SCOPED_TRACE(pooling ? "pooling on" : "pooling off");
        const QString backup = StoreAndBackup();

        db::Connection c;
        c.Pooling = pooling;
        OpenStore(c);
        EXPECT_EQ(Codes(c), QStringLiteral("A,B"));
        Exec(c, QStringLiteral("UPDATE Item SET Name = 'seen' WHERE Code = 'A'"));
        c.Close();
        // Without pooling nothing of the session is left; with it the handle waits for the next session.
        EXPECT_EQ(vtatest::OpenDescriptors(File()), pooling ? 1 : 0);

        const ino_t inode = Inode(File());
        vtatest::RewriteInPlace(File(), backup);
        ASSERT_EQ(Inode(File()), inode);
        OpenStore(c);
        EXPECT_EQ(Codes(c), QStringLiteral("R"));
        Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('S')"));
        c.Close();
        EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("PRAGMA integrity_check")),
                  QStringLiteral("ok"));
        EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT group_concat(Code) FROM Item")),
                  QStringLiteral("R,S"));
    }
}

// The restore lands while a pooled session is open, as it does on the common connection, which stays
// open from one sign-in to the next: the close leaves no handle on the restored file, and every later
// session reads the backup.
TEST_F(SqliteSession, AFileRestoredWhileAPooledSessionIsOpenIsReadAfresh) {
    const QString backup = StoreAndBackup();
    db::Connection c;
    c.Pooling = true;
    OpenStore(c);
    EXPECT_EQ(Codes(c), QStringLiteral("A,B"));
    Exec(c, QStringLiteral("UPDATE Item SET Name = 'seen' WHERE Code = 'A'"));
    vtatest::RewriteInPlace(File(), backup);
    c.Close();
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        OpenStore(c);
        EXPECT_EQ(Codes(c), QStringLiteral("R"));
        c.Close();
    }
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// SQLite's locks on a file belong to the process, and closing any descriptor of the file drops them all.
// A pooled session opened and closed while another session holds the write lock (the second time it
// takes up the waiting handle) leaves that lock in force: another process still cannot write.
TEST_F(SqliteSession, APooledSessionOnTheFileLeavesAnotherSessionsLockInForce) {
    db::Connection holder;
    holder.AutoCommit = false;
    OpenStore(holder);
    holder.StartTransaction();
    Exec(holder, QStringLiteral("INSERT INTO Item (Code) VALUES ('H')"));
    ASSERT_EQ(OtherProcessTakesTheWriteLock(File()), 1);
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        db::Connection pooled;
        pooled.Pooling = true;
        OpenStore(pooled);
        EXPECT_EQ(Codes(pooled), QString());
        pooled.Close();
        EXPECT_EQ(OtherProcessTakesTheWriteLock(File()), 1);
    }
    holder.Commit();
    EXPECT_EQ(OtherProcessTakesTheWriteLock(File()), 0);
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT group_concat(Code) FROM Item")),
              QStringLiteral("H"));
}

// Reads held together take the file's lock once; each of them looks at the file once it has read it, so a
// file renamed over or written over in place meanwhile (a restore) is a lost session before anything is
// done with what was read. Under the held read lock nobody else commits, so any change to the file is that.
// The look is made whether the kernel tells of changes to the file (a plain path) or not (a path through a
// link, looked at every time).
TEST_F(SqliteSession, AReadHeldWithOthersFindsAFileReplacedMeanwhile) {
    const QString link = QDir(temp.Path()).absoluteFilePath(QStringLiteral("through-a-link"));
    ASSERT_EQ(0, ::symlink(QFile::encodeName(temp.Path()).constData(), QFile::encodeName(link).constData()));
    for (const bool throughALink : {false, true}) {
        db::DefaultEngine().baseFolder = throughALink ? link + QLatin1Char('/') : temp.Path();
        for (const char* how :
             {"renamed over", "written over in place", "its folder put in another's place"}) {
            SCOPED_TRACE(std::string(how) + (throughALink ? ", through a link" : ""));
            db::Connection c;
            c.AutoCommit = false;
            OpenStore(c);
            EXPECT_EQ(Codes(c), QString());
            EXPECT_EQ(Codes(c), QString());
            if (how == std::string("written over in place")) {
                const QString copy = temp.File(QStringLiteral("copy.db"));
                QFile::remove(copy);
                ASSERT_TRUE(QFile::copy(File(), copy));
                vtatest::RewriteInPlace(File(), copy);
            } else if (how == std::string("renamed over")) {
                ReplaceFile();
            } else {
                const QString old = Folder() + QStringLiteral(".old");
                QDir(old).removeRecursively();
                ASSERT_TRUE(QDir().rename(Folder(), old));
                ASSERT_TRUE(QDir().mkpath(Folder()));
                ASSERT_TRUE(QFile::copy(old + QStringLiteral("/store.db"), File()));
            }
            EXPECT_THROW(Codes(c), db::EDatabaseReplaced);
            EXPECT_FALSE(c.Connected());
        }
    }
}

// Another program keeps the store in WAL mode, and its checkpoint writes the file while this session holds
// its reads: only pages that the held snapshot reads as they are, so it is no restore and the reads go on.
// A restore meanwhile still is one: another file renamed over, or a database of another header written
// over in place. Measured before: the checkpoint was taken for a restore and the session dropped.
TEST_F(SqliteSession, AWalCheckpointUnderHeldReadsIsNoRestore) {
    enum class Meanwhile { Checkpoint, RenamedOver, WrittenOverInPlace };
    for (const Meanwhile meanwhile :
         {Meanwhile::Checkpoint, Meanwhile::RenamedOver, Meanwhile::WrittenOverInPlace}) {
        SCOPED_TRACE(int(meanwhile));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(File() + QLatin1String(suffix));
        }
        dbtest::Sqlite(File(),
                       QString::fromLatin1(dbtest::kSchema) + QStringLiteral("PRAGMA journal_mode = WAL;"));
        // The other program's connection stays open, so that its changes stay in the log until it
        // checkpoints them.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(File()).constData(), &other), SQLITE_OK);
        const auto otherRuns = [other](const char* sql) {
            ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(other);
        };
        // A long value, so that the checkpoint makes the file longer.
        otherRuns(
            "PRAGMA wal_autocheckpoint = 0; INSERT INTO Item (Code, Note) VALUES ('A', zeroblob(40000)), "
            "('B', NULL)");

        db::Connection c;
        c.AutoCommit = false; // as the store connection runs
        OpenStore(c);
        {
            EXPECT_EQ(Codes(c), QStringLiteral("A,B"));
            os::FileState before, after;
            ASSERT_TRUE(os::FileState::Read(QFile::encodeName(File()).constData(), before));
            if (meanwhile == Meanwhile::Checkpoint) {
                otherRuns("INSERT INTO Item (Code) VALUES ('C'); PRAGMA wal_checkpoint(PASSIVE)");
            } else if (meanwhile == Meanwhile::RenamedOver) {
                ReplaceFile();
            } else {
                const QString copy = temp.File(QStringLiteral("rollback.db"));
                QFile::remove(copy);
                vtatest::RunSqlNow(copy, QString::fromLatin1(dbtest::kSchema));
                vtatest::RewriteInPlace(File(), copy);
            }
            ASSERT_TRUE(os::FileState::Read(QFile::encodeName(File()).constData(), after));
            ASSERT_FALSE(after == before) << "the file was not written";
            if (meanwhile == Meanwhile::Checkpoint) {
                EXPECT_EQ(Codes(c), QStringLiteral("A,B")); // the snapshot
            } else {
                EXPECT_THROW(Codes(c), db::EDatabaseReplaced);
            }
            QCoreApplication::processEvents(); // lets go of the held reads
        }
        EXPECT_EQ(c.Connected(), meanwhile == Meanwhile::Checkpoint);
        if (meanwhile == Meanwhile::Checkpoint) {
            EXPECT_EQ(Codes(c), QStringLiteral("A,B,C"));
            EXPECT_NO_THROW(Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('D')")));
            EXPECT_NO_THROW(c.Commit());
        }
        c.Close();
        sqlite3_close(other);
    }
}

// Another program holds the file: reads wait for an exclusive lock, changes for any write lock, and both go
// on as if nothing had happened once it lets go (a wait has no limit but the statement's time-out, below).
TEST_F(SqliteSession, StatementsWaitForAnotherProgramsLock) {
    const struct {
        const char* lock;
        bool write;
    } cases[] = {{"EXCLUSIVE", false}, {"IMMEDIATE", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.lock) + (k.write ? " lock, a change" : " lock, a read"));
        db::Connection c;
        c.AutoCommit = false; // as the store connection runs
        OpenStore(c);
        vtatest::SqliteLock lock(File(), k.lock);
        std::atomic<bool> waiting{false};
        db::SetLockWaitHook([&] { return waiting = true; });
        lock.ReleaseWhen([&] { return waiting.load(); }, 10000);
        if (k.write) {
            c.StartTransaction();
            EXPECT_NO_THROW(Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('W')")));
            EXPECT_NO_THROW(c.Commit());
        } else {
            EXPECT_NO_THROW(Codes(c));
        }
        lock.Release();
        db::SetLockWaitHook(nullptr);
        EXPECT_TRUE(lock.EventCame()) << "the statement did not wait";
    }
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT group_concat(Code) FROM Item")),
              QStringLiteral("W"));
}

// A wait ends with the statement's time-out, on the clock, or at once when the program's hook gives it up
// (a close): the statement fails as a lock time-out does, and the connection stays usable.
TEST_F(SqliteSession, ALockWaitEndsWithTheTimeOutOrTheHook) {
    db::Connection timed, hooked;
    timed.CommandTimeout = 1;
    for (db::Connection* c : {&timed, &hooked}) {
        OpenStore(*c);
    }
    vtatest::SqliteLock lock(File(), "EXCLUSIVE");
    QElapsedTimer waited;
    {
        // The clock moves on 100 ms at each try.
        vtatest::ManualClock clock;
        const uint32_t start = clock.TickCount();
        db::SetLockWaitHook([&clock] {
            clock.Advance(100);
            return true;
        });
        waited.start();
        EXPECT_THROW(Codes(timed), rtl::EDatabaseError);
        EXPECT_GE(clock.TickCount() - start, 900u);
        EXPECT_LT(clock.TickCount() - start, 4000u);
        EXPECT_LT(waited.elapsed(), 900) << "the wait went by the system clock";
        db::SetLockWaitHook(nullptr);
    }

    int asked = 0;
    db::SetLockWaitHook([&asked] { return ++asked < 3; });
    waited.restart();
    try {
        Codes(hooked);
        FAIL() << "read through another program's exclusive lock";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("locked"))) << e.Message().toStdString();
    }
    EXPECT_EQ(asked, 3);
    EXPECT_LT(waited.elapsed(), 1000);

    lock.Release();
    EXPECT_EQ(Codes(hooked), QString());
}

} // namespace
