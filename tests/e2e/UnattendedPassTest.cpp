// The real program, unattended (offscreen), where one store of two fails: the other is served all the
// same, and an error that halts the service ends the program for its supervisor to start anew.

#include "tests/support/ProgramFolder.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SystemFixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using vtatest::SystemEnvironment;

class UnattendedPass : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.Start();
        dir = std::make_unique<vtatest::ProgramFolder>(sandbox.BaseURL());
        pending = dir->Triggers(QStringLiteral("Status = '0'"));
        ASSERT_GT(pending, 0);
        // Long enough that a second pass cannot begin while a test looks at the first.
        SystemEnvironment::Exec(dir->CommonDb(), QStringLiteral("UPDATE vcServices SET RunInterval0 = 4"));
    }

    // A store visited before the demo store (its branch sorts first), whose database is the file
    // db/<database>.db.
    void AddStoreBefore(const QString& database) {
        SystemEnvironment::Exec(
            dir->CommonDb(),
            QStringLiteral(
                "INSERT INTO vcServices (Suite, SvrCatCode, SvrName, DefCO, DefBranch, LocDBHost, "
                "LocDBDBase, LocDBUser, LocDBPswd, LocDBConnector, RunInterval0) VALUES ('VANTORA', "
                "'TRSVR', 'TRSVR', 'CO1', 'BR0', '%1', '%2', 'svc', 'store-secret', '', 4)")
                .arg(dir->File(QStringLiteral("db")), database));
    }
    bool DemoStoreServed() {
        return dir->WaitFor([this] { return dir->Triggers(QStringLiteral("Status = '9'")) == pending; },
                            40000);
    }
    std::string Why() const { return (dir->Log() + dir->Output()).toStdString(); }

    vtatest::SandboxProcess sandbox;
    std::unique_ptr<vtatest::ProgramFolder> dir;
    int pending = 0;
};

} // namespace

// Measured before: the connect's error box held the pass at the first store; the second was never visited.
TEST_F(UnattendedPass, AStoreThatCannotBeConnectedSkipsOnlyItself) {
    AddStoreBefore(QStringLiteral("missing"));
    dir->Start();
    ASSERT_TRUE(DemoStoreServed()) << Why();
    const QString log = dir->Log();
    EXPECT_EQ(log.count(QStringLiteral("------->> Processing Server: 1 of 2")), 1) << "not within one pass";
    const qsizetype skipped = log.indexOf(
        QStringLiteral("Processing ERROR: DataUVTA.VantoraConnect - Failed to connect to database [missing]. "
                       "Reason: "));
    EXPECT_GT(skipped, log.indexOf(QStringLiteral("------->> Processing Server: 1 of 2"))) << Why();
    EXPECT_LT(skipped, log.indexOf(QStringLiteral("------->> Processing Server: 2 of 2"))) << Why();
    EXPECT_EQ(dir->Program().state(), QProcess::Running);
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1);
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_EQ(dir->Program().exitCode(), 0) << Why();
}

TEST_F(UnattendedPass, AWrongServicePasswordSkipsOnlyItsStore) {
    const QString other = dir->File(QStringLiteral("db/other.db"));
    ASSERT_TRUE(QFile::copy(dir->StoreDb(), other));
    SystemEnvironment::Exec(other, QStringLiteral("UPDATE SysUser SET UserPswd = 'another-secret'"));
    AddStoreBefore(QStringLiteral("other"));
    dir->Start();
    ASSERT_TRUE(DemoStoreServed()) << Why();
    // The box's line, on stderr and in the log above the failure's own line, which has no reason after it;
    // the journal's line names the store and the reason.
    const QString box = QStringLiteral("Vantora Log-in Process: Password is INVALID");
    EXPECT_TRUE(dir->Log().contains(QStringLiteral("]  ") + box + QStringLiteral("\r\n")));
    EXPECT_TRUE(dir->Log().contains(QStringLiteral("Processing ERROR: \r\n"))) << Why();
    const QStringList output = dir->Output().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(output.count(box), 1) << Why();
    EXPECT_EQ(output.count(
                  QStringLiteral("FAILURE: store 1 of 2 (company \"CO1\", branch \"BR0\", \"\", host \"%1\", "
                                 "database \"other\"): store skipped: %2")
                      .arg(dir->File(QStringLiteral("db")), box)),
              1)
        << Why();
    EXPECT_EQ(SystemEnvironment::Scalar(other, QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig WHERE "
                                                              "Status <> '0'")),
              QStringLiteral("0"));
    EXPECT_EQ(dir->Program().state(), QProcess::Running);
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_EQ(dir->Program().exitCode(), 0) << Why();
}

// Measured before: the error box held the halted service for good. A run interval out of range halts the
// loop outside any store's visit.
TEST_F(UnattendedPass, AHaltEndsTheProgramWithExitCodeFour) {
    SystemEnvironment::Exec(dir->CommonDb(), QStringLiteral("UPDATE vcServices SET RunInterval0 = 3000000"));
    dir->Start();
    ASSERT_TRUE(dir->Program().waitForFinished(30000)) << "the halted program went on running\n" << Why();
    EXPECT_EQ(dir->Program().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(dir->Program().exitCode(), 4) << Why();
    // The standard error box's line, then the halt and the close, in the log; the box and the halt on stderr.
    const QString box = QStringLiteral("Tamsora Rewards Upload Service: Integer overflow.");
    const QString halt =
        QStringLiteral("Service halted: Integer overflow. The program ends with exit code 4.");
    const QString log = dir->Log();
    const qsizetype boxAt = log.indexOf(QStringLiteral("]  ") + box + QStringLiteral("\r\n"));
    const qsizetype haltAt = log.indexOf(QStringLiteral("]  ") + halt + QStringLiteral("\r\n"));
    const qsizetype closeAt = log.indexOf(QStringLiteral("]  Closing the service: the service halted\r\n"));
    EXPECT_TRUE(boxAt >= 0 && haltAt > boxAt && closeAt > haltAt) << Why();
    const QStringList output = dir->Output().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(output.count(box), 1) << Why();
    EXPECT_EQ(
        output.count(QStringLiteral("FAILURE: service halted: Integer overflow. The program ends with exit "
                                    "code 4.")),
        1)
        << Why();
    EXPECT_EQ(dir->Triggers(QStringLiteral("Status <> '0'")), 0);
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
}
