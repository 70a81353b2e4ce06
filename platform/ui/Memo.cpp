#include "platform/ui/Memo.h"

#include <QScrollBar>
#include <QTextBlock>

namespace ui {

// Lines are only ever set by the program; an undo history would keep every added and removed line.
Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(false);
}

int Memo::LineCount() const {
    return fEmpty ? 0 : document()->blockCount();
}

QString Memo::Line(int index) const {
    if (index < 0 || index >= LineCount()) {
        return {};
    }
    return document()->findBlockByNumber(index).text();
}

QStringList Memo::Lines() const {
    QStringList lines;
    for (int i = 0; i < LineCount(); ++i) {
        lines.append(Line(i));
    }
    return lines;
}

void Memo::AddLine(const QString& line) {
    if (fEmpty) {
        setPlainText(line);
        fEmpty = false;
    } else {
        appendPlainText(line);
    }
}

void Memo::DeleteLine(int index) {
    const int count = LineCount();
    if (index < 0 || index >= count) {
        return;
    }
    if (count == 1) {
        ClearLines();
        return;
    }
    QTextBlock block = document()->findBlockByNumber(index);
    QTextCursor cursor(block);
    if (index < count - 1) {
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void Memo::ClearLines() {
    clear();
    fEmpty = true;
}

void Memo::ScrollToBottom() {
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

} // namespace ui
