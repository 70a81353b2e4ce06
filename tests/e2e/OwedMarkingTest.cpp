// The real program with a store whose marking fails, as a read-only store or a full disk under it makes it
// fail: the batch that the platform accepted is sent once, and marked once the store can be written.

#include "tests/support/ProgramFolder.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SystemFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using vtatest::SystemEnvironment;

int NotMarked(const QString& store) {
    return SystemEnvironment::Scalar(store,
                                     QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig WHERE Status <> '9'"))
        .toInt();
}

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
