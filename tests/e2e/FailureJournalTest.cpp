// The real program as an operator runs it, with only stderr (the journal) and the service log to read:
// one store's fault skips that store only, and every failure says in one line which store and why.

#include "tests/support/ProgramFolder.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SystemFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

using vtatest::SystemEnvironment;

class FailureJournal : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.Start();
        dir = std::make_unique<vtatest::ProgramFolder>(sandbox.BaseURL());
        pending = dir->Triggers(QStringLiteral("Status = '0'"));
        ASSERT_GT(pending, 0);
    }

    // The lines of stderr that begin as the journal's failure lines do.
    QStringList Failures() const {
        return dir->Output().split(u'\n').filter(QRegularExpression(QStringLiteral("^FAILURE: ")));
    }
    // The service log's lines without their time stamps.
    QStringList LogLines() const {
        static const QRegularExpression stamp(
            QStringLiteral("^\\[..:..:..\\] - (.)(.*)\\[../..-..:..:..\\]  "));
        QStringList lines;
        for (QString line : dir->Log().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            lines.append(line.replace(stamp, QStringLiteral("\\1\\2")));
        }
        return lines;
    }
    QString StoreText(int no, int count, const QString& branch, const QString& name,
                      const QString& database) {
        return QStringLiteral("store %1 of %2 (company \"CO1\", branch \"%3\", \"%4\", host \"%5\", database "
                              "\"%6\")")
            .arg(QString::number(no), QString::number(count), branch, name, dir->File(QStringLiteral("db")),
                 database);
    }
    QString DemoStore() {
        return StoreText(1, 1, QStringLiteral("BR1"), QStringLiteral("Demo Supermarket"),
                         QStringLiteral("store"));
    }
    QString RecIds(const QString& file) const {
        return SystemEnvironment::Scalar(
            file,
            QStringLiteral("SELECT group_concat(RecID, ', ') FROM (SELECT RecID FROM SvrVIPTrig ORDER BY "
                           "CreateDate, CreateTime)"));
    }
    // The one file that keeps an accepted batch's marking; empty when there is none.
    QString OwedFile() const {
        const QStringList files =
            QDir(dir->File(QStringLiteral("Session"))).entryList({QStringLiteral("owed-marking-*.json")});
        return files.size() == 1 ? dir->File(QStringLiteral("Session/") + files[0]) : QString();
    }
    std::string Why() const { return (dir->Log() + dir->Output()).toStdString(); }

    vtatest::SandboxProcess sandbox;
    std::unique_ptr<vtatest::ProgramFolder> dir;
    int pending = 0;
};

} // namespace

// Measured before: the pass halted at store 2 (exit 4 at every start), and store 3 was never visited.
TEST_F(FailureJournal, AStoreWhoseReadsFailIsSkippedAndThePassGoesOn) {
    const QString second =
        dir->AddStore(QStringLiteral("BR2"), QStringLiteral("store2"), QStringLiteral("Second"));
    const QString third =
        dir->AddStore(QStringLiteral("BR3"), QStringLiteral("store3"), QStringLiteral("Third"));
    SystemEnvironment::Exec(second, QStringLiteral("DROP TABLE SYSParameter"));
    SystemEnvironment::Exec(dir->CommonDb(), QStringLiteral("UPDATE vcServices SET RunInterval0 = 1"));
    const auto served = [](const QString& file) {
        return SystemEnvironment::Scalar(
                   file, QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig WHERE Status <> '9'")) ==
               QStringLiteral("0");
    };
    dir->Start();
    ASSERT_TRUE(dir->WaitFor([&] { return served(dir->StoreDb()) && served(third); }, 40000)) << Why();
    const QString log = dir->Log();
    EXPECT_EQ(log.count(QStringLiteral("------->> Processing Server: 1 of 3")), 1) << "not within one pass\n"
                                                                                   << Why();
    EXPECT_EQ(dir->Program().state(), QProcess::Running);
    EXPECT_EQ(SystemEnvironment::Scalar(
                  second, QStringLiteral("SELECT COUNT(*) FROM SvrVIPTrig WHERE Status <> '0'")),
              QStringLiteral("0"));
    const qsizetype visit2 = log.indexOf(QStringLiteral("------->> Processing Server: 2 of 3"));
    const qsizetype error = log.indexOf(QStringLiteral("Processing ERROR: "), visit2);
    EXPECT_GT(visit2, 0) << Why();
    EXPECT_LT(error, log.indexOf(QStringLiteral("------->> Processing Server: 3 of 3"))) << Why();
    EXPECT_TRUE(log.mid(error).section(QStringLiteral("\r\n"), 0, 0).contains(QStringLiteral("SYSParameter")))
        << Why();

    const QStringList failures = Failures();
    ASSERT_EQ(failures.size(), 1) << Why();
    const QString skipped =
        QStringLiteral("FAILURE: ") +
        StoreText(2, 3, QStringLiteral("BR2"), QStringLiteral("Second"), QStringLiteral("store2")) +
        QStringLiteral(": store skipped: ");
    EXPECT_TRUE(failures[0].startsWith(skipped) && failures[0].contains(QStringLiteral("SYSParameter")))
        << failures[0].toStdString();
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_EQ(dir->Program().exitCode(), 0);
}

// Each failure that ends a visit, or the start-up, gives one line on stderr and one in the service log.
TEST_F(FailureJournal, EachFailureSaysWhichStoreAndWhy) {
    // In the texts, @STORE@ stands for the demo store as the journal names it, @RECIDS@ for its triggers,
    // @OWED@ for the file that keeps an accepted batch's marking.
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* failure; // the stderr line after "FAILURE: "
        const char* logged;  // the service log line, its stamp aside
        int exitCode;        // -1: the program runs on (and is then closed by SIGTERM)
    } cases[] = {
        {"refused",
         [&] { sandbox.SetAnswer(400, QStringLiteral("{\"message\":\"card 6000123400001111 unknown\"}")); },
         // The journal holds none of the answer's customer data; the log keeps the whole answer.
         "@STORE@: Transaction Batch failed: [st_TamsoraUpdates] Failed To Send Transaction Batch! Reason: "
         "Request failed: 400 (the platform's answer is in SysTamsoraLogs); its triggers (RecID @RECIDS@) "
         "are "
         "marked \"5\"",
         "!  Transaction Batch failed: [st_TamsoraUpdates] Failed To Send Transaction Batch! Reason: Request "
         "failed: 400 {\"message\":\"card 6000123400001111 unknown\"}; its triggers (RecID @RECIDS@) are "
         "marked "
         "\"5\"",
         -1},
        {"not built",
         [&] {
             SystemEnvironment::Exec(dir->StoreDb(),
                                     QStringLiteral("DELETE FROM DOCDetails WHERE DocNo = 'CSH0002'"));
         },
         "@STORE@: Transaction Batch failed: Unable to Create Tamsora Transaction Batch Payload!; its "
         "triggers "
         "(RecID @RECIDS@) are marked \"5\"",
         "!  Transaction Batch failed: Unable to Create Tamsora Transaction Batch Payload!; its triggers "
         "(RecID "
         "@RECIDS@) are marked \"5\"",
         -1},
        {"marking fails",
         [&] {
             SystemEnvironment::Exec(
                 dir->StoreDb(), QStringLiteral("CREATE TRIGGER SvrVIPTrigLocked BEFORE UPDATE ON SvrVIPTrig "
                                                "BEGIN SELECT RAISE(ABORT, 'store is read-only'); END;"));
         },
         "@STORE@: Marking the Transaction Batch failed: Error: SQL Error / store is read-only; the rewards "
         "platform accepted the batch and its marking is kept in @OWED@: its triggers (RecID @RECIDS@) stay "
         "pending until the store's next visit writes it, and are not sent again",
         "!  Marking the Transaction Batch failed: Error: SQL Error / store is read-only; the rewards "
         "platform accepted the batch and its marking is kept in @OWED@: its triggers (RecID @RECIDS@) stay "
         "pending until the store's next visit writes it, and are not sent again",
         -1},
        {"start-up stops",
         [&] { SystemEnvironment::Exec(dir->CommonDb(), QStringLiteral("DELETE FROM vcVersions")); },
         "start-up stopped: [SERVICE-ERROR] [MAIN000.FormShow] [999999] Version Checking ErrorNo VERSION "
         "Data "
         "Found for Program : vtaTSOSvr",
         "!  Start-up stopped: [SERVICE-ERROR] [MAIN000.FormShow] [999999] Version Checking ErrorNo VERSION "
         "Data Found for Program : vtaTSOSvr",
         1},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            dir.reset();
            sandbox.Stop();
            SetUp();
        }
        first = false;
        const auto fill = [&](const char* text) {
            return QString::fromUtf8(text)
                .replace(QStringLiteral("@STORE@"), DemoStore())
                .replace(QStringLiteral("@RECIDS@"), RecIds(dir->StoreDb()))
                .replace(QStringLiteral("@OWED@"), OwedFile());
        };
        c.arrange();
        dir->Start();
        if (c.exitCode < 0) {
            ASSERT_TRUE(dir->WaitFor([&] { return !Failures().isEmpty(); }, 40000)) << Why();
            ASSERT_TRUE(dir->Terminate(20000));
            EXPECT_EQ(LogLines().last(), QStringLiteral("  Closing the service: SIGTERM received")) << Why();
        } else {
            ASSERT_TRUE(dir->Program().waitForFinished(30000)) << Why();
            EXPECT_EQ(dir->Program().exitCode(), c.exitCode) << Why();
        }
        const QStringList failures = Failures();
        ASSERT_EQ(failures.size(), 1) << Why();
        EXPECT_EQ(failures[0], QStringLiteral("FAILURE: ") + fill(c.failure));
        EXPECT_EQ(LogLines().count(fill(c.logged)), 1) << Why();
    }
}

// A SIGTERM is no failure: the log says what closed the service, stderr says nothing.
TEST_F(FailureJournal, AnOrdinaryPassAndItsCloseWriteNothingOnStderr) {
    dir->Start();
    ASSERT_TRUE(dir->WaitFor([&] { return dir->Triggers(QStringLiteral("Status = '9'")) == pending; }, 30000))
        << Why();
    ASSERT_TRUE(dir->Terminate(20000));
    EXPECT_EQ(dir->Program().exitCode(), 0);
    const QStringList output = dir->Output().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(output.size(), 1) << Why();
    EXPECT_TRUE(output[0].startsWith(QStringLiteral("Unattended mode"))) << Why();
    EXPECT_EQ(LogLines().last(), QStringLiteral("  Closing the service: SIGTERM received")) << Why();
}

// Measured before: a 70 s lock on the common database left the service idle with nothing on stderr.
TEST_F(FailureJournal, ALongLockWaitIsToldOfOnceAndWhenItEnds) {
    dir->Start();
    ASSERT_TRUE(dir->WaitFor(
        [&] { return dir->Log().contains(QStringLiteral("Press Start to Begin Server")); }, 20000))
        << Why();
    QElapsedTimer held;
    {
        // The first tick comes 5 s after Start: its sign-in opens the common database and waits.
        vtatest::SqliteLock lock(dir->CommonDb(), "EXCLUSIVE");
        held.start();
        lock.ReleaseAfter(40000);
    }
    const QString common = QStringLiteral("LOCK WAIT: the common database (host \"%1\", database \"common\")")
                               .arg(dir->File(QStringLiteral("db")));
    ASSERT_TRUE(dir->WaitFor([&] { return dir->Triggers(QStringLiteral("Status = '9'")) == pending; }, 60000))
        << Why();
    const QStringList waits =
        dir->Output().split(u'\n').filter(QRegularExpression(QStringLiteral("^LOCK WAIT: ")));
    ASSERT_EQ(waits.size(), 2) << Why();
    EXPECT_TRUE(
        waits[0].startsWith(common + QStringLiteral(" has waited 30 s for another program's lock, and "
                                                    "waits on: ")))
        << waits[0].toStdString();
    EXPECT_TRUE(waits[1].startsWith(common + QStringLiteral(" got the lock it waited for after ")))
        << waits[1].toStdString();
    EXPECT_TRUE(Failures().isEmpty()) << Why();
    ASSERT_TRUE(dir->Terminate(20000));
}
