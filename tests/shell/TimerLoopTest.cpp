/*
 * Tests the main window's timer tick, which visits each store row in turn and logs each visit. The
 * TimerLoop fixture seeds one store database and shows the window. It then switches the timer off,
 * so a tick runs only when a test calls Tick, except in the halt test, which lets the real timer
 * fire. Stores gives each name its own copy of the seeded database and writes it into a grid row.
 * Tick fixes the clock's time and marks where the tick's log lines begin, so TickMessages returns
 * only what that tick logged.
 */
#include "tests/shell/ShellFixture.h"

#include "foundation/SysFuncVantora.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/StringGridView.h"
#include "platform/ui/Timer.h"
#include "tests/support/Sandbox.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

using shelltest::Exec;
using shelltest::ShellTest;

namespace {

// The window after its start-up, serving stores of its own: copies of one signed-in store database.
class TimerLoop : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        QString seed = vtatest::ReadText(vtatest::SchemaDir() + QStringLiteral("/demo-store.sql"));
        seed.replace(QStringLiteral("@BASEURL@"), QStringLiteral("http://127.0.0.1:9/none"));
        // Empties SvrVIPTrig so every store copy starts with no triggers, which gives the "No
        // local triggers found" lines.
        Exec(StoreDb(), seed + QStringLiteral("DELETE FROM SvrVIPTrig;"));
        Show();
        // Cleared after Show so responder records hold only what ticks produce; sInterval 0 makes
        // every pause line read "0 seconds".
        responder.Clear();
        window->MainTimer->SetEnabled(false);
        window->sInterval = 0;
    }

    // Store rows 1..n; a store whose name is in failing has no service user, so its sign-in fails.
    void Stores(const QStringList& names, const QStringList& failing = {}) {
        // Stores fill rows 1..n and row 0 is never written, so three names need 4 rows.
        window->grdStores->SetRowCount(static_cast<int>(names.size()) + 1);
        for (int i = 0; i < names.size(); ++i) {
            const QString file = DbFolder() + QLatin1Char('/') + names[i] + QStringLiteral(".db");
            // QFile::copy does not overwrite an existing file, so an old copy is removed first;
            // tests call Stores twice on the same names.
            QFile::remove(file);
            QFile::copy(StoreDb(), file);
            if (failing.contains(names[i])) {
                // Without SysUser rows the svc/pw sign-in fails with "The User Code is INVALID".
                Exec(file, QStringLiteral("DELETE FROM SysUser"));
            }
            // Column 4 names the database; the unreachable-store test overwrites it, and columns 1
            // and 2 feed lblBranch as "BR1 - s3".
            const QStringList cells{
                QStringLiteral("CO1"), QStringLiteral("BR1"), names[i], DbFolder(), names[i],
                QStringLiteral("svc"), QStringLiteral("pw"),  QString()};
            for (int c = 0; c < cells.size(); ++c) {
                window->grdStores->SetCells(c, i + 1, cells[c]);
            }
        }
    }

    // Calls the timer handler directly and records the log size first, so TickMessages starts at
    // this tick's lines.
    void Tick(const QTime& at) {
        clock.Set(QDateTime(QDate(2024, 5, 31), at));
        responder.Clear();
        logStart = static_cast<int>(Messages().size());
        window->MainTimerTimer(window->MainTimer);
    }
    QStringList TickMessages() const { return Messages().mid(logStart); }

    vtatest::ManualClock clock;
    int logStart = 0;
};

} // namespace

// Both ends of the 06:00:00 to 22:00:00 run window count as inside.
TEST_F(TimerLoop, RunWindowBoundsAreInclusive) {
    Stores({QStringLiteral("s1")});
    window->sInterval = 30;
    // One second before the window opens, the tick logs only the pause line and re-arms the timer
    // at sInterval seconds: 30 gives 30000 ms.
    Tick(QTime(5, 59, 59));
    EXPECT_EQ(TickMessages(), QStringList{QStringLiteral("Service synchronization paused until: 06:00:00")});
    EXPECT_TRUE(window->MainTimer->Enabled());
    EXPECT_EQ(window->MainTimer->Interval(), 30000u);

    Tick(QTime(22, 0, 1));
    EXPECT_EQ(TickMessages(), QStringList{QStringLiteral("Service synchronization paused until: 22:00:00")});

    // Reset so in-window ticks do not wait 30 seconds per pause.
    window->sInterval = 0;
    for (const QTime& bound : {QTime(6, 0, 0), QTime(22, 0, 0)}) {
        Tick(bound);
        EXPECT_EQ(TickMessages().value(0), QStringLiteral("------->> Processing Server: 1 of 1"));
    }
}

// The failing s2 logs its error and is followed at once by store 3, with no DONE line or pause
// line between them.
TEST_F(TimerLoop, FailedSignInGoesOnWithTheNextStoreAtOnce) {
    Stores({QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}, {QStringLiteral("s2")});
    Tick(QTime(12, 0, 0));
    const QStringList expected{
        QStringLiteral("------->> Processing Server: 1 of 3"),
        QStringLiteral("Processing Transaction Batch..."),
        QStringLiteral("No local triggers found to process."),
        QStringLiteral(" "),
        QStringLiteral("------->> Processing Server: 1 / 3 ... DONE"),
        QStringLiteral(" "),
        QStringLiteral("Service synchronization paused for: 0 seconds!"),
        QStringLiteral("------->> Processing Server: 2 of 3"),
        QStringLiteral("Processing ERROR: The User Code is INVALID. [TRSVR]"),
        QStringLiteral("------->> Processing Server: 3 of 3"),
        QStringLiteral("Processing Transaction Batch..."),
        QStringLiteral("No local triggers found to process."),
        QStringLiteral(" "),
        QStringLiteral("------->> Processing Server: 3 / 3 ... DONE"),
        QStringLiteral(" "),
        QStringLiteral("Service synchronization paused for: 0 seconds!"),
    };
    EXPECT_EQ(TickMessages(), expected);
    // The label keeps the branch and name of the last store visited.
    EXPECT_EQ(window->lblBranch->text(), QStringLiteral("BR1 - s3"));
    EXPECT_TRUE(window->MainTimer->Enabled());
    EXPECT_FALSE(gData->Vantora.Connected());
    EXPECT_FALSE(grdHQTriggers); // the scratch grids are freed after every visit
    EXPECT_TRUE(responder.records.empty());
}

TEST_F(TimerLoop, StopTakesEffectAfterTheNextServedStore) {
    // s1 fails its sign-in and does not check the stop flag, so stop is honoured only after s2 has
    // been served.
    Stores({QStringLiteral("s1"), QStringLiteral("s2")}, {QStringLiteral("s1")});
    window->btnStopClick(window->btnStop);
    Tick(QTime(12, 0, 0));
    // The failed first store does not test the flag; the second one stops the pass.
    EXPECT_TRUE(TickMessages().contains(QStringLiteral("------->> Processing Server: 2 / 2 ... DONE")));
    EXPECT_FALSE(window->MainTimer->Enabled());
    EXPECT_FALSE(window->btnStart->isHidden());
    EXPECT_FALSE(window->btnClose->isHidden());
    EXPECT_TRUE(window->btnStop->isHidden());

    // Fresh copies without failures: s1 is served, and the pass stops before store 2 begins.
    Stores({QStringLiteral("s1"), QStringLiteral("s2")});
    window->btnStartClick(window->btnStart);
    window->btnStopClick(window->btnStop);
    Tick(QTime(12, 0, 0));
    EXPECT_FALSE(TickMessages().contains(QStringLiteral("------->> Processing Server: 2 of 2")));
}

TEST_F(TimerLoop, IntervalRules) {
    Stores({QStringLiteral("s1")});
    // 2147484 × 1000 = 2,147,484,000 ms, above the int maximum of 2,147,483,647, so the overflow
    // is raised; the timer stays off.
    window->sInterval = 2147484;
    EXPECT_THROW(Tick(QTime(12, 0, 0)), rtl::EIntOverflow);
    EXPECT_FALSE(window->MainTimer->Enabled());
    // A negative interval raises a range error instead.
    window->sInterval = -1;
    EXPECT_THROW(Tick(QTime(12, 0, 0)), rtl::ERangeError);

    // An interval of 0 never fires again: the timer is on but nothing runs.
    window->sInterval = 0;
    Tick(QTime(12, 0, 0));
    EXPECT_TRUE(window->MainTimer->Enabled());
    EXPECT_EQ(window->MainTimer->Interval(), 0u);
    EXPECT_FALSE(window->MainTimer->Running());
}

// A store that cannot be connected is skipped as one that cannot sign in: no box, no pause, and the pass
// goes on with the next store.
TEST_F(TimerLoop, UnreachableStoreIsSkippedAndThePassGoesOn) {
    Stores({QStringLiteral("s1"), QStringLiteral("s2")});
    // Row 1's database column names a file that does not exist in DbFolder.
    window->grdStores->SetCells(4, 1, QStringLiteral("missing"));
    Tick(QTime(12, 0, 0));
    const QStringList messages = TickMessages();
    ASSERT_GE(messages.size(), 3) << messages.join(u'\n').toStdString();
    EXPECT_EQ(messages[0], QStringLiteral("------->> Processing Server: 1 of 2"));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral(
        "Processing ERROR: DataUVTA.VantoraConnect - Failed to connect to database [missing]. Reason: ")))
        << messages[1].toStdString();
    EXPECT_EQ(messages[2], QStringLiteral("------->> Processing Server: 2 of 2"));
    EXPECT_EQ(messages.last(), QStringLiteral("Service synchronization paused for: 0 seconds!"));
    // Only s2 reaches a pause; the failed connection of s1 logs none.
    EXPECT_EQ(messages.count(QStringLiteral("Service synchronization paused for: 0 seconds!")), 1);
    EXPECT_TRUE(responder.records.empty());
    EXPECT_TRUE(window->MainTimer->Enabled());
    EXPECT_FALSE(gData->Vantora.Connected());
}

// An error that ends a tick halts the service in the error box. With an operator the window stays, the
// timer off; unattended the program closes as from its close box, with exit code 4.
TEST_F(TimerLoop, AnErrorThatEndsATickHaltsTheService) {
    // Runs attended, then unattended, checking that only the unattended run ends the program.
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "attended");
        ui::Application::SetUnattended(unattended);
        Stores({QStringLiteral("s1")});
        window->sInterval = 2147484; // beyond the timer's range
        // The real timer fires through the event loop rather than through Tick, so the thrown
        // overflow reaches the application's error box.
        window->MainTimer->SetInterval(1);
        window->MainTimer->SetEnabled(true);
        clock.Set(QDateTime(QDate(2024, 5, 31), QTime(12, 0, 0)));
        QElapsedTimer waited;
        waited.start();
        // Waits up to 5 s, in 50 ms slices of event handling, for the error box to be recorded.
        while (responder.records.empty() && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ASSERT_EQ(responder.records.size(), 1u);
        EXPECT_EQ(responder.records[0].kind, QStringLiteral("ErrorBox"));
        EXPECT_FALSE(window->MainTimer->Enabled());
        EXPECT_EQ(window->lClosing, unattended);
        EXPECT_EQ(window->isVisible(), !unattended);
        EXPECT_EQ(ui::Application::Terminated(), unattended);
        // Unattended runs exit with ecHalted; attended runs leave ecClosed as the exit code.
        EXPECT_EQ(ui::Application::ExitCode(), unattended ? int(ecHalted) : int(ecClosed));
        responder.Clear();
    }
}

TEST_F(TimerLoop, TriggerReadErrorNamesTheStore) {
    Stores({QStringLiteral("s1")});
    // Without the table, reading the store's triggers fails.
    Exec(DbFolder() + QStringLiteral("/s1.db"), QStringLiteral("DROP TABLE SvrVIPTrig"));
    Tick(QTime(12, 0, 0));
    const QString expected =
        QStringLiteral("SQL Error reading Server Triggers on [") + DbFolder() + QStringLiteral("] s1\r");
    EXPECT_TRUE(gErrorMsg.startsWith(expected)) << gErrorMsg.toStdString();
    // The message ends in "\r" in gErrorMsg, but the log is searched with that character chopped
    // off.
    EXPECT_TRUE(vtatest::ReadText(LogFile()).contains(expected.chopped(1)));
}

namespace {
// Records, for each paint of a widget, when it happened and the last line the log view showed.
class PaintWatch : public QObject {
public:
    // Filters the painted widget's events; the clock starts here, so paint times share a base with
    // Now().
    PaintWatch(QWidget* painted, const ui::Memo* memo) : fMemo(memo) {
        painted->installEventFilter(this);
        fClock.start();
    }
    struct Paint {
        qint64 atMs;
        QString lastLine;
    };
    std::vector<Paint> paints;
    qint64 Now() const { return fClock.elapsed(); }

protected:
    // Returning false lets each paint go ahead; the filter only records it.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // The memo's last block is the most recent log line at paint time.
            paints.push_back({fClock.elapsed(), fMemo->document()->lastBlock().text()});
        }
        return false;
    }

private:
    const ui::Memo* fMemo;
    QElapsedTimer fClock;
};
} // namespace

// The pause handles no messages, but the log view shows its pause line before it, not after.
TEST_F(TimerLoop, LogViewIsPaintedBeforeThePause) {
    Stores({QStringLiteral("s1")});
    // A one-second pause makes the tick last at least 1000 ms.
    window->sInterval = 1;
    PaintWatch watch(window->memNotes->viewport(), window->memNotes);
    const qint64 started = watch.Now();
    Tick(QTime(12, 0, 0));
    const qint64 ended = watch.Now();
    ASSERT_GE(ended - started, 1000);
    bool paintedBefore = false;
    for (const PaintWatch::Paint& p : watch.paints) {
        // A paint showing the pause line at least 900 ms before the tick ended can only have
        // happened before the pause.
        if (p.lastLine.endsWith(QStringLiteral("Service synchronization paused for: 1 seconds!")) &&
            ended - p.atMs >= 900) {
            paintedBefore = true;
        }
    }
    EXPECT_TRUE(paintedBefore);
}

// A close during the platform's answer lets the batch finish: the answer, the marking, then the connections
// are closed and the program ends.
TEST_F(TimerLoop, CloseDuringTheRequestLetsTheBatchFinish) {
    vtatest::SandboxProcess sandbox;
    // The sandbox delays its answer by 2000 ms, so the close at 700 ms lands while the request is
    // waiting.
    sandbox.Start({QStringLiteral("--delay-ms"), QStringLiteral("2000")});
    Stores({QStringLiteral("s1")});
    const QString store = DbFolder() + QStringLiteral("/s1.db");
    // Parameter 211 is set to the sandbox's address, and one trigger with Status '0' is inserted
    // to be sent.
    Exec(store,
         QStringLiteral("UPDATE SYSParameter SET ParamValue = '%1' WHERE ModCode = 'SYS' AND ParamNo = 211;"
                        "INSERT INTO SvrVIPTrig (Status, CO, Branch, TxTp, StockCode, Account, DocNo, "
                        "Text1, CreateDate, CreateTime) VALUES ('0', 'CO1', 'BR1', 'POSTSO', '', "
                        "'CASH', 'CSH0001', 'POSCSH', '2025/03/14', '09:15:30')")
             .arg(sandbox.BaseURL()));
    QTimer::singleShot(700, window.get(), [this] { window->close(); });
    Tick(QTime(12, 0, 0));
    EXPECT_TRUE(window->lClosing);
    EXPECT_TRUE(ui::Application::Terminated());
    // Exactly one request body reaches the sandbox despite the close.
    EXPECT_EQ(sandbox.RecordedBodies().size(), 1);
    // Status '9' shows that the trigger was marked after the answer came back.
    EXPECT_EQ(shelltest::Scalar(store, QStringLiteral("SELECT Status FROM SvrVIPTrig")), QStringLiteral("9"));
    EXPECT_TRUE(TickMessages().contains(QStringLiteral("1 records processed.")));
    // Closing ends the pass after the batch, so the store's DONE line is never logged.
    EXPECT_FALSE(TickMessages().contains(QStringLiteral("------->> Processing Server: 1 / 1 ... DONE")));
    EXPECT_FALSE(gData->Vantora.Connected());
    EXPECT_FALSE(cData->VantoraCommon.Connected());
    EXPECT_FALSE(window->MainTimer->Enabled());
}
