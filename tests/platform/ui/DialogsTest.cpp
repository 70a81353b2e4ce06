#include "platform/ui/Dialogs.h"
#include "platform/rtl/Debug.h"
#include "platform/ui/Application.h"

#include <QDialog>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Collects the debug output while it lives.
class DebugLines {
public:
    DebugLines() {
        rtl::SetDebugSink([this](const QString& line) { lines.append(line); });
    }
    ~DebugLines() { rtl::SetDebugSink({}); }
    QStringList lines;
};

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
             ui::MessageBox(QStringLiteral("SQL Error\rLogin failed; Server=h;PWD=s3cr3t;Database=d"),
                            QStringLiteral("Vantora Log-in Process"), ui::MsgIcon::Error);
         },
         "Vantora Log-in Process: SQL Error / Login failed; Server=h;PWD=***;Database=d"},
        {"message box without caption",
         [] { ui::MessageBox(QStringLiteral("Get Program Version FAILED"), QString(), ui::MsgIcon::Error); },
         "Get Program Version FAILED"},
        {"message dialog with blank lines",
         [] {
             ui::MessageDlg(
                 QStringLiteral("Older.\r\n\r\nSystem Version : 1.05.03\r\nThis Program : 1.00.00"),
                 ui::MsgIcon::Error);
         },
         "Error: Older. / System Version : 1.05.03 / This Program : 1.00.00"},
        {"error dialog with its number",
         [] {
             ShowErrorDialog(QStringLiteral("\rNot set up.\rSee MSHelp16.cnf"), QStringLiteral("000-001"));
         },
         "System Error [000-001]: Not set up. / See MSHelp16.cnf"},
        {"error dialog without number",
         [] { ShowErrorDialog(QStringLiteral("\rpassword=abc;x"), QString()); },
         "System Error: password=***;x"},
        {"standard error box",
         [] {
             ui::Application::SetTitle(QStringLiteral("Upload Service"));
             ui::Application::ShowException(std::runtime_error("Cannot reach Password=hidden"));
             ui::Application::SetTitle(QString());
         },
         "Upload Service: Cannot reach Password=***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::TestResponder responder;
        DebugLines debug;
        c.show();
        EXPECT_EQ(responder.records.size(), 1u);
        EXPECT_EQ(debug.lines, QStringList{QString::fromUtf8(c.line)});
    }
}

TEST(BoxOnDebugOutput, EndingProgramWaitsForNoBoxAndStillWritesItsLine) {
    ui::Application::Terminate();
    DebugLines debug;
    EXPECT_EQ(ui::MessageBox(QStringLiteral("late"), QStringLiteral("Caption"), ui::MsgIcon::Error),
              ui::mrOk);
    ShowErrorDialog(QStringLiteral("\rlater"), QStringLiteral("999999"));
    ui::Application::ResetTerminated();
    EXPECT_EQ(debug.lines,
              (QStringList{QStringLiteral("Caption: late"), QStringLiteral("System Error [999999]: later")}));
}
