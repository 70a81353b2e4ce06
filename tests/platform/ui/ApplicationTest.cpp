#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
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

// A window that fills itself with its colour and counts the times it is painted.
class Swatch : public QWidget {
public:
    QColor colour = Qt::red;
    int paints = 0;
    QRect lastPainted;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        lastPainted = event->rect();
        QPainter(this).fillRect(rect(), colour);
    }
};

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

TEST(ApplicationUnseenPainting, OffscreenWindowsChangeUnpaintedAndArePaintedWholeWhenItEnds) {
    ASSERT_TRUE(ui::Application::Offscreen());
    Swatch window;
    window.resize(40, 30);
    int shown = 0;
    int whileSkipping = 0;
    QImage drawn;
    {
        struct Skipping {
            Skipping() { ui::Application::SkipUnseenPainting(true); }
            ~Skipping() { ui::Application::SkipUnseenPainting(false); }
        } skipping;
        window.show();
        Settle();
        shown = window.paints;
        window.colour = Qt::blue;
        window.update();
        Settle();
        window.repaint();
        Settle();
        whileSkipping = window.paints - shown;
        drawn = window.grab().toImage(); // drawn on request, it shows what it holds now
    }
    const int afterSkipping = window.paints;
    Settle();
    const int caughtUp = window.paints - afterSkipping;
    const QRect caughtUpArea = window.lastPainted;
    window.colour = Qt::green;
    window.update(QRect(0, 0, 10, 10));
    Settle();

    EXPECT_EQ(shown, 1);         // painted once when shown, as ever
    EXPECT_EQ(whileSkipping, 0); // not when changed, nor on repaint()
    EXPECT_EQ(drawn.pixelColor(20, 15), QColor(Qt::blue));
    EXPECT_EQ(caughtUp, 1);
    EXPECT_EQ(caughtUpArea, window.rect());
    EXPECT_EQ(window.paints, afterSkipping + 2); // and painting goes on as before
    EXPECT_EQ(window.lastPainted, QRect(0, 0, 10, 10));
}

} // namespace
