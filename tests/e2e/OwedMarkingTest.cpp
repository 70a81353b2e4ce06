// The real program with a store whose marking fails, as a read-only store or a full disk under it makes it
// fail: the batch that the platform accepted is sent once, and marked once the store can be written.

#include "tests/support/ProgramFolder.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SystemFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using vtatest::SystemEnvironment;

int NotMarked(const QString& store) {
    return SystemEnvironment::Scalar(store,
                                     QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig WHERE Status <> '9'"))
        .toInt();
}

const char* const kNoMarking = "CREATE TRIGGER NoMarking BEFORE UPDATE ON SvrVIPTrig BEGIN SELECT "
                               "RAISE(ABORT, 'database or disk is full'); END";

QStringList OwedFiles(const vtatest::ProgramFolder& dir, const QString& folder = QStringLiteral("Session")) {
    return QDir(dir.File(folder)).entryList({QStringLiteral("owed-marking-*")}, QDir::Files);
}

QStringList Lines(const QString& output, const char* start) {
    return output.split(u'\n').filter(QRegularExpression(QLatin1Char('^') + QString::fromLatin1(start)));
}

// The program with the demo store, whose accepted batch's marking fails and is kept.
class OwedProcess : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.Start();
        dir = std::make_unique<vtatest::ProgramFolder>(sandbox.BaseURL());
        pending = dir->Triggers(QStringLiteral("Status = '0'"));
    }
    void StartWithTheMarkingOwed() {
        SystemEnvironment::Exec(dir->StoreDb(), QString::fromLatin1(kNoMarking));
        dir->Start();
        ASSERT_TRUE(dir->WaitFor([&] { return !OwedFiles(*dir).isEmpty(); }, 30000)) << Why();
        ASSERT_TRUE(dir->WaitFor(
            [&] { return dir->Log().contains(QStringLiteral("Marking the Transaction Batch failed: ")); },
            30000))
            << Why();
        ASSERT_EQ(sandbox.RecordedBodies().size(), 1);
    }
    // Every trigger is marked "9" by a batch that the platform received, each in the one it was sent in.
    void ExpectEachMarkedByItsOwnBatch() {
        const QStringList bodies = sandbox.RecordedBodies();
        for (const QString& row :
             SystemEnvironment::Scalar(
                 dir->StoreDb(),
                 QStringLiteral("SELECT group_concat(DocNo || '|' || Status || '|' || "
                                "instr(APIRequest, '\"' || DocNo || '\"'), ';') FROM SvrVIPTrig"))
                 .split(u';')) {
            const QStringList cells = row.split(u'|');
            ASSERT_EQ(cells.size(), 3) << row.toStdString();
            SCOPED_TRACE(cells[0].toStdString());
            EXPECT_EQ(cells[1], QStringLiteral("9"));
            EXPECT_NE(cells[2], QStringLiteral("0")) << "its marking's request holds its document";
        }
        EXPECT_EQ(SystemEnvironment::Scalar(
                      dir->StoreDb(),
                      QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig WHERE APIRequest NOT IN (%1)").arg([&] {
                          QStringList quoted;
                          for (const QString& b : bodies) {
                              quoted << QLatin1Char('\'') + QString(b).replace(u'\'', QStringLiteral("''")) +
                                            QLatin1Char('\'');
                          }
                          return quoted.join(u',');
                      }())),
                  QStringLiteral("0"))
            << "no trigger is marked by a request that the platform did not receive";
    }
    std::string Why() const { return (dir->Log() + dir->Output()).toStdString(); }

    vtatest::SandboxProcess sandbox;
    std::unique_ptr<vtatest::ProgramFolder> dir;
    int pending = 0;
};

} // namespace

// Measured before: every pass posted the same accepted batch again, 11 times in 25 s.
TEST(OwedMarkingProcess, AStoreThatCannotBeWrittenGetsItsAcceptedBatchOnceAndMarkedLater) {
    vtatest::SandboxProcess sandbox;
    sandbox.Start();
    vtatest::ProgramFolder dir(sandbox.BaseURL());
    const QString other =
        dir.AddStore(QStringLiteral("BR2"), QStringLiteral("store2"), QStringLiteral("Second"));
    SystemEnvironment::Exec(dir.StoreDb(),
                            QStringLiteral("CREATE TRIGGER NoMarking BEFORE UPDATE ON SvrVIPTrig "
                                           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
                                           "END"));
    const auto why = [&] { return (dir.Log() + dir.Output()).toStdString(); };
    dir.Start();
    ASSERT_TRUE(dir.WaitFor([&] { return NotMarked(other) == 0; }, 30000)) << why();

    // Passes go on for 15 s: the other store is served, the failing store is sent nothing more.
    QElapsedTimer passes;
    passes.start();
    const int visitsBefore = dir.Log().count(QStringLiteral("------->> Processing Server: 1 of 2"));
    dir.WaitFor([] { return false; }, 15000);
    EXPECT_GE(dir.Log().count(QStringLiteral("------->> Processing Server: 1 of 2")), visitsBefore + 3)
        << why();
    EXPECT_EQ(sandbox.RecordedBodies().size(), 2) << "one batch of each store, nothing sent again";
    EXPECT_GT(NotMarked(dir.StoreDb()), 0);
    EXPECT_GE(dir.Log().count(QStringLiteral("Owed marking of an accepted Transaction Batch not written: ")),
              2)
        << why();
    EXPECT_EQ(dir.Program().state(), QProcess::Running);

    // The fault goes: the next visit marks the batch from what it is owed.
    SystemEnvironment::Exec(dir.StoreDb(), QStringLiteral("DROP TRIGGER NoMarking"));
    ASSERT_TRUE(dir.WaitFor([&] { return NotMarked(dir.StoreDb()) == 0; }, 30000)) << why();
    ASSERT_TRUE(dir.Terminate(20000));
    EXPECT_EQ(sandbox.RecordedBodies().size(), 2);
    EXPECT_EQ(SystemEnvironment::Scalar(dir.StoreDb(),
                                        QStringLiteral("SELECT COUNT(DISTINCT APIRequest) FROM SvrVIPTrig")),
              QStringLiteral("1"));
    EXPECT_TRUE(
        QDir(dir.File(QStringLiteral("Session"))).entryList({QStringLiteral("owed-marking-*")}).isEmpty());
}

// Measured before: the store put back from a backup whose tills then took the same RecIDs for new sales had
// those new triggers marked "9" by the old batch's marking, and they were never sent.
TEST_F(OwedProcess, AStoreRestoredWithOtherDocumentsUnderItsRecIDsHasEachOfThemSentAndMarkedByItsOwnBatch) {
    // The backup, before the batch; its tills then record other sales, which take the same RecIDs.
    const QString restored = dir->File(QStringLiteral("restored.db"));
    ASSERT_TRUE(QFile::copy(dir->StoreDb(), restored));
    vtatest::RunSql(restored,
                    QStringLiteral("UPDATE SvrVIPTrig SET DocNo = 'N' || DocNo; UPDATE DOCHeader SET "
                                   "DocNo = 'N' || DocNo; UPDATE DOCDetails SET DocNo = 'N' || DocNo; "
                                   "UPDATE DOCDetails SET BaseRef = 'N' || BaseRef WHERE BaseRef <> ''; "
                                   "UPDATE DOCPayments SET DocNo = 'N' || DocNo"));
    ASSERT_NO_FATAL_FAILURE(StartWithTheMarkingOwed());

    ASSERT_TRUE(QFile::remove(dir->StoreDb()) && QFile::rename(restored, dir->StoreDb()));
    ASSERT_TRUE(dir->WaitFor([&] { return NotMarked(dir->StoreDb()) == 0; }, 30000)) << Why();
    ASSERT_TRUE(dir->Terminate(20000));

    const QStringList bodies = sandbox.RecordedBodies();
    ASSERT_EQ(bodies.size(), 2) << Why();
    EXPECT_FALSE(bodies[1].contains(QStringLiteral("\"CSH0001\""))) << bodies[1].toStdString();
    EXPECT_TRUE(bodies[1].contains(QStringLiteral("\"NCSH0001\""))) << bodies[1].toStdString();
    ExpectEachMarkedByItsOwnBatch();
    EXPECT_TRUE(OwedFiles(*dir).isEmpty());
    EXPECT_EQ(OwedFiles(*dir, QStringLiteral("Session/set-aside")).size(), 1);
    const QStringList failures =
        Lines(dir->Output(), "FAILURE: ").filter(QStringLiteral("Owed marking set aside"));
    ASSERT_EQ(failures.size(), 1) << Why();
    EXPECT_TRUE(failures[0].contains(QStringLiteral(" marked none of its triggers; its triggers (RecID 1 "
                                                    "(CSH0001: now NCSH0001), 2 (CSH0002: now NCSH0002), "
                                                    "3 (CSR0001: now NCSR0001)) are no longer those it sent "
                                                    "and are left as they are; its file is set aside "
                                                    "in ")))
        << failures[0].toStdString();
    EXPECT_EQ(dir->Log().count(QStringLiteral("Owed marking set aside: ")), 1);
}

// Measured before: a store whose file moved, its row updated or a symbolic link repointed, had its accepted
// batch posted a second time, and every start said its marking waited for a store no longer listed.
TEST_F(OwedProcess, AStoreThatMovedKeepsItsOwedMarking) {
    ASSERT_NO_FATAL_FAILURE(StartWithTheMarkingOwed());
    ASSERT_TRUE(dir->Terminate(20000));
    SystemEnvironment::Exec(dir->StoreDb(), QStringLiteral("DROP TRIGGER NoMarking"));

    // A bigger disk: the file moves, and its row says where it lies now.
    QDir().mkpath(dir->File(QStringLiteral("disk2")));
    const QString moved = dir->File(QStringLiteral("disk2/store.db"));
    ASSERT_TRUE(QFile::rename(dir->StoreDb(), moved));
    SystemEnvironment::Exec(
        dir->CommonDb(),
        QStringLiteral("UPDATE vcServices SET LocDBHost = '%1'").arg(dir->File(QStringLiteral("disk2"))));
    dir->Start();
    ASSERT_TRUE(dir->WaitFor([&] { return NotMarked(moved) == 0; }, 30000)) << Why();
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1) << Why();
    EXPECT_TRUE(OwedFiles(*dir).isEmpty());
    EXPECT_TRUE(Lines(dir->Output(), "FAILURE: ").isEmpty()) << Why();
    EXPECT_TRUE(dir->Log().contains(QStringLiteral("Owed marking written: ")));
}

TEST_F(OwedProcess, AStoreWhoseSymbolicLinkIsRepointedKeepsItsOwedMarking) {
    // The list names a link to the store's file.
    const QString link = dir->File(QStringLiteral("db/linked.db"));
    ASSERT_TRUE(QFile::link(dir->StoreDb(), link));
    SystemEnvironment::Exec(dir->CommonDb(), QStringLiteral("UPDATE vcServices SET LocDBDBase = 'linked'"));
    ASSERT_NO_FATAL_FAILURE(StartWithTheMarkingOwed());

    // While it runs, the file moves to another disk and the link follows it.
    QDir().mkpath(dir->File(QStringLiteral("disk2")));
    const QString moved = dir->File(QStringLiteral("disk2/store.db"));
    SystemEnvironment::Exec(dir->StoreDb(), QStringLiteral("DROP TRIGGER NoMarking"));
    ASSERT_TRUE(QFile::copy(dir->StoreDb(), moved));
    ASSERT_TRUE(QFile::remove(link) && QFile::link(moved, link) && QFile::remove(dir->StoreDb()));
    ASSERT_TRUE(dir->WaitFor([&] { return NotMarked(moved) == 0; }, 30000)) << Why();
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1) << Why();
    EXPECT_TRUE(OwedFiles(*dir).isEmpty());
    EXPECT_TRUE(dir->Log().contains(QStringLiteral("Owed marking written: ")));
}

// Measured before: with its SQL error file not writable, a failed marking was told as a batch that would be
// sent again, and every later visit said only that the error file could not be made.
TEST_F(OwedProcess, AFailedMarkingWhoseErrorFileCannotBeWrittenIsToldAsAnAcceptedBatchWaiting) {
    QDir(dir->File(QStringLiteral("SQL"))).removeRecursively();
    vtatest::WriteBytes(dir->File(QStringLiteral("SQL")), "a file where the folder should be");
    SystemEnvironment::Exec(dir->StoreDb(), QString::fromLatin1(kNoMarking));
    dir->Start();
    ASSERT_TRUE(dir->WaitFor([&] { return Lines(dir->Output(), "FAILURE: ").size() >= 3; }, 40000)) << Why();
    ASSERT_TRUE(dir->Terminate(20000));
    ASSERT_EQ(OwedFiles(*dir).size(), 1);
    const QString file = dir->File(QStringLiteral("Session/") + OwedFiles(*dir)[0]);
    const QStringList failures = Lines(dir->Output(), "FAILURE: ");
    EXPECT_TRUE(
        failures[0].contains(QStringLiteral("Transaction Batch not processed: ")) &&
        failures[0].endsWith(QStringLiteral("; the rewards platform accepted the batch and its marking is "
                                            "kept in ") +
                             file +
                             QStringLiteral(": its triggers (RecID 1, 2, 3) stay pending until the store's "
                                            "next visit writes it, and are not sent again")))
        << failures[0].toStdString();
    for (qsizetype i = 1; i < failures.size(); ++i) {
        EXPECT_TRUE(
            failures[i].contains(QStringLiteral("Owed marking of an accepted Transaction Batch not "
                                                "written: Cannot create ")) &&
            failures[i].endsWith(QStringLiteral("; it is kept in ") + file +
                                 QStringLiteral(": its triggers (RecID 1, 2, 3) stay pending, and nothing "
                                                "is sent to this store until it is written")))
            << failures[i].toStdString();
    }
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1);
}

// Measured before: each LOCK WAIT line of a marking held its whole first statement, about 8,400 characters
// with card numbers and names for ten documents.
TEST(OwedMarkingJournal, ALockWaitDuringTheMarkingNamesItsStatementWithoutItsValues) {
    vtatest::SandboxProcess sandbox;
    sandbox.Start({QStringLiteral("--delay-ms"), QStringLiteral("1500")});
    vtatest::ProgramFolder dir(sandbox.BaseURL());
    const auto why = [&] { return (dir.Log() + dir.Output()).toStdString(); };
    dir.Start();
    ASSERT_TRUE(dir.WaitFor([&] { return !sandbox.RecordedBodies().isEmpty(); }, 30000)) << why();
    {
        // Held from before the answer to 40 s after it: the marking waits.
        vtatest::SqliteLock lock(dir.StoreDb(), "EXCLUSIVE");
        lock.ReleaseAfter(40000);
    }
    ASSERT_TRUE(dir.WaitFor([&] { return NotMarked(dir.StoreDb()) == 0; }, 60000)) << why();
    ASSERT_TRUE(dir.Terminate(20000));
    const QStringList waits = Lines(dir.Output(), "LOCK WAIT: ");
    ASSERT_EQ(waits.size(), 2) << why();
    EXPECT_TRUE(waits[0].endsWith(QStringLiteral(
        " has waited 30 s for another program's lock, and waits on: UPDATE SvrVIPTrig (RecID 1, 2, 3)")))
        << waits[0].toStdString();
    for (const QString& line : waits) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_LE(line.size(), 800);
        for (const char* customer : {"6000123400001111", "6000123400002222", "John Smith", "Cash Customer",
                                     "transactions", "D1001", "MILK1L"}) {
            EXPECT_FALSE(line.contains(QString::fromLatin1(customer))) << customer;
        }
    }
    for (const QString& line : dir.Output().split(u'\n')) {
        EXPECT_LE(line.size(), 800) << line.left(200).toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("6000123400001111"))) << line.left(200).toStdString();
    }
}
