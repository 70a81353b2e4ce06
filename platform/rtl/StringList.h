#pragma once

#include <QString>
#include <QStringList>

namespace rtl {

// What ends a line of a text that is made of lines (a list's text, a statement's lines).
inline constexpr QLatin1StringView kLineBreak("\r\n");

// A list of text lines; its text is the lines joined by CR LF.
class TStringList {
public:
    void Add(const QString& line) { fLines.append(line); }
    void Clear() { fLines.clear(); }
    void Delete(int index) { fLines.removeAt(index); }
    int Count() const { return static_cast<int>(fLines.size()); }
    const QString& operator[](int index) const { return fLines[index]; }
    const QStringList& Lines() const { return fLines; }
    QString Text() const { return fLines.join(kLineBreak); }
    // The text, leaving the list empty; each line is released as soon as it is in the text, so a large
    // list and its text are never held whole at the same time.
    QString TakeText() {
        if (fLines.size() == 1) {
            QString text = std::move(fLines.front());
            fLines.clear();
            return text;
        }
        qsizetype size = 0;
        for (const QString& line : fLines) {
            size += line.size() + 2;
        }
        QString text;
        text.reserve(size);
        for (qsizetype i = 0; i < fLines.size(); ++i) {
            if (i > 0) {
                text += kLineBreak;
            }
            text += fLines[i];
            fLines[i] = QString();
        }
        fLines.clear();
        return text;
    }

private:
    QStringList fLines;
};

} // namespace rtl
