/*
 * Tests the shared helpers: the SQL buffer, text cutting and quoting, rounding, time parsing,
 * server dates, time formatting and status-bar painting. Some tests create the globals they need
 * (gSQL, sData) and reset them at the end so later tests start without them. The date and time
 * tests replace the clock with a ManualClock, and the server-date tests read through a connected
 * common database. Two tests keep the global format settings in a local object whose destructor
 * restores them.
 */
#include "foundation/DataSYS.h"
#include "foundation/DataUCMN.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/db/Database.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/SystemFixture.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

TEST(Helpers, AddSQLBuildsTheBuffer) {
    // The buffer is created here, with a leftover line, to show that a "new" flag drops earlier
    // content.
    gSQL = std::make_unique<rtl::TStringList>();
    gSQL->Add(QStringLiteral("old"));
    sfg_AddSQL(QStringLiteral("S1"), QStringLiteral("new"));
    EXPECT_EQ(gSQL->Lines(), QStringList{QStringLiteral("S1 ;")});
    sfg_AddSQL(QStringLiteral("S2"), QString());
    // Each statement gets " ;" appended, and the lines are joined with CRLF.
    EXPECT_EQ(gSQL->Text(), QStringLiteral("S1 ;\r\nS2 ;"));
    sfg_ClearSQL();
    EXPECT_EQ(gSQL->Count(), 0);
    // Drops the test's buffer so no later test inherits it.
    gSQL.reset();
}

TEST(Helpers, TextCutting) {
    struct Strip {
        const char* text;
        const char* check;
        const char* keep;
        // Arguments are text, cut marker and keep-spaces flag. "AB 12|9" is cut at "|" to "AB 12",
        // and "N" also removes inner spaces, giving "AB12". An empty or absent marker leaves the
        // text uncut.
        const char* expected;
    } strips[] = {
        {"AB 12|9", "|", "Y", "AB 12"},
        {"AB 12|9", "|", "N", "AB12"},
        {" 4000 1234 - Jane ", "-", "Y", "4000 1234"},
        {"no-bar", "", "Y", "no-bar"},
        {"a|b", "||", "Y", "a|b"},
        {"\t x y \t", "|", "n", "x y"},
    };
    for (const auto& s : strips) {
        EXPECT_EQ(sfg_StripCode(QString::fromLatin1(s.text), QString::fromLatin1(s.check),
                                QString::fromLatin1(s.keep)),
                  QString::fromLatin1(s.expected))
            << s.text << " " << s.keep;
    }
    // Cuts at the first space or tab, so a leading space leaves nothing.
    EXPECT_EQ(sfg_StripCodeSpace(QStringLiteral("2024/05/31 14:05:09")), QStringLiteral("2024/05/31"));
    EXPECT_EQ(sfg_StripCodeSpace(QStringLiteral(" 2024/05/31")), QString());
    EXPECT_EQ(sfg_StripCodeSpace(QStringLiteral("2024/05/31\t")), QStringLiteral("2024/05/31"));
    // Each item is quoted with inner quotes doubled and joined with ", "; an empty list gives an
    // empty string.
    EXPECT_EQ(QuotedStrArray({QStringLiteral("POSCSH"), QStringLiteral("O'NEIL")}),
              QStringLiteral("'POSCSH', 'O''NEIL'"));
    EXPECT_EQ(QuotedStrArray({}), QString());
}

TEST(Helpers, RoundToInExtendedPrecision) {
    struct Case {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {0.125, 2, 0.12},
        {0.375, 2, 0.38},
        {2.675, 2, 2.67},
        {1.005, 2, 1.00},
        {-0.125, 2, -0.12},
        {2.5, 0, 2},
        {3.5, 0, 4},
        {0.135, 2, 0.14},
        {1.115, 2, 1.11},
        {0.125, -2, 0.12},
        {99.99 * 0.0697674, 2, 6.98},
        {200.0 / 215.0, 7, 0.9302326},
        {1e15 + 0.5, 0, 1e15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sfg_RoundTo(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
    }
    // Counts from -20 to 20 are accepted; beyond that ERangeError is raised.
    EXPECT_NO_THROW(sfg_RoundTo(1, 20));
    EXPECT_NO_THROW(sfg_RoundTo(1, -20));
    EXPECT_THROW(sfg_RoundTo(1, 21), rtl::ERangeError);
    EXPECT_THROW(sfg_RoundTo(1, -21), rtl::ERangeError);
}

TEST(Helpers, TimeToSec) {
    // "01:02:03" gives 1*3600 + 2*60 + 3 = 3723 seconds.
    EXPECT_EQ(sfg_TimeToSec(QStringLiteral("01:02:03")), 3723);
    EXPECT_EQ(sfg_TimeToSec(QStringLiteral("12:30")), 45030);
    // A blank string gives 0, while text without separators or with non-digits raises
    // EConvertError.
    EXPECT_EQ(sfg_TimeToSec(QStringLiteral("  ")), 0);
    for (const char* bad : {"0102", "aa:bb:cc", "1:x2:03"}) {
        EXPECT_THROW(sfg_TimeToSec(QString::fromLatin1(bad)), rtl::EConvertError) << bad;
    }
    // 600000 hours is 2,160,000,000 seconds, more than the 2,147,483,647 a 32-bit int holds, hence
    // EIntOverflow.
    EXPECT_THROW(sfg_TimeToSec(QStringLiteral("600000:00:00")), rtl::EIntOverflow);
}

// A date that may not wait for the server is the server's date now, from its clock at the last read moved
// on by the time since: it turns at the server's midnight.
TEST(Helpers, TheLastServerDateMovesOnWithTheServersClock) {
    vtatest::SystemEnvironment env;
    env.ConnectCommon();
    // Starts two seconds before midnight on a leap day; the first sfg_Date(0) reads the server
    // once and records its clock.
    vtatest::ManualClock clock(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
    EXPECT_EQ(sfg_Date(0), QStringLiteral("2024/02/29"));
    cData->CloseDB_Common(); // no read from here on
    EXPECT_EQ(sfg_LastServerDate(), QStringLiteral("2024/02/29"));
    // Advance takes milliseconds. One second later it is 23:59:59, still the 29th; the next second
    // reaches midnight and March 1; two days more give March 3.
    clock.Advance(1000);
    EXPECT_EQ(sfg_LastServerDate(), QStringLiteral("2024/02/29"));
    clock.Advance(1000);
    EXPECT_EQ(sfg_LastServerDate(), QStringLiteral("2024/03/01"));
    clock.Advance(2 * 86400 * 1000);
    EXPECT_EQ(sfg_LastServerDate(), QStringLiteral("2024/03/03"));
}

TEST(Helpers, ServerDateFollowsTheCommonServersClock) {
    vtatest::SystemEnvironment env;
    env.ConnectCommon();
    vtatest::ManualClock clock(QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0)));
    EXPECT_EQ(sfg_GetServerDate(), QStringLiteral("2024/03/01"));
    EXPECT_EQ(sfg_Date(0), QStringLiteral("2024/03/01"));
    // The argument is a day offset from the server date, so -1 gives the leap day and 31 gives
    // April 1.
    EXPECT_EQ(sfg_Date(-1), QStringLiteral("2024/02/29"));
    EXPECT_EQ(sfg_Date(31), QStringLiteral("2024/04/01"));

    ui::TestResponder responder;
    cData->CloseDB_Common();
    // With the common database closed the read fails: one 999999 report is recorded and the
    // exception propagates.
    EXPECT_THROW(sfg_Date(0), std::exception);
    ASSERT_EQ(responder.records.size(), 1u);
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("xErrorNo")), QStringLiteral("999999"));
    EXPECT_TRUE(responder.records[0]
                    .fields.value(QStringLiteral("xMessage"))
                    .startsWith(QStringLiteral("\rSQL Error on Table: XXXXX :-\r")));
}

// The date taken from the read's field is the one its text gives, under any date format: the field's
// own way and the text's way agree, failures included.
TEST(Helpers, ServerDateFromTheFieldMatchesTheDateFromItsText) {
    // Restores the global format settings when the test ends, whatever the checks found.
    struct KeepFormats {
        rtl::TFormatSettings kept = rtl::FormatSettings();
        ~KeepFormats() { rtl::FormatSettings() = kept; }
    } keep;
    struct Format {
        const char* shortDate;
        char separator;
    };
    // Includes odd separators (a space, a digit) and short formats that disagree with the
    // separator, to stress both parsing paths.
    const Format formats[] = {{"yyyy/mm/dd", '/'}, {"yyyy/mm/dd", '-'}, {"yyyy/mm/dd", ' '},
                              {"yyyy/mm/dd", '1'}, {"dd/mm/yyyy", '/'}, {"yy/mm/dd", '/'},
                              {"mm/dd/yy", '.'},   {"yyyy-mm-dd", '/'}};
    // Covers the ends of the date range, a negative year, an invalid QDateTime, a null value,
    // text, a bare QDate and an integer.
    const QVariant values[] = {
        QDateTime(QDate(2024, 3, 1), QTime(9, 30)),
        QDateTime(QDate(2024, 2, 29), QTime(0, 0)),
        QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)),
        QDateTime(QDate(1, 1, 1), QTime(0, 0)),
        QDateTime(QDate(50, 6, 15), QTime(1, 2, 3)),
        QDateTime(QDate(9999, 12, 31), QTime(12, 0)),
        QDateTime(QDate(-5, 1, 1), QTime(0, 0)),
        QDateTime(),
        QVariant(),
        QVariant(QStringLiteral("2024/03/01 10:00:00")),
        QVariant(QStringLiteral("Not Found")),
        QVariant(QDate(2024, 3, 1)),
        QVariant(20240301),
    };
    // Turns an exception into "raised: " plus its text, so a failure on one path must match the
    // same failure on the other.
    const auto outcome = [](const auto& take) {
        try {
            return take();
        } catch (const std::exception& e) {
            return QStringLiteral("raised: ") + QString::fromUtf8(e.what());
        }
    };
    for (const Format& f : formats) {
        rtl::FormatSettings().ShortDateFormat = QString::fromLatin1(f.shortDate);
        rtl::FormatSettings().DateSeparator = QLatin1Char(f.separator);
        for (const QVariant& value : values) {
            const db::Field field(QStringLiteral("SDate"), value);
            // The large offsets push past the supported year range, so both paths also have to
            // fail the same way.
            for (const int days : {0, -1, 1, 31, -800000, 3000000}) {
                // The text path takes the field's string, cuts it at the first blank and parses
                // what is left.
                const QString viaText = outcome(
                    [&] { return sfg_DateFromServerText(sfg_StripCodeSpace(field.AsString()), days); });
                EXPECT_EQ(outcome([&] { return sfg_DateFromServerClock(field, days); }), viaText)
                    << f.shortDate << " '" << f.separator << "' " << value.toString().toStdString() << " "
                    << days;
            }
        }
    }
}

TEST(Helpers, AppendQuotedAppendsWhatQuotedStrGives) {
    const QString longText =
        QString(70000, QLatin1Char('x')) + QLatin1Char('\'') + QString(3, QLatin1Char('y'));
    // Includes an empty string, quotes only, a quote after 70000 characters, a NUL, a character
    // outside the BMP and 5000 quotes in a row.
    const QString texts[] = {QString(),
                             QStringLiteral("'"),
                             QStringLiteral("''"),
                             QStringLiteral("a'b''c'"),
                             QStringLiteral("'start and end'"),
                             QStringLiteral("{\"name\":\"O'Brien\",\"x\":null}"),
                             QStringLiteral("caf\u00e9 \u2019quote\u2019 \U0001F600'"),
                             QString(QChar(0)) + QStringLiteral("'\r\n"),
                             longText,
                             QString(5000, QLatin1Char('\''))};
    for (const QString& text : texts) {
        QString out = QStringLiteral("SET [A] = ");
        rtl::AppendQuoted(out, text);
        // Only the first 40 characters go into the failure note, to keep long cases readable.
        EXPECT_EQ(out, QStringLiteral("SET [A] = ") + rtl::QuotedStr(text)) << text.left(40).toStdString();
    }
}

TEST(Helpers, TimeIsTheClocksInTwoDigitFields) {
    struct KeepFormats {
        rtl::TFormatSettings kept = rtl::FormatSettings();
        ~KeepFormats() { rtl::FormatSettings() = kept; }
    } keep;
    rtl::FormatSettings().TimeSeparator = QLatin1Char('.'); // the pattern quotes its colons
    for (const QTime& t : {QTime(0, 0), QTime(9, 5, 7), QTime(23, 59, 59, 999), QTime(12, 0, 1)}) {
        vtatest::ManualClock clock(QDateTime(QDate(2024, 3, 1), t));
        // The pattern's quoted colons keep the "." separator out, and 23:59:59.999 gives
        // "23:59:59": milliseconds are dropped, not rounded.
        EXPECT_EQ(sfg_Time(), rtl::FormatDateTime(QStringLiteral("hh\":\"nn\":\"ss"), rtl::Now()));
        EXPECT_EQ(sfg_Time(), t.toString(QStringLiteral("HH:mm:ss")));
    }
}

TEST(Helpers, StatusBarPainterColoursMessageSlots) {
    // The painter reads sData, so the test builds it here and resets it at the end.
    sData = std::make_unique<TsData>();
    QImage image(200, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    gStatusType1 = QStringLiteral("Error");
    gStatusMsg1 = QStringLiteral("Failed");
    gStatusType2 = QStringLiteral("Info");
    {
        QPainter painter(&image);
        // Panel 1 with type Error and a message paints red, seen near the rect's bottom right at
        // (95,18).
        sfg_StatusBarDisplay(painter, false, 1, QRect(0, 0, 100, 20));
        // The painter is destroyed when this block ends, so painting is finished before the pixels
        // are read.
        sfg_StatusBarDisplay(painter, true, 1, QRect(100, 0, 100, 20)); // panel 1 is a button: no message
    }
    EXPECT_EQ(image.pixelColor(95, 18), QColor(255, 0, 0));
    // The button call left its rect blue.
    EXPECT_EQ(image.pixelColor(195, 18), QColor(Qt::blue));
    gStatusType1.clear();
    gStatusMsg1.clear();
    gStatusType2.clear();
    sData.reset();
}
