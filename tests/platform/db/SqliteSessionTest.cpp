// The embedded engine as the SQL Server it stands in for: a session closed without pooling keeps nothing,
// a database restored in place is read afresh, and a statement waits for another program's lock up to
// its time-out.

#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
};

// A backup of the same schema history (same schema cookie) whose tables lie on other pages, written over
// the file in place between two sessions: the next session reads the backup, whatever the pooling.
TEST_F(SqliteSession, AFileRestoredInPlaceBetweenSessionsIsReadAfresh) {
    for (const bool pooling : {false, true}) {
        SCOPED_TRACE(pooling ? "pooling on" : "pooling off");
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

// Reads held together do not look at the file at each statement; the end of the run does, so a file
// renamed over meanwhile (a restore) is a lost session before anything is done with what was read.
TEST_F(SqliteSession, TheEndOfHeldReadsFindsAFileReplacedMeanwhile) {
    db::Connection c;
    c.AutoCommit = false;
    OpenStore(c);
    db::ReadTogether reads(c);
    EXPECT_EQ(Codes(c), QString());
    ReplaceFile();
    EXPECT_EQ(Codes(c), QString()); // still the snapshot of the old file
    EXPECT_THROW(c.VerifySession(), db::EConnectionLost);
    EXPECT_FALSE(c.Connected());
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

// A wait ends with the statement's time-out, or at once when the program's hook gives it up (a close):
// the statement fails as a lock time-out does, and the connection stays usable.
TEST_F(SqliteSession, ALockWaitEndsWithTheTimeOutOrTheHook) {
    db::Connection timed, hooked;
    timed.CommandTimeout = 1;
    for (db::Connection* c : {&timed, &hooked}) {
        OpenStore(*c);
    }
    vtatest::SqliteLock lock(File(), "EXCLUSIVE");
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(Codes(timed), rtl::EDatabaseError);
    EXPECT_GE(waited.elapsed(), 900);
    EXPECT_LT(waited.elapsed(), 4000);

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
