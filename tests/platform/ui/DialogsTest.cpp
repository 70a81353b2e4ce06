/*
 * Tests that each message box, message dialog, modal dialog run through ui::ExecModal and
 * Application::ShowException writes one line to the debug sink. In that line the caption or title
 * comes first, the text's lines are joined by " / " with blank lines dropped, and password values
 * are masked. ui::TestResponder records the shown boxes without waiting for input, and Operator
 * answers real modal windows from a timer. Terminate and SetUnattended make boxes return at once
 * while still logging.
 */
#include "platform/ui/Dialogs.h"
#include "platform/rtl/Debug.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Collects the debug output while it lives.
class DebugLines {
public:
    DebugLines() {
        // Every debug line goes into lines. The destructor clears the sink so that later output
        // never reaches a destroyed object.
        rtl::SetDebugSink([this](const QString& line) { lines.append(line); });
    }
    ~DebugLines() { rtl::SetDebugSink({}); }
    QStringList lines;
};

// The window title becomes the line's prefix, followed by the number in brackets when it is not
// empty.
void ShowErrorDialog(const QString& text, const QString& number) {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("System Error"));
    ui::ExecModal(dialog, QStringLiteral("ErrorDlg"),
                  {{QStringLiteral("text"), text}, {QStringLiteral("number"), number}});
}

} // namespace

TEST(BoxOnDebugOutput, EveryKindOfBoxWritesOneLine) {
    const struct {
        const char* name;
        std::function<void()> show;
        const char* line;
    } cases[] = {
        {"message box with a password",
         [] {
             // The "\r" splits the text into two parts, and PWD's value up to ';' becomes "***"
             // while the other pairs stay.
             ui::MessageBox(QStringLiteral("SQL Error\rLogin failed; Server=h;PWD=s3cr3t;Database=d"),
                            QStringLiteral("Vantora Log-in Process"), ui::MsgIcon::Error);
         },
         "Vantora Log-in Process: SQL Error / Login failed; Server=h;PWD=***;Database=d"},
        {"message box without caption",
         [] { ui::MessageBox(QStringLiteral("Get Program Version FAILED"), QString(), ui::MsgIcon::Error); },
         "Get Program Version FAILED"},
        {"message dialog with blank lines",
         [] {
             // With no caption, the icon kind "Error" is the prefix, and the empty line from
             // "\r\n\r\n" is dropped.
             ui::MessageDlg(
                 QStringLiteral("Older.\r\n\r\nSystem Version : 1.05.03\r\nThis Program : 1.00.00"),
                 ui::MsgIcon::Error);
         },
         "Error: Older. / System Version : 1.05.03 / This Program : 1.00.00"},
        {"error dialog with its number",
         [] {
             // The leading "\r" produces no empty first part.
             ShowErrorDialog(QStringLiteral("\rNot set up.\rSee MSHelp16.cnf"), QStringLiteral("000-001"));
         },
         "System Error [000-001]: Not set up. / See MSHelp16.cnf"},
        {"error dialog without number",
         [] { ShowErrorDialog(QStringLiteral("\rpassword=abc;x"), QString()); },
         "System Error: password=***;x"},
        {"standard error box",
         [] {
             // The title is cleared afterwards so that it does not leak into other tests' error
             // boxes.
             ui::Application::SetTitle(QStringLiteral("Upload Service"));
             ui::Application::ShowException(std::runtime_error("Cannot reach Password=hidden"));
             ui::Application::SetTitle(QString());
         },
         "Upload Service: Cannot reach Password=***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh responder and sink for each case keep the counts to this one box.
        ui::TestResponder responder;
        DebugLines debug;
        c.show();
        EXPECT_EQ(responder.records.size(), 1u);
        EXPECT_EQ(debug.lines, QStringList{QString::fromUtf8(c.line)});
    }
}

TEST(BoxOnDebugOutput, EndingProgramWaitsForNoBoxAndStillWritesItsLine) {
    // After Terminate, MessageBox returns mrOk and dialogs return at once, yet both still log.
    // ResetTerminated restores normal behaviour for the tests that follow.
    ui::Application::Terminate();
    DebugLines debug;
    EXPECT_EQ(ui::MessageBox(QStringLiteral("late"), QStringLiteral("Caption"), ui::MsgIcon::Error),
              ui::mrOk);
    ShowErrorDialog(QStringLiteral("\rlater"), QStringLiteral("999999"));
    ui::Application::ResetTerminated();
    EXPECT_EQ(debug.lines,
              (QStringList{QStringLiteral("Caption: late"), QStringLiteral("System Error [999999]: later")}));
}

namespace {
// Answers every modal window that comes up while it lives, and counts them.
class Operator {
public:
    // On every tick, clicks OK on a message box or closes any other active modal window, and
    // counts each one answered.
    explicit Operator(int afterMs) {
        fTimer.setInterval(afterMs);
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++answered;
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    box->button(QMessageBox::Ok)->click();
                } else {
                    modal->close();
                }
            }
        });
        fTimer.start();
    }
    int answered = 0;

private:
    QTimer fTimer;
};
} // namespace

// Nobody attends: every box and dialog writes its line and is answered at once, without a window.
TEST(BoxOnDebugOutput, UnattendedNothingWaits) {
    // Operator fires only after 3000 ms, so finishing within 2000 ms with answered still 0 shows
    // that nothing waited.
    Operator late(3000); // only a box that waited would meet it
    ui::Application::SetUnattended(true);
    DebugLines debug;
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(ui::MessageBox(QStringLiteral("Password is INVALID"), QStringLiteral("Vantora Log-in Process"),
                             ui::MsgIcon::Error),
              ui::mrOk);
    // When unattended, an OK/Cancel dialog is answered with Cancel, while MessageBox gives mrOk.
    EXPECT_EQ(ui::MessageDlg(QStringLiteral("Go on?"), ui::MsgIcon::Question, ui::Buttons::OKCancel),
              ui::mrCancel);
    ShowErrorDialog(QStringLiteral("\rNot set up."), QStringLiteral("000-001"));
    ui::Application::ShowException(std::runtime_error("DataUCMN.CommonConnect - Failed"));
    ui::Application::SetUnattended(false);
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(late.answered, 0);
    EXPECT_EQ(debug.lines.size(), 4) << debug.lines.join(u'\n').toStdString();
    EXPECT_EQ(debug.lines.value(0), QStringLiteral("Vantora Log-in Process: Password is INVALID"));
}

// With an operator, a box waits for the answer.
TEST(BoxOnDebugOutput, AttendedABoxWaitsForItsOperator) {
    // The 450 ms lower bound leaves slack below the 500 ms timer for timer coarseness.
    Operator answering(500);
    DebugLines debug;
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(ui::MessageBox(QStringLiteral("SQL Error"), QStringLiteral("Caption"), ui::MsgIcon::Error),
              ui::mrOk);
    EXPECT_GE(took.elapsed(), 450);
    EXPECT_EQ(answering.answered, 1);
    EXPECT_EQ(debug.lines, QStringList{QStringLiteral("Caption: SQL Error")});
}
