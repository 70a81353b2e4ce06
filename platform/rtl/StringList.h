#pragma once

#include <QString>
#include <QStringList>

namespace rtl {

// A list of text lines; its text is the lines joined by CR LF.
class TStringList {
public:
    void Add(const QString& line) { fLines.append(line); }
    void Clear() { fLines.clear(); }
    void Delete(int index) { fLines.removeAt(index); }
    int Count() const { return static_cast<int>(fLines.size()); }
    const QString& operator[](int index) const { return fLines[index]; }
    const QStringList& Lines() const { return fLines; }
    QString Text() const { return fLines.join(QLatin1String("\r\n")); }

private:
    QStringList fLines;
};

} // namespace rtl
