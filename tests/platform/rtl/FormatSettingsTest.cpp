/*
 * Tests rtl date and time formatting and parsing. Every call gets explicit TFormatSettings made by
 * Settings, so results do not depend on the program-wide settings. FormatDateTime expands a
 * pattern, with "/" and ":" replaced by the settings' separators. DateTimeToStr uses the short
 * date format and the long time format. StrToDate, StrToTime and StrToDateTime parse text back
 * under the same settings and throw EConvertError on text they refuse.
 */
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {
// Only the date separator, the short date order and the time separator vary between tests; the
// long time format is always "hh:nn:ss".
TFormatSettings Settings(QChar dateSep, const char* shortDate, QChar timeSep = QLatin1Char(':')) {
    TFormatSettings fs;
    fs.DateSeparator = dateSep;
    fs.ShortDateFormat = QString::fromLatin1(shortDate);
    fs.TimeSeparator = timeSep;
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return fs;
}
} // namespace

TEST(FormatSettings, Patterns) {
    // The 12 ms make "zzz" give "012", and 5 March 2024 is a Tuesday, which the "ddd dddd" row
    // relies on.
    const QDateTime v(QDate(2024, 3, 5), QTime(7, 4, 9, 12));
    const auto slash = Settings(QLatin1Char('/'), "yyyy/mm/dd");
    // Day-first order with '-' as date separator and '.' as time separator, so the separators
    // plainly differ from the pattern's characters.
    const auto dash = Settings(QLatin1Char('-'), "dd/mm/yyyy", QLatin1Char('.'));
    struct Case {
        const char* pattern;
        const TFormatSettings* fs;
        const char* expected;
    } cases[] = {
        {"yyyy/mm/dd", &slash, "2024/03/05"},
        {"yyyy/mm/dd", &dash, "2024-03-05"},     // "/" stands for the date separator
        {"hh:nn:ss", &dash, "07.04.09"},         // ":" for the time separator
        {"hh\":\"nn\":\"ss", &dash, "07:04:09"}, // quoted text is copied
        {"h:n:s", &slash, "7:4:9"},
        {"hh:mm", &slash, "07:04"}, // minutes right after an hour
        {"d/m/yy", &slash, "5/3/24"},
        {"yyyy/mm/dd hh:nn:ss.zzz", &slash, "2024/03/05 07:04:09.012"},
        {"ddddd", &dash, "05-03-2024"},
        {"mmm mmmm ddd dddd", &slash, "Mar March Tue Tuesday"},
        {"hh:nn am/pm", &slash, "07:04 am"},
        {"z zzz", &slash, "12 012"},
        {"hh 'o''clock", &slash, "07 oclock"}, // a quote left open runs to the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(QString::fromLatin1(c.pattern), v, *c.fs), QString::fromLatin1(c.expected))
            << c.pattern;
    }
    // Twelve hours are counted wherever the pattern asks for them; years below 1000 keep four digits.
    EXPECT_EQ(FormatDateTime(QStringLiteral("h:nn AM/PM"), QDateTime(QDate(2024, 3, 5), QTime(19, 4)), slash),
              QStringLiteral("7:04 PM"));
    // Year 987 is padded to four digits, "0987".
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/m/d"), QDateTime(QDate(987, 11, 25), QTime(0, 0)), slash),
              QStringLiteral("0987/11/25"));
    // At midnight DateTimeToStr writes the date alone; otherwise the time follows after a blank.
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), slash), QStringLiteral("2024/03/05"));
    EXPECT_EQ(DateTimeToStr(v, slash), QStringLiteral("2024/03/05 07:04:09"));
}

TEST(FormatSettings, InverseConversions) {
    const auto ymd = Settings(QLatin1Char('/'), "yyyy/mm/dd");
    const auto dmy = Settings(QLatin1Char('-'), "dd/mm/yyyy");
    // Parsing follows the order of ShortDateFormat and the settings' separator, so under dmy
    // "1-3-2024" is 1 March.
    EXPECT_EQ(StrToDate(QStringLiteral("2024/02/29"), ymd), QDate(2024, 2, 29));
    EXPECT_EQ(StrToDate(QStringLiteral("1-3-2024"), dmy), QDate(2024, 3, 1));
    EXPECT_EQ(StrToDateTime(QStringLiteral("2024/05/31 14:05:09"), ymd),
              QDateTime(QDate(2024, 5, 31), QTime(14, 5, 9)));
    EXPECT_EQ(StrToTime(QStringLiteral("14:05"), ymd), QTime(14, 5));
    // The am/pm suffix is read in either case: "2:05:00 PM" is 14:05 and "12:30 am" is 00:30.
    // Surrounding blanks are ignored.
    EXPECT_EQ(StrToTime(QStringLiteral("2:05:00 PM"), ymd), QTime(14, 5));
    EXPECT_EQ(StrToTime(QStringLiteral(" 12:30 am "), ymd), QTime(0, 30));
    // A fraction is read as milliseconds: ".5" is 500 ms, and digits after the third are dropped,
    // so ".1234" gives 123.
    EXPECT_EQ(StrToTime(QStringLiteral("14:05:09.5"), ymd), QTime(14, 5, 9, 500));
    EXPECT_EQ(StrToTime(QStringLiteral("14:05:09.1234"), ymd), QTime(14, 5, 9, 123));
    // A two-digit year 24 is read as 2024, and a date with no year takes the current year.
    EXPECT_EQ(StrToDate(QStringLiteral(" 24/2/29 "), ymd), QDate(2024, 2, 29));
    EXPECT_EQ(StrToDate(QStringLiteral("5-7"), dmy), QDate(QDate::currentDate().year(), 7, 5));
    EXPECT_THROW(StrToTime(QStringLiteral("14:05:09.x"), ymd), EConvertError);
    // 13 is outside the 12-hour range, so "13:00 PM" is refused.
    EXPECT_THROW(StrToTime(QStringLiteral("13:00 PM"), ymd), EConvertError);
    // Round trip under the same settings.
    const QDateTime v(QDate(2023, 12, 14), QTime(15, 40, 7));
    const auto dashYmd = Settings(QLatin1Char('-'), "yyyy/mm/dd", QLatin1Char('.'));
    // Formatting with '-' and '.' and parsing back under the same settings gives v exactly,
    // because v has no milliseconds to lose.
    EXPECT_EQ(StrToDateTime(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), v, dashYmd), dashYmd), v);

    // Refused: empty or non-date text, too many date or time parts, month 13, 30 February, the
    // wrong separator, hour 25 and a leading word.
    for (const char* bad : {"", "Not Found", "2024/01/02/03", "12:00:00:00", "2024/13/01", "2024/02/30",
                            "2024-02-01", "2024/05/31 25:00:00", "x 14:00:00"}) {
        EXPECT_THROW(StrToDateTime(QString::fromLatin1(bad), ymd), EConvertError) << bad;
    }
    EXPECT_THROW(StrToDate(QStringLiteral("31/05"), Settings(QLatin1Char('/'), "yyyy/mm/dd")), EConvertError);
}
