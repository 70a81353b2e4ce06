#include "platform/ui/Memo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// What the control shows once it has followed its lines (it refreshes within a quarter second).
QStringList Shown(ui::Memo& memo) {
    QStringList blocks;
    QElapsedTimer waited;
    waited.start();
    do {
        QCoreApplication::processEvents();
        blocks.clear();
        for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next()) {
            blocks << b.text();
        }
        if (blocks == QStringList{QString()}) {
            blocks.clear(); // an empty document still has its one empty block
        }
        if (blocks == memo.Lines()) {
            break;
        }
        QThread::msleep(5);
    } while (waited.elapsed() < 2000);
    return blocks;
}

} // namespace

// A log view is written thousands of times a day: nothing of a removed line may stay behind.
TEST(Memo, KeepsNoUndoHistoryOfAddedAndRemovedLines) {
    ui::Memo memo;
    memo.AddLine(QStringLiteral("first"));
    for (int i = 0; i < 50; ++i) {
        memo.AddLine(QStringLiteral("line %1").arg(i));
        memo.DeleteLine(0);
        memo.PaintNow(); // the document edited each time
    }
    EXPECT_EQ(memo.document()->availableUndoSteps(), 0);
    EXPECT_EQ(memo.Lines(), QStringList{QStringLiteral("line 49")});
}

// A text with line breaks is as many lines as the text document makes of it.
TEST(Memo, LineBreaksMakeLinesAsTheDocumentDoes) {
    const QString texts[] = {
        QStringLiteral("plain"),
        QString(),
        QStringLiteral("a\r\nb"),
        QStringLiteral("a\rb\nc"),
        QStringLiteral("end\r\n"),
        QStringLiteral("\r\r\n\n"),
        QStringLiteral("p") + QChar::ParagraphSeparator + QStringLiteral("q") + QChar(0x2028) +
            QStringLiteral("r"),
        QStringLiteral("tab\there"),
    };
    for (const QString& text : texts) {
        QTextDocument reference;
        reference.setPlainText(text);
        QStringList expected;
        for (QTextBlock b = reference.begin(); b.isValid(); b = b.next()) {
            expected << b.text();
        }
        ui::Memo memo;
        memo.AddLine(QStringLiteral("before"));
        memo.AddLine(text);
        EXPECT_EQ(memo.Lines(), QStringList{QStringLiteral("before")} + expected) << text.toStdString();
        EXPECT_EQ(Shown(memo), memo.Lines()) << text.toStdString();
    }
}

// However lines come and go between two rounds of events, the control then shows exactly the lines.
TEST(Memo, ShowsItsLinesAfterEveryKindOfChange) {
    ui::Memo memo;
    memo.resize(300, 200);
    memo.show();
    EXPECT_TRUE(Shown(memo).isEmpty());

    int next = 0;
    const auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            memo.AddLine(QStringLiteral("line %1").arg(next++));
        }
    };
    const auto trim = [&](int max) {
        while (memo.LineCount() > max) {
            memo.DeleteLine(0);
        }
    };
    add(30);
    EXPECT_EQ(Shown(memo), memo.Lines());
    add(5);
    trim(20); // some shown lines go, the new ones stay
    EXPECT_EQ(Shown(memo), memo.Lines());
    add(40);
    trim(20); // every shown line goes, and new ones with them
    EXPECT_EQ(Shown(memo), memo.Lines());
    ASSERT_EQ(memo.LineCount(), 20);
    EXPECT_EQ(memo.Line(0), QStringLiteral("line 55"));

    memo.DeleteLine(5);
    memo.DeleteLine(memo.LineCount() - 1);
    memo.DeleteLine(99); // no such line
    memo.AddLine(QStringLiteral("after"));
    EXPECT_EQ(Shown(memo), memo.Lines());
    EXPECT_EQ(memo.LineCount(), 19);

    memo.AddLine(QStringLiteral("last")); // as the log writes: a line, then the scroll
    memo.ScrollToBottom();
    EXPECT_EQ(Shown(memo), memo.Lines());
    EXPECT_TRUE(memo.textCursor().atEnd());
    EXPECT_FALSE(memo.textCursor().hasSelection());
    EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());

    memo.ClearLines();
    EXPECT_TRUE(Shown(memo).isEmpty());
    memo.AddLine(QStringLiteral("again"));
    memo.ClearLines();
    memo.AddLine(QStringLiteral("only"));
    EXPECT_EQ(Shown(memo), QStringList{QStringLiteral("only")});
}

// A view that follows its lines to their end, however far it goes at once, ends as one given the same lines
// at once and scrolled to its end: the same top line, scroll range, caret and pixels.
TEST(Memo, FollowedToItsEndLooksAsTheSameLinesGivenAtOnce) {
    ui::Memo memo;
    QPlainTextEdit reference;
    for (QPlainTextEdit* view : {static_cast<QPlainTextEdit*>(&memo), &reference}) {
        view->setUndoRedoEnabled(false);
        view->setLineWrapMode(QPlainTextEdit::NoWrap); // as the main window's log view
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->resize(300, 200);
        view->show();
    }

    int next = 0;
    const auto follow = [&](int added, int kept) {
        for (int i = 0; i < added; ++i) {
            // Some lines wider than the view, so that the caret's line decides the horizontal scroll.
            memo.AddLine(QStringLiteral("line %1 ").arg(next).repeated(1 + next % 7));
            ++next;
        }
        while (memo.LineCount() > kept) {
            memo.DeleteLine(0);
        }
        memo.ScrollToBottom();
        Shown(memo);
        QCoreApplication::processEvents();
    };
    const struct {
        int added, kept;
    } steps[] = {{3, 100}, {1, 100}, {60, 100}, {200, 100}, {2, 100}, {150, 40}, {1, 40}};
    for (const auto& step : steps) {
        follow(step.added, step.kept);
        reference.setPlainText(memo.Lines().join(QLatin1Char('\n')));
        reference.moveCursor(QTextCursor::End);
        reference.verticalScrollBar()->setValue(reference.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        const QString at = QStringLiteral("after %1 added, %2 kept").arg(step.added).arg(step.kept);
        ASSERT_EQ(Shown(memo), memo.Lines()) << at.toStdString();
        EXPECT_TRUE(memo.viewport()->updatesEnabled()) << at.toStdString();
        EXPECT_EQ(memo.cursorForPosition(QPoint(0, 0)).blockNumber(),
                  reference.cursorForPosition(QPoint(0, 0)).blockNumber())
            << at.toStdString();
        EXPECT_EQ(memo.verticalScrollBar()->maximum(), reference.verticalScrollBar()->maximum())
            << at.toStdString();
        EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum()) << at.toStdString();
        EXPECT_EQ(memo.horizontalScrollBar()->value(), reference.horizontalScrollBar()->value())
            << at.toStdString();
        EXPECT_EQ(memo.textCursor().position(), reference.textCursor().position()) << at.toStdString();
        EXPECT_FALSE(memo.textCursor().hasSelection()) << at.toStdString();
        EXPECT_EQ(memo.viewport()->grab().toImage(), reference.viewport()->grab().toImage())
            << at.toStdString();
    }
}
