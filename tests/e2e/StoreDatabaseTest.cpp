// The real program against store and common files that another program restores or locks, as a SQL
// Server's databases would be: a restored store is read afresh, a batch built from a file replaced
// meanwhile is not posted, and a marking waits for another writer instead of sending its batch again.

#include "platform/os/FileState.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SystemFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

namespace {

// Writes the bytes of source over target from its start, keeping target's inode, as a restore that copies
// over the file does; the file is not emptied first, so a read meanwhile finds whole pages.
void WriteOver(const QString& target, const QString& source) {
    QFile from(source);
    QFile to(target);
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::ReadWrite) ||
        to.write(from.readAll()) != from.size() || !to.resize(from.size())) {
        throw std::runtime_error("cannot write " + source.toStdString() + " over " + target.toStdString());
    }
}

class StoreDatabase : public ::testing::Test {
protected:
    void TearDown() override {
        if (watcher.joinable()) {
            stopWatching = true;
            watcher.join();
        }
    }

    // A fresh sandbox and program folder.
    void StartProgram(const QStringList& sandboxArgs = {}) {
        dir.reset();
        sandbox = std::make_unique<vtatest::SandboxProcess>();
        sandbox->Start(sandboxArgs);
        dir = std::make_unique<vtatest::ProgramFolder>(sandbox->BaseURL());
        pending = dir->Triggers(QStringLiteral("Status = '0'"));
        ASSERT_GT(pending, 0);
    }
    int Marked() const { return dir->Triggers(QStringLiteral("Status = '9'")); }
    // Long documents, so that building the batch lasts well beyond the moment something lands meanwhile.
    void LongDocuments() {
        vtatest::RunSql(
            dir->StoreDb(),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                           "INSERT INTO DOCDetails SELECT d.* FROM DOCDetails d, n"));
    }
    // Does what lands while the second document is read; landed says whether it did.
    void WhileTheSecondDocumentIsRead(std::function<bool()> land) {
        landed = false;
        stopWatching = false;
        watcher = std::thread([this, land = std::move(land)] {
            while (!stopWatching && dir->Log().count(QStringLiteral("Processing Document No: ")) < 2) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!stopWatching) {
                landed = land();
            }
        });
    }
    std::string Why() const { return (dir->Log() + dir->Output()).toStdString(); }

    std::unique_ptr<vtatest::SandboxProcess> sandbox;
    std::unique_ptr<vtatest::ProgramFolder> dir;
    int pending = 0;
    std::thread watcher;
    std::atomic<bool> stopWatching{false};
    std::atomic<bool> landed{false};
};

// Measured before: every visit after the restore failed its sign-in ("The User Code is INVALID") through
// the schema that a kept handle held of the file as it was.
TEST_F(StoreDatabase, AStoreRestoredInPlaceBetweenVisitsIsServedAsRestored) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // The backup: the same rows and schema history, its tables on other pages.
    const QString backup = dir->File(QStringLiteral("backup.db"));
    vtatest::RunSql(backup,
                    QStringLiteral("CREATE TABLE Pad (x); INSERT INTO Pad VALUES (zeroblob(60000));"));
    vtatest::RunSql(backup, vtatest::ReadText(vtatest::SchemaDir() + QStringLiteral("/store.sql")));
    vtatest::RunSql(backup, QStringLiteral("DROP TABLE Pad"));
    vtatest::CopyRows(dir->StoreDb(), backup);
    vtatest::MatchSchemaCookie(backup, dir->StoreDb());

    dir->Start();
    const QString done = QStringLiteral("------->> Processing Server: 1 / 1 ... DONE");
    ASSERT_TRUE(dir->WaitFor([&] { return Marked() == pending && dir->Log().contains(done); }, 40000))
        << Why();
    vtatest::RewriteInPlace(dir->StoreDb(), backup); // during the pause after the visit
    ASSERT_EQ(dir->Triggers(QStringLiteral("Status = '0'")), pending);

    EXPECT_TRUE(dir->WaitFor([&] { return Marked() == pending; }, 30000)) << Why();
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_FALSE(dir->Log().contains(QStringLiteral("INVALID"))) << Why();
    EXPECT_EQ(sandbox->RecordedBodies().size(), 2); // once from the file, once from its restored copy
    EXPECT_EQ(vtatest::SqlValue(dir->StoreDb(), QStringLiteral("PRAGMA integrity_check")),
              QStringLiteral("ok"));
}

// A restore lands while the batch is built: renamed over, or written over in place (same inode). Nothing
// read from the old file is posted and nothing is marked "5": the batch is left pending with one line that
// names the file and the reason, and the next visit sends it once, from the file as restored. Measured
// before: the marking failed on the closed connection ("SQL Error reading Server Triggers ... not
// connected"), and a copy over the same inode was not seen at all.
TEST_F(StoreDatabase, ABatchBuiltFromAFileRestoredMeanwhileIsLeftPending) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written over in place" : "renamed over");
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        LongDocuments();
        const QString restored = dir->File(QStringLiteral("db/restored.db"));
        ASSERT_TRUE(QFile::copy(dir->StoreDb(), restored));
        WhileTheSecondDocumentIsRead([this, restored, inPlace] {
            if (inPlace) {
                WriteOver(dir->StoreDb(), restored);
            } else {
                std::rename(restored.toUtf8().constData(), dir->StoreDb().toUtf8().constData());
            }
            return true;
        });
        dir->Start();
        EXPECT_TRUE(dir->WaitFor([&] { return landed && Marked() == pending; }, 60000)) << Why();
        ASSERT_TRUE(dir->Terminate(20000));
        stopWatching = true;
        watcher.join();
        EXPECT_EQ(sandbox->RecordedBodies().size(), 1) << Why();
        EXPECT_EQ(dir->Triggers(QStringLiteral("Status = '5'")), 0);
        const QString line =
            QStringLiteral("Transaction Batch left pending: Connection lost: database file \"%1\"")
                .arg(dir->StoreDb());
        EXPECT_EQ(dir->Log().count(line), 1) << Why();
        EXPECT_EQ(dir->Output().count(line), 1) << Why();
        EXPECT_FALSE(dir->Log().contains(QStringLiteral("SQL Error reading Server Triggers"))) << Why();
        EXPECT_EQ(vtatest::SqlValue(dir->StoreDb(), QStringLiteral("PRAGMA integrity_check")),
                  QStringLiteral("ok"));
    }
}

// Another program keeps the store in WAL mode and checkpoints it while the batch is built, under the
// program's held reads: that is no restore, and the batch is sent at once. Measured before: the batch was
// left pending as if the store had been restored, and sent at the next visit.
TEST_F(StoreDatabase, AWalCheckpointWhileTheBatchIsBuiltIsNoRestore) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    LongDocuments();
    vtatest::RunSql(dir->StoreDb(), QStringLiteral("PRAGMA journal_mode = WAL"));
    // The other program's connection stays open, so that its change stays in the log until it checkpoints.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dir->StoreDb()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA wal_autocheckpoint = 0; CREATE TABLE OtherProgram (x);"
                           " INSERT INTO OtherProgram VALUES (zeroblob(100000))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(other);
    const QByteArray file = QFile::encodeName(dir->StoreDb());
    WhileTheSecondDocumentIsRead([other, file] {
        os::FileState before, after;
        return os::FileState::Read(file.constData(), before) &&
               sqlite3_exec(other, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr) ==
                   SQLITE_OK &&
               os::FileState::Read(file.constData(), after) && !(after == before);
    });
    dir->Start();
    EXPECT_TRUE(dir->WaitFor([&] { return landed && Marked() == pending; }, 60000)) << Why();
    ASSERT_TRUE(dir->Terminate(20000));
    stopWatching = true;
    watcher.join();
    sqlite3_close(other);
    EXPECT_TRUE(landed) << "the checkpoint did not write the file while the batch was built";
    EXPECT_EQ(sandbox->RecordedBodies().size(), 1) << Why();
    EXPECT_FALSE(dir->Log().contains(QStringLiteral("Transaction Batch left pending"))) << Why();
    EXPECT_EQ(vtatest::SqlValue(dir->StoreDb(), QStringLiteral("PRAGMA integrity_check")),
              QStringLiteral("ok"));
}

// Another program holds the store or the common database for longer than SQLite's usual few seconds, while
// the platform answers or from before the start: the marking and the start-up wait for it. Measured
// before: the marking failed and the accepted batch was sent again; the start-up failed.
TEST_F(StoreDatabase, TheServiceWaitsForAnotherWritersLock) {
    const struct {
        bool store;
        const char* lock;
        bool atStart; // else once the platform has the batch
    } cases[] = {{true, "EXCLUSIVE", false}, {true, "IMMEDIATE", false}, {false, "EXCLUSIVE", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.lock) + (k.store ? " lock on the store" : " lock on the common database") +
                     (k.atStart ? " from before the start" : " while the platform answers"));
        ASSERT_NO_FATAL_FAILURE(StartProgram({QStringLiteral("--delay-ms"), QStringLiteral("1500")}));
        {
            std::unique_ptr<vtatest::SqliteLock> lock;
            const auto take = [&] {
                lock =
                    std::make_unique<vtatest::SqliteLock>(k.store ? dir->StoreDb() : dir->CommonDb(), k.lock);
                // Held until the program waits for it.
                lock->ReleaseWhen([&] { return vtatest::SleepsInATimedWait(dir->Program().processId()); },
                                  15000);
            };
            if (k.atStart) {
                take();
            }
            dir->Start();
            if (!k.atStart) {
                ASSERT_TRUE(dir->WaitFor([&] { return !sandbox->RecordedBodies().isEmpty(); }, 30000))
                    << Why();
                take();
            }
            lock->Release();
            EXPECT_TRUE(lock->EventCame()) << "the program did not wait for the lock\n" << Why();
        }
        EXPECT_TRUE(dir->WaitFor([&] { return Marked() == pending; }, 30000)) << Why();
        ASSERT_TRUE(dir->Terminate(20000));
        EXPECT_EQ(dir->Program().exitCode(), 0);
        EXPECT_EQ(sandbox->RecordedBodies().size(), 1) << Why();
    }
}

// A close while an accepted batch waits for another writer's lock: the marking gets the batch's grace, and
// when the lock outlasts it the program says which triggers stay pending. A close during any other lock
// wait ends the program at once.
TEST_F(StoreDatabase, ACloseDuringALockWaitGivesOnlyAnAcceptedBatchItsGrace) {
    ASSERT_NO_FATAL_FAILURE(StartProgram({QStringLiteral("--delay-ms"), QStringLiteral("1500")}));
    dir->Start();
    ASSERT_TRUE(dir->WaitFor([&] { return !sandbox->RecordedBodies().isEmpty(); }, 30000)) << Why();
    {
        vtatest::SqliteLock lock(dir->StoreDb(), "EXCLUSIVE");
        ASSERT_TRUE(dir->WaitFor(
            [&] { return dir->Log().contains(QStringLiteral("Successfully Committed JSON Payload to: ")); },
            30000))
            << Why();
        QElapsedTimer closing;
        closing.start();
        ASSERT_TRUE(dir->Terminate(20000)) << "the program did not end within 20 s of SIGTERM";
        EXPECT_GE(closing.elapsed(), 9000) << "the marking had no grace";
        EXPECT_LT(closing.elapsed(), 15000);
    }
    EXPECT_EQ(dir->Program().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(dir->Program().exitCode(), 0);
    EXPECT_EQ(dir->Triggers(QStringLiteral("Status = '0'")), pending);
    const QString recIds = vtatest::SqlValue(
        dir->StoreDb(), QStringLiteral("SELECT group_concat(RecID, ', ') FROM (SELECT RecID FROM SvrVIPTrig "
                                       "WHERE Status = '0' ORDER BY CreateDate, CreateTime)"));
    const QString output = dir->Output();
    const QStringList owed =
        QDir(dir->File(QStringLiteral("Session"))).entryList({QStringLiteral("owed-marking-*.json")});
    ASSERT_EQ(owed.size(), 1);
    EXPECT_TRUE(
        output.contains(QStringLiteral("): Marking the Transaction Batch failed: ")) &&
        output.contains(QStringLiteral("; the rewards platform accepted the batch and its marking is kept "
                                       "in %1: its triggers (RecID %2) stay pending until the store's next "
                                       "visit writes it, and are not sent again\n")
                            .arg(dir->File(QStringLiteral("Session/") + owed[0]), recIds)))
        << output.toStdString();

    // The next start, with another program holding the store from before the visit: the visit waits for
    // the lock, and a close ends that wait at once.
    vtatest::SqliteLock lock(dir->StoreDb(), "EXCLUSIVE");
    dir->Start();
    ASSERT_TRUE(dir->WaitFor(
        [&] { return dir->Log().count(QStringLiteral("------->> Processing Server: 1 of 1")) == 2; }, 30000))
        << Why();
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_LT(closing.elapsed(), 3000);
    EXPECT_EQ(dir->Program().exitCode(), 0);
    EXPECT_EQ(sandbox->RecordedBodies().size(), 1);

    // Once the other program has gone, the next start writes the marking the accepted batch is owed, with
    // nothing sent again.
    lock.Release();
    dir->Start();
    ASSERT_TRUE(dir->WaitFor([&] { return Marked() == pending; }, 30000)) << Why();
    EXPECT_TRUE(
        dir->Log().contains(QStringLiteral("Owed marking written: the Transaction Batch accepted at ")));
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_EQ(sandbox->RecordedBodies().size(), 1);
    EXPECT_TRUE(
        QDir(dir->File(QStringLiteral("Session"))).entryList({QStringLiteral("owed-marking-*")}).isEmpty());
}

// Measured before: killed between the platform's answer and the marking's commit, the program sent the
// accepted batch again at its next start.
TEST_F(StoreDatabase, AnAcceptedBatchIsNotSentAgainAfterAKillDuringItsMarking) {
    ASSERT_NO_FATAL_FAILURE(StartProgram({QStringLiteral("--delay-ms"), QStringLiteral("1500")}));
    dir->Start();
    ASSERT_TRUE(dir->WaitFor([&] { return !sandbox->RecordedBodies().isEmpty(); }, 30000)) << Why();
    const QDir session(dir->File(QStringLiteral("Session")));
    {
        vtatest::SqliteLock lock(dir->StoreDb(), "EXCLUSIVE");
        ASSERT_TRUE(dir->WaitFor(
            [&] { return !session.entryList({QStringLiteral("owed-marking-*.json")}).isEmpty(); }, 30000))
            << Why();
        // The marking waits for the lock now.
        ASSERT_TRUE(
            dir->WaitFor([&] { return vtatest::SleepsInATimedWait(dir->Program().processId()); }, 10000));
        dir->Terminate(10000, SIGKILL);
    }
    EXPECT_EQ(dir->Program().exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(dir->Triggers(QStringLiteral("Status = '0'")), pending);

    dir->Start();
    ASSERT_TRUE(dir->WaitFor([&] { return Marked() == pending; }, 30000)) << Why();
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_EQ(sandbox->RecordedBodies().size(), 1) << Why();
    EXPECT_TRUE(session.entryList({QStringLiteral("owed-marking-*")}).isEmpty());
}

} // namespace
