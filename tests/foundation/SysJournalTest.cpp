/*
 * Tests that no password value reaches the service log or stderr on any output path, and that the
 * failures of one store visit become a single line. The fixture routes debug output into a list,
 * which stands for stderr. Log reads the service log file. TearDown resets unattended and service
 * mode, clears the log file and ends any visit still open.
 */
#include "foundation/SysJournal.h"
#include "foundation/SysFuncGlobal.h"
#include "foundation/SysServerUtils.h"
#include "platform/os/CloseGrace.h"
#include "platform/rtl/Debug.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/SystemFixture.h"

#include <gtest/gtest.h>

namespace {

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        // Captures each debug line that would otherwise go to stderr.
        rtl::SetDebugSink([this](const QString& line) { debug.append(line); });
    }
    void TearDown() override {
        rtl::SetDebugSink({});
        ui::Application::SetUnattended(false);
        gServiceMode = false;
        gLogFile.clear();
        // Ends a visit a failing test left open; an extra end writes nothing, as
        // AVisitsFailuresMakeOneLineThatNamesTheStore shows.
        sj_EndVisit();
    }
    QString Log() const { return vtatest::ReadText(syss_ServiceLogFile()); }

    vtatest::SystemEnvironment env;
    QStringList debug;
};

} // namespace

// A password value, in any letter case of its key and in each form a connection text gives it, reaches
// neither the service log nor stderr, whichever way its line goes.
TEST_F(Journal, NoPasswordValueReachesTheLogOrStderr) {
    ui::Application::SetUnattended(true);
    gServiceMode = true;
    gLogFile = gEXEName; // unattended, the error dialog's lines land in the service log
    // The forms vary the key's letter case, blanks around '=', braces with a doubled '}', single
    // quotes and doubled double quotes; the masked form keeps the key as written and the fields
    // after it.
    const struct {
        const char* text;
        const char* masked;
    } forms[] = {
        {"Server=db;PwD=hunter2;Database=x;password=hunter3", "PwD=***;Database=x;password=***"},
        {"Server=db;PWD = hunter2 ;Database=x", "PWD = ***;Database=x"},
        {"DRIVER={FreeTDS};PWD={hun;ter2};Database=x", "PWD=***;Database=x"},
        {"UID={u};pwd={hun}};ter2};Database=x", "pwd=***;Database=x"},
        {"User ID=u;Password='hun;ter2';Database=x", "Password=***;Database=x"},
        {"User ID=u;PASSWORD=\"hun\"\";ter2\";Database=x", "PASSWORD=***;Database=x"},
    };
    for (const auto& form : forms) {
        const QString secret = QString::fromUtf8(form.text);
        const QString masked = QString::fromUtf8(form.masked);
        const std::pair<const char*, std::function<void()>> paths[] = {
            {"error dialog, service mode",
             [&] {
                 sfg_ErrorDlg(QStringLiteral("999999"), secret, QStringLiteral("Uni"), QStringLiteral("r"));
             }},
            {"box", [&] { ui::MessageDlg(secret, ui::MsgIcon::Error); }},
            {"log line", [&] { syss_TSOWriteMemo(secret, lmtError, ldNone); }},
            {"journal line", [&] { sj_Failure(secret); }},
            {"visit's failure",
             [&] {
                 sj_BeginVisit(TJournalStore{1, 1, QStringLiteral("CO1"), QStringLiteral("BR1"),
                                             QStringLiteral("S"), QStringLiteral("h"), QStringLiteral("d")});
                 sj_VisitFailed(secret);
                 sj_EndVisit();
             }},
            {"debugger output", [&] { rtl::OutputDebugString(secret); }},
            {"close watch's note",
             [&] {
                 const os::CloseGrace grace(1000, secret);
                 QStringList notes;
                 os::CloseGrace::ForcedCloseAtNs(0, notes);
                 debug += notes;
             }},
        };
        // The log size before the form; each path is then checked on its own added slice.
        const qsizetype loggedBefore = Log().size();
        for (const auto& [name, send] : paths) {
            SCOPED_TRACE(std::string(form.text) + " / " + name);
            debug.clear();
            const qsizetype logged = Log().size();
            send();
            // Every path but the log writer's own reaches stderr.
            EXPECT_EQ(debug.isEmpty(), std::string(name) == "log line");
            for (const QString& line : debug) {
                // Neither part of a value split at a quoted ';' may remain.
                EXPECT_FALSE(line.contains(QStringLiteral("hun")) || line.contains(QStringLiteral("ter")))
                    << line.toStdString();
                EXPECT_TRUE(line.contains(masked)) << line.toStdString();
            }
            const QString written = Log().mid(logged);
            EXPECT_FALSE(written.contains(QStringLiteral("hun"))) << written.toStdString();
        }
        // For each form, exactly three of the seven paths write the masked text to the service
        // log.
        EXPECT_EQ(Log().mid(loggedBefore).count(masked), 3) << Log().toStdString();
    }
}

TEST_F(Journal, AVisitsFailuresMakeOneLineThatNamesTheStore) {
    sj_BeginVisit(TJournalStore{2, 3, QStringLiteral("CO1"), QStringLiteral("BR2"), QStringLiteral("Second"),
                                QStringLiteral("/srv/db"), QStringLiteral("store2")});
    // A visit without a failure writes nothing.
    sj_EndVisit();
    EXPECT_TRUE(debug.isEmpty()) << "a visit without a failure writes nothing";

    sj_BeginVisit(TJournalStore{2, 3, QStringLiteral("CO1"), QStringLiteral("BR2"), QStringLiteral("Second"),
                                QStringLiteral("/srv/db"), QStringLiteral("store2")});
    // The noted report is what sj_Reason gives for an empty reason, as the expected line's end
    // shows.
    sj_NoteReport(QStringLiteral("Error: SQL Error / locked"));
    sj_VisitFailed(QStringLiteral("Transaction Batch failed: refused"));
    sj_VisitFailed(QStringLiteral("Marking the Transaction Batch failed: ") + sj_Reason(QString()));
    EXPECT_TRUE(debug.isEmpty()) << "the line waits for the end of the visit";
    sj_EndVisit();
    // A second end writes no second line.
    sj_EndVisit();
    // The store is described once, and the failures follow, joined by "; then ".
    EXPECT_EQ(debug,
              QStringList{QStringLiteral(
                  "FAILURE: store 2 of 3 (company \"CO1\", branch \"BR2\", \"Second\", host \"/srv/db\", "
                  "database \"store2\"): Transaction Batch failed: refused; then Marking the Transaction "
                  "Batch failed: Error: SQL Error / locked")});
}
