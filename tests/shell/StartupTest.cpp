/*
 * Runs the service program's start-up end to end on ShellTest. The window's first show connects
 * the common database, checks and records the program version, reads the title, the server
 * category and the store list, and starts the timer. The happy path checks the window, status bar,
 * log file and grid; small tests cover Stop, Start, the close box and a close that arrives inside
 * a log write's message pump. A parameter table breaks the start-up one way per case and checks
 * the boxes, the matching debug lines and whether the program closes, stays open or runs.
 */
#include "tests/shell/ShellFixture.h"

#include "foundation/SysServerUtils.h"
#include "platform/os/CloseGrace.h"
#include "platform/os/TerminationSignals.h"
#include "platform/rtl/Debug.h"
#include "platform/ui/StringGridView.h"
#include "platform/ui/Timer.h"
#include "shell/SysLoadCommon.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <functional>
#include <set>

using shelltest::Exec;
using shelltest::Scalar;
using shelltest::ShellTest;

namespace {

// An empty subclass that only gives these tests their own suite name.
class Startup : public ShellTest {};

} // namespace

TEST_F(Startup, HappyPathStartsTheService) {
    Show();

    EXPECT_TRUE(responder.records.empty());
    EXPECT_EQ(Messages(), (QStringList{QStringLiteral("Connected to Common DB"),
                                       QStringLiteral("Press Start to Begin Server"),
                                       QStringLiteral("Starting Service....")}));
    const QStringList lines = window->memNotes->Lines();
    // Plain information lines start with "  [", and the line that starts the service starts with "
    // -> ["; the Stop test shows " <- [" for a stop.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("  [")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(" -> [")));
    // The log file holds the same three lines, CRLF-separated; each file line ends with its view
    // line, so the file adds only a prefix.
    const QStringList fileLines =
        vtatest::ReadText(LogFile()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(fileLines.size(), 3);
    EXPECT_TRUE(fileLines[2].endsWith(lines[2]));

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tamsora Rewards Upload Service"));
    EXPECT_EQ(window->size(), QSize(630, 462));
    EXPECT_EQ(ui::Application::Title(), QStringLiteral("Tamsora Rewards Upload Service"));
    EXPECT_EQ(gEXETitle, QStringLiteral("Tamsora Rewards Upload Service"));
    EXPECT_EQ(window->StatusBar1->PanelText(0), QStringLiteral("MAIN000"));
    // 10 is the interval of the CO1 rows, not the CO2 row's 77.
    EXPECT_EQ(window->StatusBar1->PanelText(1), QStringLiteral("Interval : 10 Secs"));
    EXPECT_EQ(window->StatusBar1->PanelText(2), QStringLiteral("Version : 1.00.00"));
    EXPECT_EQ(window->pgMain->currentWidget(), window->pgPage0);

    // Running: the timer waits 5 seconds for its first tick; only Stop is offered.
    EXPECT_TRUE(window->btnStart->isHidden());
    EXPECT_FALSE(window->btnStop->isHidden());
    EXPECT_TRUE(window->btnClose->isHidden());
    EXPECT_TRUE(window->MainTimer->Enabled());
    EXPECT_EQ(window->MainTimer->Interval(), 5000u);
    EXPECT_FALSE(window->lStopProcesses);
    // The start-up lets go of the common connection before the timer runs.
    EXPECT_FALSE(cData->VantoraCommon.Connected());

    EXPECT_EQ(gSuite, QStringLiteral("VANTORA"));
    EXPECT_EQ(gUserCode, QStringLiteral("TRSVR"));
    EXPECT_EQ(gEXEName, QStringLiteral("vtaTSOSvr"));
    EXPECT_EQ(gSvrName, QStringLiteral("TRSVR"));
    EXPECT_EQ(window->sSvrCatCode, QStringLiteral("TRSVR"));
    EXPECT_EQ(window->sSvrAuto, QStringLiteral("AUTO"));
    // The start-up signs in to no store, so company and branch stay empty.
    EXPECT_TRUE(gCO.isEmpty());
    EXPECT_TRUE(gBranch.isEmpty());
    EXPECT_EQ(window->sVtaStartTime, QStringLiteral("06:00:00"));
    EXPECT_EQ(window->sVtaEndTime, QStringLiteral("22:00:00"));

    // The version row records this start.
    EXPECT_EQ(Scalar(CommonDb(),
                     QStringLiteral("SELECT Version || '|' || LastPCName || '|' || Lastupd FROM vcVersions")),
              QStringLiteral("1.00.00|") + gPCName + QLatin1Char('|') +
                  QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));

    // The store list: two rows for CO1/BR1 (either order), then CO2 without a display name.
    ui::TStringGridView* grid = window->grdStores;
    EXPECT_EQ(grid->ColCount(), 8);
    ASSERT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(window->sSvrCount, 3);
    EXPECT_EQ(window->sInterval, 10);
    EXPECT_EQ(grid->Cells(0, 0), QStringLiteral("Company"));
    EXPECT_EQ(grid->Cells(1, 0), QStringLiteral("Branch"));
    EXPECT_EQ(grid->Cells(2, 0), QStringLiteral("Store Name"));
    // Column 6 holds the password; it is hidden here and must not reach the log file.
    EXPECT_TRUE(grid->isColumnHidden(6));
    std::set<QString> firstTwo;
    for (int row : {1, 2}) {
        EXPECT_EQ(grid->Cells(0, row), QStringLiteral("CO1"));
        EXPECT_EQ(grid->Cells(1, row), QStringLiteral("BR1"));
        EXPECT_EQ(grid->Cells(2, row), QStringLiteral("Riverside"));
        firstTwo.insert(grid->Cells(4, row));
    }
    EXPECT_EQ(firstTwo, (std::set<QString>{QStringLiteral("dbA"), QStringLiteral("dbB")}));
    const QStringList third = {grid->Cells(0, 3), grid->Cells(1, 3), grid->Cells(2, 3), grid->Cells(3, 3),
                               grid->Cells(4, 3), grid->Cells(5, 3), grid->Cells(6, 3), grid->Cells(7, 3)};
    EXPECT_EQ(third, (QStringList{QStringLiteral("CO2"), QStringLiteral("BR1"), QString(),
                                  QStringLiteral("hostC"), QStringLiteral("dbC"), QStringLiteral("userC"),
                                  QStringLiteral("pswC-secret"), QStringLiteral("connC")}));
    EXPECT_FALSE(vtatest::ReadText(LogFile()).contains(QStringLiteral("secret")));

    // Start-up runs on the first show only.
    window->hide();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Messages().size(), 3);
}

TEST_F(Startup, StopBetweenTicksOnlySetsTheFlag) {
    // Stop between ticks writes a stopping line and a stopped line and sets only the flag: the
    // timer stays enabled and the buttons stay as they were.
    Show();
    window->btnStop->click();
    const QStringList lines = window->memNotes->Lines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral(" -> [")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("]  Stopping service....")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral(" <- [")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("]  Service stopped")));
    EXPECT_TRUE(window->lStopProcesses);
    EXPECT_TRUE(window->MainTimer->Enabled());
    EXPECT_FALSE(window->btnStop->isHidden());
    EXPECT_TRUE(window->btnStart->isHidden());

    // Start clears the flag again and keeps the timer's interval.
    window->MainTimer->SetInterval(10000);
    window->btnStart->click();
    EXPECT_FALSE(window->lStopProcesses);
    EXPECT_EQ(window->MainTimer->Interval(), 10000u);
    EXPECT_EQ(Messages().last(), QStringLiteral("Starting Service...."));
}

TEST_F(Startup, CloseBoxClosesQueriesAndConnectionsAndEndsTheProgram) {
    Show();
    // Connects the store file store.db in the db folder, so the close has an open store connection
    // as well as the common one.
    gData->ConnectDB_VTA(QString(), DbFolder(), QStringLiteral("store"), QStringLiteral("u"),
                         QStringLiteral("p"), QStringLiteral("N"));
    cData->ConnectDB_Common();
    ASSERT_TRUE(gData->Vantora.Connected());

    window->close();
    EXPECT_FALSE(gData->Vantora.Connected());
    EXPECT_FALSE(cData->VantoraCommon.Connected());
    EXPECT_TRUE(ui::Application::Terminated());
    EXPECT_TRUE(window->lClosing);
    EXPECT_TRUE(window->Released());
    EXPECT_FALSE(window->MainTimer->Enabled());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Startup, CloseInsideAMessagePumpLeavesTheWindowToTheRunningCode) {
    Show();
    cData->ConnectDB_Common();
    // A close that is waiting when a long routine's log line pumps the messages.
    QMetaObject::invokeMethod(
        window.get(), [this] { window->close(); }, Qt::QueuedConnection);
    sLastLogPumpTick = rtl::GetTickCount() - 1000;
    syss_TSOWriteMemo(QStringLiteral("inside a pass"), lmtInformation, ldNone);

    EXPECT_TRUE(window->lClosing);
    EXPECT_TRUE(ui::Application::Terminated());
    EXPECT_FALSE(cData->VantoraCommon.Connected());
    // The window is still whole for the code that is running on it, and the log names the close.
    ASSERT_GE(Messages().size(), 2);
    EXPECT_EQ(Messages()[Messages().size() - 2], QStringLiteral("inside a pass"));
    EXPECT_EQ(Messages().last(), QStringLiteral("Closing the service: its window was closed"));
    // The close marks closing and terminates but does not destroy the window: the global window
    // pointer still points at it, and the close's own log line comes after the message being
    // written.
    EXPECT_EQ(frmMAIN000, window.get());
}

TEST_F(Startup, ProgramKeyIsTheNameUpToItsFirstPoint) {
    EXPECT_EQ(slc_ProgramKey(QStringLiteral("vtaTSOSvr")), QStringLiteral("vtaTSOSvr"));
    EXPECT_EQ(slc_ProgramKey(QStringLiteral("vtaTSOSvr.exe")), QStringLiteral("vtaTSOSvr"));
    EXPECT_EQ(slc_ProgramKey(QStringLiteral("a.b.c")), QStringLiteral("a"));
}

// ---- Failures of the start-up ----

namespace {

// Closes: the program ends. StaysOpen: the window stays with every button offered. Runs: the
// start-up finishes in spite of the box.
enum class Outcome { Closes, StaysOpen, Runs };

struct Shown {
    const char* kind;    // responder kind
    const char* errorNo; // the error dialog's number, or nullptr
    // With exact false, the recorded text only has to start with this text.
    const char* text;    // the text, exactly or as its start
    bool exact = true;
    // When program is set, routine is checked together with it.
    const char* program = nullptr;
    const char* routine = nullptr;
};

// Declared ahead so that FailureCase can hold an arrange step taking the fixture.
class StartupFailure;

struct FailureCase {
    const char* name;
    std::function<void(StartupFailure&)> arrange;
    std::vector<Shown> shown;
    Outcome outcome;
    // Checked only for StaysOpen: whether the common connection is expected to still be up.
    bool commonLeftOpen = false;
};

// Test listings show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class StartupFailure : public ShellTest, public ::testing::WithParamInterface<FailureCase> {
public:
    // The fixture's helpers for a case's arrange step.
    void Settings(const QString& lines) { WriteSettings(lines); }
    void Configuration(const QString& db) { WriteConfiguration(db); }
    void RemoveConfiguration() { QFile::remove(dir.File(QStringLiteral("MSHelp16.cnf"))); }
    void Sql(const char* sql) { Exec(CommonDb(), QString::fromUtf8(sql)); }
};

// The returned step keeps only the pointer, so it is used with string literals, which live for the
// whole program.
std::function<void(StartupFailure&)> kSql(const char* sql) {
    return [sql](StartupFailure& t) { t.Sql(sql); };
}

// Notable rows: an unreadable program version shows two "Get Program Version FAILED" boxes and
// then compares as 0.0.0, which is older. '1.x' loses its points and fails as '1x' in a raised
// error box, leaving the window open with common still connected. A dropped vcMainMenu still runs,
// with the title falling back to the version row's description. Dropping vcSettings fails the
// store-list read, which reports vcServices.
const FailureCase kFailures[] = {
    {"NoConfigurationFile",
     [](StartupFailure& t) { t.RemoveConfiguration(); },
     {{"ErrorDlg", "000-001", "\rThis machine is not set up", false, "MAIN000", "FormShow"}},
     Outcome::Closes},
    {"ConfigurationFolderMissing",
     [](StartupFailure& t) { t.Settings(QStringLiteral("ConfigFolder=nowhere\r\n")); },
     {{"ErrorDlg", "000-001", "\rThis machine is not set up", false, "MAIN000", "FormShow"}},
     Outcome::Closes},
    {"CommonDatabaseUnreachable",
     [](StartupFailure& t) { t.Configuration(QStringLiteral("missing")); },
     {{"ErrorBox", nullptr,
       "DataUCMN.CommonConnect - Failed to connect to database [missing]. Reason: ", false}},
     Outcome::StaysOpen},
    {"NoVersionRow",
     kSql("DELETE FROM vcVersions"),
     {{"ErrorDlg", "999999", "\rVersion Checking ErrorNo VERSION Data Found for Program : vtaTSOSvr", true,
       "MAIN000", "FormShow"}},
     Outcome::Closes},
    {"VersionsUnreadable",
     kSql("DROP TABLE vcVersions"),
     {{"ErrorDlg", "900004", "\rSQL Error on Table: vcVersions :-\r", false, "Uni", "Check_EXE_Version"},
      {"ErrorDlg", "999999", "\rVersion Checking Error", true, "MAIN000", "FormShow"}},
     Outcome::Closes},
    {"ProgramOlder",
     kSql("UPDATE vcVersions SET Version = '1.05.03'"),
     {{"MessageDlg", nullptr,
       "This Program is Older than the System Version.\r\n\r\nSystem Version : 1.05.03\r\nThis Program : "
       "1.00.00"},
      {"ErrorDlg", "999999", "\rVersion Checking Error"}},
     Outcome::Closes},
    {"ProgramVersionUnreadable",
     [](StartupFailure&) { os::SetExecutableFileVersion(std::nullopt); },
     {{"MessageBox", nullptr, "Get Program Version FAILED"},
      {"MessageBox", nullptr, "Get Program Version FAILED"},
      {"MessageDlg", nullptr,
       "This Program is Older than the System Version.\r\n\r\nSystem Version : 1.00.00\r\nThis Program : "
       "0.0.0"},
      {"ErrorDlg", "999999", "\rVersion Checking Error"}},
     Outcome::Closes},
    {"VersionUpdateFails",
     kSql("CREATE TRIGGER vcVersionsLocked BEFORE UPDATE ON vcVersions BEGIN SELECT RAISE(ABORT, 'locked'); "
          "END;"),
     {{"ErrorDlg", "999999", "\rVersion Checking Error"}},
     Outcome::Closes},
    {"VersionNotANumber",
     kSql("UPDATE vcVersions SET Version = '1.x'"),
     {{"ErrorBox", nullptr, "'1x' is not a valid integer value", false}},
     Outcome::StaysOpen,
     true},
    {"TitleUnreadable",
     kSql("DROP TABLE vcMainMenu"),
     {{"ErrorDlg", "SLC-004", "\rSQL Error on : vcMainMenu", true, "Uni", "slc_GetEXETitle"}},
     Outcome::Runs},
    {"CategoryMissing",
     kSql("DELETE FROM vcSvrCategory WHERE SvrCatCode = 'TRSVR'"),
     {{"MessageDlg", nullptr, "Server Category: TRSVR NOT FOUND"}},
     Outcome::Closes},
    {"CategoryUnreadable",
     kSql("DROP TABLE vcSvrCategory"),
     {{"ErrorDlg", "000-02", "\rSQL Error reading Table: vcSvrCategory :-\r", false, "Uni", "Read_Services"}},
     Outcome::Closes},
    {"NoServices",
     kSql("DELETE FROM vcServices WHERE SvrName = 'TRSVR'"),
     {{"MessageDlg", nullptr, "There are NO Services defined for Category : TRSVR"}},
     Outcome::Closes},
    {"StoreListUnreadable",
     kSql("DROP TABLE vcSettings"),
     {{"MessageDlg", nullptr, "SQL Error on Table: vcServices :-\r", false}},
     Outcome::Closes},
};

} // namespace

TEST_P(StartupFailure, ShowsWhyAndStopsTheStartUp) {
    const FailureCase& c = GetParam();
    // Arranges before the debug sink is set, so only the start-up's own lines are collected.
    c.arrange(*this);
    QStringList debug;
    // Collects the debug lines written during Show only; the empty sink set afterwards stops the
    // collecting.
    rtl::SetDebugSink([&](const QString& line) { debug.append(line); });
    Show();
    rtl::SetDebugSink({});

    ASSERT_EQ(responder.records.size(), c.shown.size());
    // Unattended, the debug output is where an operator sees the boxes: one line each, in order; a
    // start-up that stops then says so in one line, with what the boxes said.
    const QStringList failures = debug.filter(QRegularExpression(QStringLiteral("^FAILURE: ")));
    if (c.outcome == Outcome::Runs) {
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    } else {
        ASSERT_EQ(failures.size(), 1) << debug.join(QLatin1Char('\n')).toStdString();
        // The standard error box adds a full stop to the error's text.
        QString firstLine =
            responder.records[0].text.trimmed().section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
        if (firstLine.endsWith(QLatin1Char('.'))) {
            firstLine.chop(1);
        }
        EXPECT_TRUE(failures[0].startsWith(QStringLiteral("FAILURE: start-up stopped: ")) &&
                    failures[0].contains(firstLine))
            << failures[0].toStdString();
        // Removing the summary leaves exactly one debug line per box, in the same order.
        debug.removeAll(failures[0]);
    }
    ASSERT_EQ(debug.size(), c.shown.size()) << debug.join(QLatin1Char('\n')).toStdString();
    for (size_t i = 0; i < c.shown.size(); ++i) {
        const Shown& want = c.shown[i];
        const ui::ResponderRecord& got = responder.records[i];
        SCOPED_TRACE(got.text.toStdString());
        // Debug line i belongs to box i: it starts with the box's caption, holds the text's first
        // line and the error number in brackets, and has no carriage return.
        const QString& line = debug[static_cast<qsizetype>(i)];
        EXPECT_TRUE(line.startsWith(got.caption)) << line.toStdString();
        EXPECT_TRUE(
            line.contains(got.text.trimmed().section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0)))
            << line.toStdString();
        if (want.errorNo != nullptr) {
            EXPECT_TRUE(line.contains(QLatin1Char('[') + QString::fromUtf8(want.errorNo) + QLatin1Char(']')))
                << line.toStdString();
        }
        EXPECT_FALSE(line.contains(QLatin1Char('\r')));
        EXPECT_EQ(got.kind, QString::fromUtf8(want.kind));
        const QString text = QString::fromUtf8(want.text);
        if (want.exact) {
            EXPECT_EQ(got.text, text);
        } else {
            EXPECT_TRUE(got.text.startsWith(text));
        }
        if (want.errorNo != nullptr) {
            EXPECT_EQ(got.fields.value(QStringLiteral("xErrorNo")), QString::fromUtf8(want.errorNo));
        }
        if (want.program != nullptr) {
            EXPECT_EQ(got.fields.value(QStringLiteral("xPrgName")), QString::fromUtf8(want.program));
            EXPECT_EQ(got.fields.value(QStringLiteral("xRoutine")), QString::fromUtf8(want.routine));
        }
        // Every box other than the error dialog carries the Error icon.
        if (got.kind != QLatin1String("ErrorDlg")) {
            EXPECT_EQ(got.fields.value(QStringLiteral("icon")), QStringLiteral("Error"));
        }
    }

    switch (c.outcome) {
    case Outcome::Closes:
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(window->lClosing);
        EXPECT_TRUE(ui::Application::Terminated());
        EXPECT_FALSE(cData->VantoraCommon.Connected());
        EXPECT_FALSE(window->MainTimer->Enabled());
        EXPECT_FALSE(Messages().contains(QStringLiteral("Press Start to Begin Server")));
        break;
    case Outcome::StaysOpen:
        // Opened: every button offered, nothing started; Close still ends the program.
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(ui::Application::Terminated());
        EXPECT_FALSE(window->MainTimer->Enabled());
        EXPECT_FALSE(window->btnStart->isHidden());
        EXPECT_FALSE(window->btnStop->isHidden());
        EXPECT_FALSE(window->btnClose->isHidden());
        EXPECT_FALSE(Messages().contains(QStringLiteral("Press Start to Begin Server")));
        EXPECT_EQ(cData->VantoraCommon.Connected(), c.commonLeftOpen);
        // Even after a start-up that stopped, Close still ends the program and drops the common
        // connection.
        window->btnClose->click();
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(ui::Application::Terminated());
        EXPECT_FALSE(cData->VantoraCommon.Connected());
        break;
    case Outcome::Runs:
        EXPECT_TRUE(window->MainTimer->Enabled());
        EXPECT_TRUE(ui::Application::Title().isEmpty());
        EXPECT_EQ(gEXETitle, QStringLiteral("Upload Service (versions)"));
        EXPECT_EQ(Messages().last(), QStringLiteral("Starting Service...."));
        break;
    }
}

// Each instance is named after its case, so a failing row shows its name.
INSTANTIATE_TEST_SUITE_P(Table, StartupFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Unattended, a start-up that stops closes the window by itself, whichever way it stopped: a raised error
// (its box answered at once) or the error dialog, whose report goes to the service log instead.
TEST_F(Startup, UnattendedAStartUpThatStopsEndsTheProgram) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* kind;   // the box recorded, or nullptr for none
        const char* logged; // the service log line, or nullptr for none
    } cases[] = {
        {"common database unreachable", [this] { WriteConfiguration(QStringLiteral("missing")); }, "ErrorBox",
         nullptr},
        {"no configuration file", [this] { QFile::remove(dir.File(QStringLiteral("MSHelp16.cnf"))); },
         nullptr, "] - [SERVICE-ERROR] [MAIN000.FormShow] [000-001] This machine is not set up"},
    };
    // Both cases share one fixture: the first shows a raised error box, answered at once; the
    // second shows no box and writes its report to the service log instead. Either way the exit
    // code is ecStartupStopped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ui::Application::SetUnattended(true);
        Show();
        if (c.kind != nullptr) {
            ASSERT_EQ(responder.records.size(), 1u);
            EXPECT_EQ(responder.records[0].kind, QString::fromUtf8(c.kind));
        } else {
            EXPECT_TRUE(responder.records.empty());
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(vtatest::ReadText(LogFile()).contains(QString::fromUtf8(c.logged)))
                << vtatest::ReadText(LogFile()).toStdString();
        }
        EXPECT_TRUE(gServiceMode);
        EXPECT_EQ(gLogFile, QStringLiteral("vtaTSOSvr"));
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(ui::Application::Terminated());
        EXPECT_EQ(ui::Application::ExitCode(), int(ecStartupStopped));
        EXPECT_FALSE(Messages().contains(QStringLiteral("Press Start to Begin Server")));
        // Stops at the first failing case, so later cases don't run on a half-reset window.
        if (HasFailure()) {
            return;
        }
        // The next case starts a window of its own.
        dm_FreeDataModules();
        window = std::make_unique<TfrmMAIN000>();
        dm_CreateDataModules();
        ui::Application::ResetTerminated();
        responder.Clear();
        WriteConfiguration(QStringLiteral("common"));
    }
}

TEST_F(Startup, FailedVersionUpdateKeepsItsStatementInTheErrorFile) {
    // The trigger aborts every update of the version row, so the start-up's write of this start
    // fails.
    Exec(CommonDb(), QStringLiteral("CREATE TRIGGER vcVersionsLocked BEFORE UPDATE ON vcVersions "
                                    "BEGIN SELECT RAISE(ABORT, 'locked'); END;"));
    Show();
    // The failed UPDATE statement lands at the start of CMNSQLError.TXT in the program folder.
    EXPECT_TRUE(
        vtatest::ReadText(dir.File(QStringLiteral("CMNSQLError.TXT")))
            .startsWith(QStringLiteral("UPDATE vcVersions SET [Version] = '1.00.00',[LastPCName] = ")));
}

// ---- Version comparison ----

TEST_F(Startup, VersionsCompareAsTheWholeNumbersOfTheirDigits) {
    // Runs the start-up's steps by hand up to the common connection, so that Check_EXE_Version can
    // be called once per case.
    svc_ReadSettings();
    gSuite = QStringLiteral("VANTORA");
    sfg_InitGlobalVars();
    ASSERT_TRUE(sfg_ReadSysReg());
    cData->ConnectDB_Common();

    const struct {
        const char* program;
        const char* recorded;
        bool runs;
    } cases[] = {
        {"1.10.00", "1.09.99", true}, // 11000 against 10999
        {"1.10.00", "2.0", true},     // 11000 against 20
        {"1.05.02", "1.05.03", false}, {"1.05.03", "1.05.03", true},
        {"0.0.0", "1.00.00", false}, // an unreadable program version
        {"0.0.0", "0.00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + std::string(" / ") + c.recorded);
        Exec(CommonDb(), QStringLiteral("UPDATE vcVersions SET Version = '%1', LastPCName = '', Lastupd = ''")
                             .arg(QString::fromUtf8(c.recorded)));
        responder.Clear();
        gVersion = QString::fromUtf8(c.program);
        EXPECT_EQ(window->Check_EXE_Version(), c.runs);
        EXPECT_EQ(gSystemVersion, QString::fromUtf8(c.recorded));
        const QString row =
            Scalar(CommonDb(), QStringLiteral("SELECT Version || '|' || LastPCName FROM vcVersions"));
        if (c.runs) {
            EXPECT_TRUE(responder.records.empty());
            EXPECT_EQ(row, QString::fromUtf8(c.program) + QLatin1Char('|') + gPCName);
        } else {
            EXPECT_EQ(responder.Count(QStringLiteral("MessageDlg")), 1);
            EXPECT_EQ(row, QString::fromUtf8(c.recorded) + QLatin1Char('|'));
            EXPECT_TRUE(gErrorMsg.isEmpty());
        }
    }
}

// A start-up that a close cuts short (here its reads, waiting for another program's lock, are given up)
// ends as every close does; one that failed on its own says so, even when a close ends its box.
TEST_F(Startup, AStartUpThatACloseCutsShortEndsAsAClose) {
    // The lock comes once the common database is connected: the title's and the version's reads wait.
    std::unique_ptr<vtatest::SqliteLock> writer;
    // Takes an exclusive lock on the common file once the log shows the connection, so the
    // start-up's later reads must wait for it.
    QObject::connect(window->memNotes, &QPlainTextEdit::textChanged, [this, &writer] {
        if (!writer && window->memNotes->toPlainText().contains(QStringLiteral("Connected to Common DB"))) {
            writer = std::make_unique<vtatest::SqliteLock>(CommonDb(), "EXCLUSIVE");
        }
    });
    int waits = 0;
    // The first wait asks for a close; from then on, the grace check tells each wait whether to go
    // on, which is how the reads are given up.
    db::SetLockWaitHook([&waits] {
        if (waits++ == 0) {
            os::RequestClose();
        }
        return os::CloseGrace::MayGoOn();
    });
    Show();
    db::SetLockWaitHook(nullptr);
    ASSERT_TRUE(writer);
    EXPECT_GT(waits, 0) << "nothing waited";
    ASSERT_FALSE(responder.records.empty());
    // The last report carries number 999999, and the exit code is that of a close, not of a
    // stopped start-up.
    EXPECT_EQ(responder.records.back().fields.value(QStringLiteral("number")), QStringLiteral("999999"));
    EXPECT_EQ(ui::Application::ExitCode(), ecClosed);
}

TEST_F(Startup, AStartUpThatFailedKeepsItsExitCodeWhenACloseEndsItsBox) {
    // A recorded version newer than the program's stops the start-up with the "Older" box.
    Exec(CommonDb(), QStringLiteral("UPDATE vcVersions SET Version = '9.00.00'"));
    // Answering that box asks for a close; the start-up had already failed, so its own exit code
    // must stay.
    responder.answer = [](const ui::ResponderRecord&) {
        os::RequestClose();
        return int(ui::mrOk);
    };
    Show();
    ASSERT_FALSE(responder.records.empty());
    EXPECT_TRUE(responder.records.front().text.startsWith(QStringLiteral("This Program is Older")));
    EXPECT_TRUE(window->lClosing);
    EXPECT_EQ(ui::Application::ExitCode(), ecStartupStopped);
}
