/*
 * Ends the real program with SIGTERM at chosen moments while the sandbox plays the rewards
 * platform. Each test starts the sandbox with a chosen answer delay. It then builds a
 * ProgramFolder pointed at the sandbox's base URL and starts the program. After the close it
 * checks the exit code, the trigger statuses in the store database, how many bodies the sandbox
 * recorded, the service log and stderr. The sandbox, dir and pending fields are shared by the
 * helper and the test bodies, and dir must be created before StartAndAwaitTheRequest.
 */
#include "tests/support/ProgramFolder.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SystemFixture.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

// SIGTERM while the program waits for the platform's answer, or during its pause between stores: nothing
// is sent twice and nothing accepted is left unmarked.
namespace {

class CloseDuringPass : public ::testing::Test {
protected:
    // Starts the program and waits until the platform has the batch.
    void StartAndAwaitTheRequest() {
        // pending counts the unsent triggers before the start, so later counts can be compared
        // with it.
        pending = dir->Triggers(QStringLiteral("Status = '0'"));
        ASSERT_GT(pending, 0);
        dir->Start();
        // A recorded body means the batch has been posted and its answer is awaited. The wait
        // gives up after 30 s, printing the log and stderr.
        ASSERT_TRUE(dir->WaitFor([this] { return !sandbox.RecordedBodies().isEmpty(); }, 30000))
            << dir->Log().toStdString() << dir->Output().toStdString();
    }

    // Counts SysTamsoraLogs rows in the store database. Zero means no platform answer was logged.
    int LogRows() const {
        return vtatest::SystemEnvironment::Scalar(dir->StoreDb(),
                                                  QStringLiteral("SELECT COUNT(*) FROM SysTamsoraLogs"))
            .toInt();
    }

    vtatest::SandboxProcess sandbox;
    std::unique_ptr<vtatest::ProgramFolder> dir;
    int pending = 0;
};

} // namespace

TEST_F(CloseDuringPass, AnswerThatArrivesAfterTheCloseIsMarked) {
    // The answer comes 3 s after the request, so SIGTERM reaches the program while it is still
    // waiting.
    sandbox.Start({QStringLiteral("--delay-ms"), QStringLiteral("3000")});
    dir = std::make_unique<vtatest::ProgramFolder>(sandbox.BaseURL());
    ASSERT_NO_FATAL_FAILURE(StartAndAwaitTheRequest());
    ASSERT_TRUE(dir->Terminate(20000)) << "the program did not end on SIGTERM";
    EXPECT_EQ(dir->Program().exitCode(), 0) << dir->Output().toStdString();
    // Every trigger that was pending now has status '9', so the late answer was still written.
    EXPECT_EQ(dir->Triggers(QStringLiteral("Status = '9'")), pending) << dir->Log().toStdString();
    // One body only: the close caused no second send.
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1);
    EXPECT_TRUE(dir->Log().contains(QStringLiteral(" records processed.")));
}

TEST_F(CloseDuringPass, AnswerThatNeverArrivesLeavesTheBatchPending) {
    // The answer would take 600 s, far longer than the program waits on close.
    sandbox.Start({QStringLiteral("--delay-ms"), QStringLiteral("600000")});
    dir = std::make_unique<vtatest::ProgramFolder>(sandbox.BaseURL());
    ASSERT_NO_FATAL_FAILURE(StartAndAwaitTheRequest());
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(dir->Terminate(15000)) << "the program did not end within 15 s of SIGTERM";
    EXPECT_GE(closing.elapsed(), 9000); // the answer had its grace period
    EXPECT_EQ(dir->Program().exitCode(), 0) << dir->Output().toStdString();
    // The triggers stay '0' and nothing was logged, so the batch will be sent again on a later
    // run.
    EXPECT_EQ(dir->Triggers(QStringLiteral("Status = '0'")), pending);
    EXPECT_EQ(LogRows(), 0);
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1);
    const QString log = dir->Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Transaction Batch left pending: the service is closing.")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("records processed.")));
    // The platform may have accepted the batch that will be sent again: its triggers are named.
    const QString recIds = vtatest::SystemEnvironment::Scalar(
        dir->StoreDb(), QStringLiteral("SELECT group_concat(RecID, ', ') FROM (SELECT RecID FROM SvrVIPTrig "
                                       "WHERE Status = '0' ORDER BY CreateDate, CreateTime)"));
    const QString output = dir->Output();
    EXPECT_TRUE(
        output.contains(QStringLiteral("Batch posted to the rewards platform, which may have accepted "
                                       "it, but its answer was given up in store database [")) &&
        output.contains(
            QStringLiteral(": its triggers (RecID %1) stay pending and will be sent again.").arg(recIds)))
        << output.toStdString();
}

TEST_F(CloseDuringPass, SignalEndsThePauseBetweenStores) {
    sandbox.Start();
    dir = std::make_unique<vtatest::ProgramFolder>(sandbox.BaseURL());
    // A 600 s pause between passes means SIGTERM arrives while the program is paused.
    vtatest::SystemEnvironment::Exec(dir->CommonDb(),
                                     QStringLiteral("UPDATE vcServices SET RunInterval0 = 600"));
    dir->Start();
    ASSERT_TRUE(dir->WaitFor(
        [this] {
            return dir->Log().contains(QStringLiteral("Service synchronization paused for: 600 seconds!"));
        },
        30000))
        << dir->Log().toStdString() << dir->Output().toStdString();
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(dir->Terminate(5000)) << "the pause held the program after SIGTERM";
    // The program must end well before the 600 s pause is over.
    EXPECT_LT(closing.elapsed(), 5000);
    EXPECT_EQ(dir->Program().exitCode(), 0) << dir->Output().toStdString();
    // The first pass had marked every trigger '9' before the pause began.
    EXPECT_EQ(dir->Triggers(QStringLiteral("Status = '9'")), dir->Triggers(QStringLiteral("1 = 1")));
}
