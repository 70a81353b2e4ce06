#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(ApplicationTitle, NamesTheErrorBoxAndLeavesOtherCaptionsAlone) {
    ui::TestResponder responder;
    ui::Application::SetTitle(QStringLiteral("Tamsora Rewards Upload Service"));
    ui::Application::ShowException(std::runtime_error("Connection lost"));
    ui::MessageBox(QStringLiteral("Password is INVALID"), QStringLiteral("Vantora Log-in Process"),
                   ui::MsgIcon::Error);
    const QString title = ui::Application::Title();
    const QString displayName = QGuiApplication::applicationDisplayName();
    ui::Application::SetTitle(QString());

    EXPECT_EQ(title, QStringLiteral("Tamsora Rewards Upload Service"));
    ASSERT_EQ(responder.records.size(), 2u);
    EXPECT_EQ(responder.records[0].caption, QStringLiteral("Tamsora Rewards Upload Service"));
    EXPECT_EQ(responder.records[0].text, QStringLiteral("Connection lost."));
    EXPECT_EQ(responder.records[1].caption, QStringLiteral("Vantora Log-in Process"));
    // A display name of its own would be appended by the window system to every window's caption
    // ("Vantora Log-in Process — Tamsora Rewards Upload Service").
    EXPECT_EQ(displayName, QCoreApplication::applicationName());
}

} // namespace
