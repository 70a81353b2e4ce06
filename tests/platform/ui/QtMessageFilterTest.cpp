#include "platform/ui/QtMessageFilter.h"

#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

QStringList gReceived;

void Receive(QtMsgType, const QMessageLogContext&, const QString& message) {
    gReceived << message;
}

// Only a message whose whole text is a dropped one goes; whatever its kind, every other one reaches the
// handler that was in place, unchanged.
TEST(QtMessageFilter, DropsExactlyTheNamedTextsAndPassesEveryOther) {
    const QtMessageHandler before = qInstallMessageHandler(Receive);
    ui::DropQtMessages({QStringLiteral("This plugin does not support propagateSizeHints()")});
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("This plugin does not support propagateSizeHints() ");
    qWarning("This plugin does not support raise()");
    qDebug("This plugin does not support propagateSizeHints()!");
    qInfo("Plain information");
    qInstallMessageHandler(before);

    EXPECT_EQ(gReceived, QStringList({QStringLiteral("This plugin does not support propagateSizeHints() "),
                                      QStringLiteral("This plugin does not support raise()"),
                                      QStringLiteral("This plugin does not support propagateSizeHints()!"),
                                      QStringLiteral("Plain information")}));
}

} // namespace
