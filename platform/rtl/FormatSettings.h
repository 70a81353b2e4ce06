#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>

namespace rtl {

// The process's format settings, as the original's run-time library keeps them.
struct TFormatSettings {
    QChar DateSeparator = QLatin1Char('/');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QChar TimeSeparator = QLatin1Char(':');
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');

    bool operator==(const TFormatSettings&) const = default;
};

// The one process-wide instance.
TFormatSettings& FormatSettings();

// Pattern letters: yyyy yy, m mm mmm mmmm (minutes right after an hour), d dd ddd dddd ddddd, h hh,
// n nn, s ss, z zzz, t tt, c, am/pm a/p ampm; "/" and ":" stand for the settings' separators;
// text in single or double quotes is copied.
QString FormatDateTime(const QString& pattern, const QDateTime& value,
                       const TFormatSettings& settings = FormatSettings());

// Two decimal digits of value (0 to 99) at out, which moves past them.
void PutTwoDigits(QChar*& out, int value);
// The time as hh":"nn":"ss at out (8 characters): two digits each and colons, whatever the settings.
void PutClockTime(QChar* out, const QTime& value);

QString DateToStr(const QDate& value, const TFormatSettings& settings = FormatSettings());
QString TimeToStr(const QTime& value, const TFormatSettings& settings = FormatSettings());
// Short date, a blank, long time; the time is left out at exactly midnight.
QString DateTimeToStr(const QDateTime& value, const TFormatSettings& settings = FormatSettings());

// Inverse conversions under the same settings; bad text raises EConvertError.
QDate StrToDate(const QString& text, const TFormatSettings& settings = FormatSettings());
QTime StrToTime(const QString& text, const TFormatSettings& settings = FormatSettings());
QDateTime StrToDateTime(const QString& text, const TFormatSettings& settings = FormatSettings());
bool TryStrToDateTime(QStringView text, QDateTime& value, const TFormatSettings& settings = FormatSettings());

} // namespace rtl
