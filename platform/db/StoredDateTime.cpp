/*
 * Writes date-times as fixed-width text and reads them back. Reading first tries a
 * character-by-character match of that exact form, then a looser regular expression.
 */
#include "platform/db/StoredDateTime.h"

#include <QRegularExpression>

namespace db {

QString StoredDateTimeText(const QDateTime& value) {
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

namespace {

// The form StoredDateTimeText writes, read without the pattern: every date-time column read goes here.
bool ParseWrittenForm(const QString& text, QDateTime& value) {
    // Each '0' in kForm stands for one digit, and any other character must match itself and moves
    // on to the next number; a text of this length therefore yields seven numbers, from year
    // through milliseconds.
    static constexpr char kForm[] = "0000-00-00 00:00:00.000";
    if (text.size() != qsizetype(sizeof kForm - 1)) {
        return false;
    }
    int numbers[7] = {};
    int part = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (kForm[i] != '0') {
            if (c != char16_t(kForm[i])) {
                return false;
            }
            ++part;
        } else if (c >= u'0' && c <= u'9') {
            numbers[part] = numbers[part] * 10 + (c - u'0');
        } else {
            return false;
        }
    }
    const QDate date(numbers[0], numbers[1], numbers[2]);
    const QTime time(numbers[3], numbers[4], numbers[5], numbers[6]);
    // A text in the written form whose numbers make no valid date or time still returns true, with
    // an invalid value, so the looser pattern is not tried for it.
    value = date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
    return true;
}

} // namespace

QDateTime ParseStoredDateTime(const QString& text) {
    QDateTime written;
    if (ParseWrittenForm(text, written)) {
        return written;
    }
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return {};
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction keeps its first three digits, padded on the right: ".5" is 500 ms and ".1234"
    // is 123 ms.
    const int ms =
        m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    // A missing time or seconds group gives an empty capture, which converts to 0, so a date alone
    // reads as midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time);
}

} // namespace db
