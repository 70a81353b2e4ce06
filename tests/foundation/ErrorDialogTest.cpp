/*
 * Tests the error-report path sfg_ErrorDlg and the window it fills, plus the log-file writer and
 * the parameter reset. The fixture connects the common database and seeds message 12, so a number
 * written as "&12" resolves through vcErrorMessages. Reports are captured by a TestResponder as
 * records whose fields mirror the dialog's members. The window tests run the real TfrmCMN001, with
 * a zero-delay QTimer acting inside exec's event loop.
 */
#include "foundation/CMN001.h"
#include "foundation/DataUCMN.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/Debug.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/SystemFixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
class ErrorDialog : public ::testing::Test {
protected:
    // Seeds the row that "&12" looks up under suite VANTORA; there is no row for 13.
    void SetUp() override {
        env.ConnectCommon();
        vtatest::SystemEnvironment::Exec(
            env.CommonDb(),
            QStringLiteral("INSERT INTO vcErrorMessages (Suite, ErrorNo, Message, Comment) VALUES "
                           "('VANTORA', 12, 'Stored message', 'Try again later')"));
    }
    vtatest::SystemEnvironment env;
    ui::TestResponder responder;
};
} // namespace

TEST_F(ErrorDialog, ReportWithoutCommentIsShortAndClearsTheState) {
    gVersion = QStringLiteral("1.02.03");
    gErrorMsg = QStringLiteral("reason");
    gSParam3 = QStringLiteral("x");
    gIParam1 = 4;
    gErrorLogMsg = QStringLiteral("  \t");
    // The arguments are number, message, program and routine. Each message reaches the dialog with
    // a leading carriage return.
    sfg_ErrorDlg(QStringLiteral("999999"), QStringLiteral("SQL Error on Table: X :-\rboom"),
                 QStringLiteral("Uni"), QStringLiteral("Routine1"));
    ASSERT_EQ(responder.records.size(), 1u);
    const auto& f = responder.records[0].fields;
    EXPECT_EQ(responder.records[0].kind, QStringLiteral("ErrorDlg"));
    EXPECT_EQ(responder.records[0].caption, QStringLiteral("System Error"));
    EXPECT_EQ(f.value(QStringLiteral("xErrorNo")), QStringLiteral("999999"));
    EXPECT_EQ(f.value(QStringLiteral("xMessage")), QStringLiteral("\rSQL Error on Table: X :-\rboom"));
    EXPECT_EQ(f.value(QStringLiteral("xPrgName")), QStringLiteral("Uni"));
    EXPECT_EQ(f.value(QStringLiteral("xRoutine")), QStringLiteral("Routine1"));
    EXPECT_EQ(f.value(QStringLiteral("xVersion")), QStringLiteral("1.02.03"));
    EXPECT_EQ(f.value(QStringLiteral("xLogMsg")), QString());
    // With no comment the comments panel is hidden and the dialog gets the shorter height.
    EXPECT_EQ(f.value(QStringLiteral("comments")), QStringLiteral("hidden"));
    EXPECT_EQ(f.value(QStringLiteral("height")), QStringLiteral("320")); // frame included
    // After the report, gErrorMsg, gErrorComment and the parameter globals set above are reset.
    EXPECT_TRUE(gErrorMsg.isEmpty());
    EXPECT_TRUE(gErrorComment.isEmpty());
    EXPECT_TRUE(gSParam3.isEmpty());
    EXPECT_EQ(gIParam1, 0);
    EXPECT_EQ(gErrorLogMsg, QStringLiteral("  \t")); // only emptied when it held more than blanks

    // A log message with real text is passed to the dialog and then emptied.
    gErrorLogMsg = QStringLiteral("extra");
    sfg_ErrorDlg(QStringLiteral("1"), QStringLiteral("m"), QString(), QString());
    EXPECT_EQ(responder.records[1].fields.value(QStringLiteral("xLogMsg")), QStringLiteral("extra"));
    EXPECT_TRUE(gErrorLogMsg.isEmpty());
}

TEST_F(ErrorDialog, NumberedMessageComesFromTheCommonDatabase) {
    // A leading "&" asks for the stored message under that number: 12 exists, 13 does not.
    sfg_ErrorDlg(QStringLiteral("&12"), QStringLiteral("passed"), QStringLiteral("P"), QStringLiteral("R"));
    sfg_ErrorDlg(QStringLiteral("&13"), QStringLiteral("passed"), QStringLiteral("P"), QStringLiteral("R"));
    ASSERT_EQ(responder.records.size(), 2u);
    const auto& found = responder.records[0].fields;
    EXPECT_EQ(found.value(QStringLiteral("xErrorNo")), QStringLiteral("&12"));
    EXPECT_EQ(found.value(QStringLiteral("xMessage")), QStringLiteral("\rStored message"));
    // A found row supplies both message and comment, each with a leading carriage return, and the
    // comments panel is then shown.
    EXPECT_EQ(found.value(QStringLiteral("xComment")), QStringLiteral("\rTry again later"));
    EXPECT_EQ(found.value(QStringLiteral("comments")), QStringLiteral("shown"));
    EXPECT_EQ(found.value(QStringLiteral("clientHeight")), QStringLiteral("411"));
    const auto& missing = responder.records[1].fields;
    // With no stored row, the passed message is used and the comments stay hidden.
    EXPECT_EQ(missing.value(QStringLiteral("xMessage")), QStringLiteral("\rpassed"));
    EXPECT_EQ(missing.value(QStringLiteral("comments")), QStringLiteral("hidden"));

    // A number after "&" that is not numeric raises a conversion error before any dialog is
    // recorded, so the count stays at 2.
    EXPECT_THROW(sfg_ErrorDlg(QStringLiteral("&1x"), QStringLiteral("m"), QString(), QString()),
                 rtl::EConvertError);
    EXPECT_EQ(responder.records.size(), 2u);
}

TEST_F(ErrorDialog, UnreadableMessageTableReportsAndRaises) {
    // Without the message table the lookup fails; the code first reports that SQL error under
    // number 999999 and program "Uni", and then lets the exception go on.
    vtatest::SystemEnvironment::Exec(env.CommonDb(), QStringLiteral("DROP TABLE vcErrorMessages"));
    EXPECT_THROW(sfg_ErrorDlg(QStringLiteral("&12"), QStringLiteral("m"), QString(), QString()),
                 std::exception);
    ASSERT_EQ(responder.records.size(), 1u);
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("xErrorNo")), QStringLiteral("999999"));
    EXPECT_TRUE(responder.records[0]
                    .fields.value(QStringLiteral("xMessage"))
                    .startsWith(QStringLiteral("\rSQL Error on Table: vcErrorMessages :-\r")));
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("xPrgName")), QStringLiteral("Uni"));
}

TEST_F(ErrorDialog, ServiceModeWritesTheLogInsteadOfShowing) {
    QStringList debug;
    // Captures the debug output so the test can check the exact line.
    rtl::SetDebugSink([&](const QString& line) { debug.append(line); });
    gServiceMode = true;
    gLogFile = QStringLiteral("svc");
    sfg_ErrorDlg(QStringLiteral("500007"), QStringLiteral("msg"), QStringLiteral("SysLogIn"),
                 QStringLiteral("r"));
    // The globals are put back right after the call, before any check, so later tests start
    // outside service mode.
    gServiceMode = false;
    gLogFile.clear();
    rtl::SetDebugSink({});
    EXPECT_TRUE(responder.records.empty());
    // The service line format is "[SERVICE-ERROR] [program.routine] [number] message". It is
    // appended to LOGS/<gLogFile>.log with CRLF and also sent once to the debug sink.
    const QString line = QStringLiteral("[SERVICE-ERROR] [SysLogIn.r] [500007] msg");
    EXPECT_TRUE(vtatest::ReadText(env.Folder() + QStringLiteral("LOGS/svc.log"))
                    .endsWith(line + QStringLiteral("\r\n")));
    EXPECT_EQ(debug, QStringList{line});
}

TEST(ErrorDialogWindow, EnterClosesAndTerminateEndsTheProgram) {
    TfrmCMN001 dialog;
    dialog.xMessage = QStringLiteral("\rText");
    dialog.xVersion = QStringLiteral("2.00.01");
    // The zero-delay timer fires only once exec has started its event loop, so the key press
    // reaches the shown dialog.
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Return); });
    dialog.exec();
    EXPECT_FALSE(dialog.isVisible());
    // The carriage returns in xMessage become newlines in the edit box.
    EXPECT_EQ(dialog.edMessage->toPlainText(), QStringLiteral("\nText"));
    EXPECT_EQ(dialog.width(), 559);

    // Clears the process-wide terminate flag before the button sets it, and again afterwards so
    // later tests do not see it.
    ui::Application::ResetTerminated();
    TfrmCMN001 second;
    QTimer::singleShot(0, &second, [&] { second.btnAppTerminate->click(); });
    second.exec();
    EXPECT_TRUE(ui::Application::Terminated());
    ui::Application::ResetTerminated();
}

TEST(ErrorDialogWindow, WithoutCommentsTheShownDialogIs320HighFrameIncluded) {
    TfrmCMN001 dialog;
    dialog.HideComments();
    int outer = 0;
    // The frame geometry is read while the dialog is shown, because the outer height includes the
    // window frame; reject then ends exec.
    QTimer::singleShot(0, &dialog, [&] {
        outer = dialog.frameGeometry().height();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(outer, 320);
    EXPECT_TRUE(dialog.pnlComments->isHidden());
}

TEST(WriteLogFile, AppendFlag) {
    vtatest::TempFolder dir;
    const QString file = dir.File(QStringLiteral("x.log"));
    // Append mode ("Y") on a file that does not exist yet raises EInOutError.
    EXPECT_THROW(sfg_WriteLogFile(file, QStringLiteral("Y"), QStringLiteral("a")), rtl::EInOutError);
    // Only the exact flag "N" rewrites the file; lowercase "n" on the next line appends. That
    // gives two lines, each "[hh:mm:ss] - text".
    sfg_WriteLogFile(file, QStringLiteral("N"), QStringLiteral("one"));
    sfg_WriteLogFile(file, QStringLiteral("n"), QString::fromUtf8("tw\u00e9"));
    const QStringList lines = vtatest::ReadText(file).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] - one$")).match(lines[0]).hasMatch());
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("] - tw\u00e9")));
    // "N" again starts the file over, leaving a single line.
    sfg_WriteLogFile(file, QStringLiteral("N"), QStringLiteral("fresh"));
    EXPECT_EQ(vtatest::ReadText(file).count(QStringLiteral("\r\n")), 1);
    // A folder path cannot be written and raises EInOutError.
    EXPECT_THROW(sfg_WriteLogFile(dir.Path(), QStringLiteral("N"), QStringLiteral("x")), rtl::EInOutError);
}

TEST(ResetParamFields, KindsAreExactLetters) {
    gSParam1 = QStringLiteral("s");
    gIParam2 = 2;
    gDParam3 = 3;
    gBParam4 = true;
    // Kind letters match exactly, so lowercase "s" clears nothing.
    sfg_ResetParamFields(QStringLiteral("s"));
    EXPECT_EQ(gSParam1, QStringLiteral("s"));
    // "S" clears only the string parameters; the integer one keeps its value until "I".
    sfg_ResetParamFields(QStringLiteral("S"));
    EXPECT_TRUE(gSParam1.isEmpty());
    EXPECT_EQ(gIParam2, 2);
    sfg_ResetParamFields(QStringLiteral("I"));
    sfg_ResetParamFields(QStringLiteral("D"));
    EXPECT_EQ(gIParam2, 0);
    EXPECT_EQ(gDParam3, 0);
    EXPECT_TRUE(gBParam4);
    // An empty kind also resets gBParam4, which none of the letter kinds used here touched.
    sfg_ResetParamFields(QString());
    EXPECT_FALSE(gBParam4);
}
