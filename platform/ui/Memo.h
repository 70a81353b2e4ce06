#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>

namespace ui {

// A multi-line text control addressed by lines, as the original's memo. The lines are the control's
// content; the text on screen follows them when events are next processed, at most every 250 ms and in
// one edit however many lines came and went: laying out and painting a line costs far more than adding
// it, and no one reads faster.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);

    int LineCount() const;
    QString Line(int index) const;
    QStringList Lines() const;
    // A text with line breaks (CR, LF, CR LF, paragraph separator) becomes several lines.
    void AddLine(const QString& line);
    void DeleteLine(int index);
    void ClearLines();
    // Caret after the last character, no selection, view scrolled to its bottom.
    void ScrollToBottom();
    // Shows the lines and paints them at once, without waiting for events to be processed.
    void PaintNow();

private:
    void QueueSync();
    void Sync();

    QStringList fLines;
    int fShown = 0;   // lines the document holds
    int fDropped = 0; // of those, lines since taken from the front
    int fAdded = 0;   // lines at the end that the document does not hold yet
    bool fRebuild = false;
    bool fScroll = false;
    bool fQueued = false;
    QElapsedTimer fLastSync;
};

} // namespace ui
