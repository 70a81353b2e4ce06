#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace ui {

// A multi-line text control addressed by lines, as the original's memo.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);

    int LineCount() const;
    QString Line(int index) const;
    QStringList Lines() const;
    void AddLine(const QString& line);
    void DeleteLine(int index);
    void ClearLines();
    // Caret after the last character, no selection, view scrolled to its bottom.
    void ScrollToBottom();

private:
    bool fEmpty = true;
};

} // namespace ui
