/*
 * Formats and parses dates and times under a TFormatSettings. Formatting runs Format, a single
 * pass over the pattern that appends straight into one output string and recurses for the
 * composite letters c, t and ddddd, at most two levels deep. Parsing splits the trimmed text into
 * views at the settings' separators with SplitInto and reads each field with Number. It builds a
 * QDate or QTime only at the end, and that value's own validity check rejects impossible fields.
 * The process-wide settings are one function-local static, read by every defaulted argument at
 * call time.
 */
#include "platform/rtl/FormatSettings.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <array>
#include <optional>

namespace rtl {

namespace {

// Month and day names are fixed English, not taken from the settings; the day tables start at
// Sunday to match the dow index computed in Format.
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// The decimal digits of v, with zeros before them up to width: appended where they go, as a line of
// the log writes a date.
void AppendNumber(QString& out, int v, int width) {
    // Negative values go through QString::number and are padded on the left with zeros.
    if (v < 0) {
        out += QString::number(v).rightJustified(width, QLatin1Char('0'));
        return;
    }
    // Ten places hold any non-negative int; digits are produced lowest first and appended in
    // reverse. E.g. v 7 with width 2 appends "07", and v 2024 with width 2 appends all four
    // digits, since width only pads.
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int k = n; k < width; ++k) {
        out += QLatin1Char('0');
    }
    while (n > 0) {
        out += QLatin1Char(digits[--n]);
    }
}

// Counts case-insensitively because c arrives in lower case, so "YYyy" is one run of 4.
int CountRun(const QString& p, int i, QChar c) {
    int n = 0;
    while (i + n < p.size() && p[i + n].toLower() == c) {
        ++n;
    }
    return n;
}

bool StartsWithNoCase(const QString& p, int i, const char* word) {
    return QStringView(p).sliced(i).startsWith(QLatin1StringView(word), Qt::CaseInsensitive);
}

// Searches the whole pattern rather than the text near the hour, so "hh" anywhere counts twelve
// hours when any marker appears.
bool HasAmPm(const QString& p) {
    return p.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
           p.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
           p.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
}

// Takes the date and the time apart: a local date-time built only to be written would look up the time
// zone for nothing.
void Format(QString& out, const QString& p, QDate d, QTime t, const TFormatSettings& fs, int depth) {
    // Only an hour asks whether the pattern counts twelve hours.
    std::optional<bool> hasAmPm;
    // lastWasHour makes an 'm' or 'mm' right after an hour mean minutes. Separators, quoted text,
    // am/pm markers and copied literals leave it unchanged, so the m in "hh:mm" and "hh mm" still
    // means minutes.
    bool lastWasHour = false;
    int i = 0;
    while (i < p.size()) {
        const QChar c = p[i];
        const QChar lc = c.toLower();
        // An unmatched quote copies the rest of the pattern; two quotes in a row copy nothing, so
        // "''" writes no quote character.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = static_cast<int>(p.indexOf(c, i + 1));
            if (j < 0) {
                j = static_cast<int>(p.size());
            }
            out += QStringView(p).sliced(i + 1, j - i - 1);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('/')) {
            out += fs.DateSeparator;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += fs.TimeSeparator;
            ++i;
            continue;
        }
        if (lc == QLatin1Char('a')) {
            if (StartsWithNoCase(p, i, "am/pm")) {
                out += t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
                // The case follows only the pattern's first letter: "AM/PM" and "Am/pm" both give
                // upper case.
                if (p[i].isUpper()) {
                    out = out.left(out.size() - 2) +
                          (t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
                }
                i += 5;
                continue;
            }
            if (StartsWithNoCase(p, i, "a/p")) {
                const QString ap = t.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
                out += p[i].isUpper() ? ap.toUpper() : ap;
                i += 3;
                continue;
            }
            // ampm always writes upper case, whatever its spelling.
            if (StartsWithNoCase(p, i, "ampm")) {
                out += t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
                i += 4;
                continue;
            }
        }
        // Any other character, including an 'a' that starts none of the markers, is counted as a
        // run and copied unchanged by the last branch.
        const int n = CountRun(p, i, lc);
        if (lc == QLatin1Char('y')) {
            // One or two y give the year modulo 100 in two digits; three or more give the full
            // year padded to four. E.g. 2024 with "yy" gives "24".
            AppendNumber(out, n <= 2 ? d.year() % 100 : d.year(), n <= 2 ? 2 : 4);
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            // Three or more m always mean a month name, even right after an hour.
            if (lastWasHour && n <= 2) {
                AppendNumber(out, t.minute(), n);
            } else if (n <= 2) {
                AppendNumber(out, d.month(), n);
            } else if (n == 3) {
                out += QString::fromLatin1(kShortMonths[d.month() - 1]);
            } else {
                out += QString::fromLatin1(kLongMonths[d.month() - 1]);
            }
            lastWasHour = false;
        } else if (lc == QLatin1Char('d')) {
            // Qt numbers Monday 1 to Sunday 7; modulo 7 turns Sunday into 0 to index the
            // Sunday-first tables.
            const int dow = d.dayOfWeek() % 7;
            if (n <= 2) {
                // d and dd pass n as the width, so day 5 is written as "5" or "05". Five or more d
                // write the short date format.
                AppendNumber(out, d.day(), n);
            } else if (n == 3) {
                out += QString::fromLatin1(kShortDays[dow]);
            } else if (n == 4) {
                out += QString::fromLatin1(kLongDays[dow]);
            } else if (depth < 2) {
                Format(out, fs.ShortDateFormat, d, t, fs, depth + 1);
            }
            lastWasHour = false;
        } else if (lc == QLatin1Char('h')) {
            int hour = t.hour();
            if (!hasAmPm) {
                hasAmPm = HasAmPm(p);
            }
            if (*hasAmPm) {
                // Twelve-hour clock: hours 0 and 12 become 12, and 13 becomes 1.
                hour = hour % 12 == 0 ? 12 : hour % 12;
            }
            // The width is capped at 2, so "hhh" still writes two digits.
            AppendNumber(out, hour, std::min(n, 2));
            lastWasHour = true;
        } else if (lc == QLatin1Char('n')) {
            AppendNumber(out, t.minute(), std::min(n, 2));
            lastWasHour = false;
        } else if (lc == QLatin1Char('s')) {
            AppendNumber(out, t.second(), std::min(n, 2));
            lastWasHour = false;
        } else if (lc == QLatin1Char('z')) {
            // z writes milliseconds with no padding; three or more z pad to three digits. E.g. 45
            // ms gives "45" and "045".
            AppendNumber(out, t.msec(), n >= 3 ? 3 : 1);
            lastWasHour = false;
        } else if (lc == QLatin1Char('t') && depth < 2) {
            Format(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, d, t, fs, depth + 1);
            lastWasHour = false;
        } else if (lc == QLatin1Char('c') && depth < 2) {
            // c writes the short date and then, unless the time is exactly midnight, a blank and
            // the long time.
            Format(out, fs.ShortDateFormat, d, t, fs, depth + 1);
            if (t != QTime(0, 0)) {
                out += QLatin1Char(' ');
                Format(out, fs.LongTimeFormat, d, t, fs, depth + 1);
            }
            lastWasHour = false;
        } else {
            out += QStringView(p).sliced(i, n);
        }
        i += n;
    }
}

// Always throws EConvertError naming the text and what it failed to be, e.g. "'30/02' is not a
// valid date".
[[noreturn]] void Bad(const QString& text, const char* what) {
    throw EConvertError(QStringLiteral("'%1' is not a valid %2").arg(text, QString::fromLatin1(what)));
}

// The parts are views into the text: a date or time is read from the log's stamp at every line.
std::optional<int> Number(QStringView part) {
    // Accepts one to four ASCII digits after trimming, so a value never exceeds 9999 and cannot
    // overflow. Signs, inner blanks and other digit scripts fail.
    const QStringView t = part.trimmed();
    if (t.isEmpty() || t.size() > 4) {
        return std::nullopt;
    }
    int value = 0;
    for (QChar c : t) {
        if (c.unicode() < '0' || c.unicode() > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The parts of text between separators, as split() gives them (empty ones too), when there are at most
// as many as parts holds; else none.
template <size_t N>
std::optional<size_t> SplitInto(QStringView text, QChar separator, std::array<QStringView, N>& parts) {
    // The capacity check runs before each store, so text with N or more separators answers none;
    // e.g. "1/2/3/4" with N of 3 fails at the fourth part. Empty text gives one empty part.
    size_t count = 0;
    for (qsizetype from = 0;;) {
        const qsizetype at = text.indexOf(separator, from);
        if (count == N) {
            return std::nullopt;
        }
        parts[count++] = text.sliced(from, (at < 0 ? text.size() : at) - from);
        if (at < 0) {
            return count;
        }
        from = at + 1;
    }
}

std::optional<QDate> ScanDate(QStringView text, const TFormatSettings& fs) {
    std::array<QStringView, 3> parts;
    const std::optional<size_t> found = SplitInto(text.trimmed(), fs.DateSeparator, parts);
    // A single field is not a date; two fields are read as day and month with no year.
    if (!found || *found < 2) {
        return std::nullopt;
    }
    const int count = int(*found);
    // Field order follows the first letter of each kind in the short date format.
    const QString& f = fs.ShortDateFormat;
    // With the default "dd/mm/yyyy", d comes before m, so the order is dmy; "yyyy/mm/dd" gives
    // ymd. A format whose d follows m, or that has no d, falls back to mdy.
    const int py = static_cast<int>(f.indexOf(QLatin1Char('y'), 0, Qt::CaseInsensitive));
    const int pm = static_cast<int>(f.indexOf(QLatin1Char('m'), 0, Qt::CaseInsensitive));
    const int pd = static_cast<int>(f.indexOf(QLatin1Char('d'), 0, Qt::CaseInsensitive));
    const char* order;
    if (py >= 0 && py < pm && py < pd) {
        order = "ymd";
    } else if (pd >= 0 && pd < pm) {
        order = "dmy";
    } else {
        order = "mdy";
    }
    int y = 0, m = 0, d = 0;
    const bool yearGiven = count == 3;
    // Without a year, y is dropped from the order and the current year is used; e.g. "5/3" under
    // dmy is 5 March of this year.
    char withoutYear[3] = {};
    if (!yearGiven) {
        for (int k = 0, n = 0; k < 3; ++k) {
            if (order[k] != 'y') {
                withoutYear[n++] = order[k];
            }
        }
        order = withoutYear;
        y = QDate::currentDate().year();
    }
    for (int k = 0; k < count; ++k) {
        auto v = Number(parts[k]);
        if (!v) {
            return std::nullopt;
        }
        switch (order[k]) {
        case 'y':
            y = *v;
            // A one- or two-digit year is read as 2000 plus the value, moved back a century when
            // that lies more than 50 years past the current year. So "99" becomes 1999 whenever
            // 2099 is over fifty years ahead.
            if (parts[k].trimmed().size() <= 2) {
                y += 2000;
                if (y > QDate::currentDate().year() + 50) {
                    y -= 100;
                }
            }
            break;
        case 'm':
            m = *v;
            break;
        default:
            d = *v;
        }
    }
    // QDate rejects impossible days, so "30/02" fails here rather than rolling over into March.
    QDate date(y, m, d);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

std::optional<QTime> ScanTime(QStringView text, const TFormatSettings& fs) {
    QStringView t = text.trimmed();
    int ampm = 0;
    // A trailing AM or PM, in any case, is stripped and remembered: 1 for AM, 2 for PM.
    if (t.endsWith(QLatin1String("AM"), Qt::CaseInsensitive) ||
        t.endsWith(QLatin1String("PM"), Qt::CaseInsensitive)) {
        ampm = t.endsWith(QLatin1String("AM"), Qt::CaseInsensitive) ? 1 : 2;
        t = t.left(t.size() - 2).trimmed();
    }
    std::array<QStringView, 3> parts;
    const std::optional<size_t> found = SplitInto(t, fs.TimeSeparator, parts);
    if (!found) {
        return std::nullopt;
    }
    const int count = int(*found);
    int vals[3] = {0, 0, 0};
    int msec = 0;
    for (int k = 0; k < count; ++k) {
        QStringView part = parts[k];
        // Only a third field that is also the last may carry a fraction. Its first three digits
        // are read as milliseconds, padded on the right, so ".5" is 500 ms and ".1234" is 123 ms.
        if (const qsizetype dot = part.indexOf(QLatin1Char('.')); k == count - 1 && k == 2 && dot >= 0) {
            const QString frac = part.mid(dot + 1).left(3).toString().leftJustified(3, QLatin1Char('0'));
            auto ms = Number(frac);
            if (!ms) {
                return std::nullopt;
            }
            msec = *ms;
            part = part.left(dot);
        }
        auto v = Number(part);
        if (!v) {
            return std::nullopt;
        }
        vals[k] = *v;
    }
    // A bare number is a time only with AM or PM: "3" fails, while "3 PM" is 15:00.
    if (count == 1 && ampm == 0) {
        return std::nullopt;
    }
    int hour = vals[0];
    if (ampm != 0) {
        if (hour < 1 || hour > 12) {
            return std::nullopt;
        }
        // 12 AM becomes hour 0 and 12 PM stays 12, since 12 % 12 is 0.
        hour = hour % 12 + (ampm == 2 ? 12 : 0);
    }
    // Missing fields stay 0, and QTime checks the ranges, so "24:00" fails.
    QTime time(hour, vals[1], vals[2], msec);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time;
}

} // namespace

// Created on first use; changes made through the returned reference reach every later call that
// uses the default settings.
TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

QString FormatDateTime(const QString& pattern, const QDateTime& value, const TFormatSettings& settings) {
    QString out;
    Format(out, pattern, value.date(), value.time(), settings, 0);
    return out;
}

QString DateToStr(const QDate& value, const TFormatSettings& settings) {
    QString out;
    // The date is formatted with a midnight time, so a time letter in the short date format writes
    // zeros.
    Format(out, settings.ShortDateFormat, value, QTime(0, 0), settings, 0);
    return out;
}

QString TimeToStr(const QTime& value, const TFormatSettings& settings) {
    QString out;
    // The time is formatted against the fixed date 1899-12-30, so a date letter in the long time
    // format writes that date.
    Format(out, settings.LongTimeFormat, QDate(1899, 12, 30), value, settings, 0);
    return out;
}

QString DateTimeToStr(const QDateTime& value, const TFormatSettings& settings) {
    // Relies on the c letter, which leaves out the time at exactly midnight.
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

QDate StrToDate(const QString& text, const TFormatSettings& settings) {
    auto d = ScanDate(text, settings);
    if (!d) {
        Bad(text, "date");
    }
    return *d;
}

QTime StrToTime(const QString& text, const TFormatSettings& settings) {
    auto t = ScanTime(text, settings);
    if (!t) {
        Bad(text, "time");
    }
    return *t;
}

// The first blank splits the date from the time. If the date part parses, the rest must be empty
// or a valid time. If it does not, the whole text is tried as a time alone, dated 1899-12-30; e.g.
// "10:30" has one date field, so it fails as a date and parses as a time. On failure value is left
// untouched.
bool TryStrToDateTime(QStringView text, QDateTime& value, const TFormatSettings& settings) {
    const QStringView t = text.trimmed();
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    const QStringView datePart = blank < 0 ? t : t.left(blank);
    const QStringView timePart = blank < 0 ? QStringView() : t.mid(blank + 1);
    if (auto d = ScanDate(datePart, settings)) {
        if (timePart.trimmed().isEmpty()) {
            value = QDateTime(*d, QTime(0, 0));
            return true;
        }
        if (auto tm = ScanTime(timePart, settings)) {
            value = QDateTime(*d, *tm);
            return true;
        }
        return false;
    }
    if (auto tm = ScanTime(t, settings)) {
        value = QDateTime(QDate(1899, 12, 30), *tm);
        return true;
    }
    return false;
}

QDateTime StrToDateTime(const QString& text, const TFormatSettings& settings) {
    QDateTime v;
    if (!TryStrToDateTime(text, v, settings)) {
        Bad(text, "date and time");
    }
    return v;
}

void PutTwoDigits(QChar*& out, int value) {
    *out++ = QLatin1Char(char('0' + value / 10));
    *out++ = QLatin1Char(char('0' + value % 10));
}

// Writes exactly eight characters, and out must have room for them. The caller's pointer does not
// move, since only the local copy is advanced.
void PutClockTime(QChar* out, const QTime& value) {
    PutTwoDigits(out, value.hour());
    *out++ = QLatin1Char(':');
    PutTwoDigits(out, value.minute());
    *out++ = QLatin1Char(':');
    PutTwoDigits(out, value.second());
}

} // namespace rtl
