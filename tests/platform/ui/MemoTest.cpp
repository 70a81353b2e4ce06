#include "platform/ui/Memo.h"

#include <QTextDocument>
#include <gtest/gtest.h>

// A log view is written thousands of times a day: nothing of a removed line may stay behind.
TEST(Memo, KeepsNoUndoHistoryOfAddedAndRemovedLines) {
    ui::Memo memo;
    memo.AddLine(QStringLiteral("first"));
    for (int i = 0; i < 50; ++i) {
        memo.AddLine(QStringLiteral("line %1").arg(i));
        memo.DeleteLine(0);
    }
    EXPECT_EQ(memo.document()->availableUndoSteps(), 0);
    EXPECT_EQ(memo.Lines(), QStringList{QStringLiteral("line 49")});
}
