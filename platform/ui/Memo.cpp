#include "platform/ui/Memo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

namespace ui {

namespace {

constexpr qint64 kRefreshMs = 250;

// Where the text document starts a new block (QTextCursor::insertText); CR LF counts once.
bool IsBlockBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
           c == QChar(0xFDD1);
}

} // namespace

// Lines are only ever set by the program; an undo history would keep every added and removed line.
Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(false);
}

int Memo::LineCount() const {
    return static_cast<int>(fLines.size());
}

QString Memo::Line(int index) const {
    return fLines.value(index);
}

QStringList Memo::Lines() const {
    return fLines;
}

void Memo::AddLine(const QString& line) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!IsBlockBreak(line[i])) {
            continue;
        }
        fLines.append(line.mid(start, i - start));
        ++fAdded;
        if (line[i] == u'\r' && i + 1 < line.size() && line[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    fLines.append(start == 0 ? line : line.mid(start));
    ++fAdded;
    QueueSync();
}

void Memo::DeleteLine(int index) {
    if (index < 0 || index >= LineCount()) {
        return;
    }
    const int held = LineCount() - fAdded; // lines of the list the document holds, at the front
    if (index >= held) {
        --fAdded;
    } else if (index == 0) {
        ++fDropped;
    } else {
        fRebuild = true;
    }
    fLines.removeAt(index);
    QueueSync();
}

void Memo::ClearLines() {
    fLines.clear();
    fAdded = 0;
    fDropped = 0;
    fRebuild = true;
    QueueSync();
}

void Memo::ScrollToBottom() {
    fScroll = true;
    QueueSync();
}

void Memo::PaintNow() {
    if (fQueued) {
        Sync();
    }
    repaint();
}

void Memo::QueueSync() {
    if (fQueued) {
        return;
    }
    fQueued = true;
    const qint64 wait = fLastSync.isValid() ? kRefreshMs - fLastSync.elapsed() : 0;
    if (wait <= 0) {
        QMetaObject::invokeMethod(this, &Memo::Sync, Qt::QueuedConnection);
    } else {
        QTimer::singleShot(wait, this, &Memo::Sync);
    }
}

void Memo::Sync() {
    if (!fQueued) {
        return; // already shown by PaintNow
    }
    fQueued = false;
    fLastSync.start();
    // When the view follows the lines to their end, it is repainted whole once all is done: scrolled with
    // its updates on, the view would lay out every line between its old top and its new one to measure the
    // scroll, lines that are never shown.
    const bool hold = fScroll && viewport()->updatesEnabled();
    if (hold) {
        viewport()->setUpdatesEnabled(false);
    }
    if (fRebuild || fDropped >= fShown) {
        setPlainText(fLines.join(QLatin1Char('\n')));
    } else {
        // One edit: a cursor outside an edit block lays out and shapes every line it passes.
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        if (fDropped > 0) {
            // Selected by position: moving over the lines block by block would lay each out first.
            cursor.setPosition(document()->findBlockByNumber(fDropped).position(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (fAdded > 0) {
            // Placed by position: a move lays out the line the cursor leaves.
            cursor.setPosition(document()->characterCount() - 1);
            cursor.insertText(QLatin1Char('\n') +
                              fLines.sliced(LineCount() - fAdded).join(QLatin1Char('\n')));
            // The new lines that come into view are laid out and then painted at once: their glyphs are kept
            // from the one to the other rather than shaped twice.
            const int inView = viewport()->height() / qMax(1, fontMetrics().lineSpacing()) + 2;
            QTextBlock block = document()->lastBlock();
            for (int n = 0; n < qMin(fAdded, inView) && block.isValid(); ++n, block = block.previous()) {
                block.layout()->setCacheEnabled(true);
            }
        }
        cursor.endEditBlock();
    }
    fShown = LineCount();
    fDropped = 0;
    fAdded = 0;
    fRebuild = false;
    if (fScroll) {
        fScroll = false;
        // At the bottom first: the caret then lies in view, and placing it lays out no line above.
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        // A caret at the end stays there as lines are added after it; set again, it would only be measured
        // again.
        if (const QTextCursor caret = textCursor(); caret.hasSelection() || !caret.atEnd()) {
            QTextCursor cursor(document());
            cursor.setPosition(document()->characterCount() - 1);
            setTextCursor(cursor);
        } else {
            ensureCursorVisible();
        }
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    if (hold) {
        viewport()->setUpdatesEnabled(true); // repaints the view
    }
}

} // namespace ui
