/*
 * Tests rtl string helpers: trimming of codes up to 32, case rules that touch only ASCII letters,
 * quoting with doubled quotes, strict integer parsing with '$' for hex, and left padding that
 * never shortens.
 */
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(StrUtils, TrimRemovesCodesUpTo32) {
    EXPECT_EQ(Trim(QStringLiteral("\t\r\n a b \x01")), QStringLiteral("a b"));
    EXPECT_EQ(TrimLeft(QStringLiteral("  x ")), QStringLiteral("x "));
    EXPECT_EQ(TrimRight(QStringLiteral("  x ")), QStringLiteral("  x"));
    // U+00A0 is above code 32, so Trim keeps it.
    EXPECT_EQ(Trim(QString::fromUtf8("\u00A0x")), QString::fromUtf8("\u00A0x"));
}

TEST(StrUtils, CaseRulesTouchOnlyAsciiLetters) {
    EXPECT_EQ(UpperCase(QString::fromUtf8("abz\u00e9")), QString::fromUtf8("ABZ\u00e9"));
    EXPECT_TRUE(SameText(QStringLiteral("sys"), QStringLiteral("SYS")));
    // 'é' and 'É' fold to nothing, since only ASCII letters change case.
    EXPECT_FALSE(SameText(QString::fromUtf8("\u00e9"), QString::fromUtf8("\u00c9")));
}

TEST(StrUtils, QuotedStrDoublesQuotes) {
    EXPECT_EQ(QuotedStr(QStringLiteral("O'NEIL")), QStringLiteral("'O''NEIL'"));
    EXPECT_EQ(QuotedStr(QString()), QStringLiteral("''"));
}

TEST(StrUtils, StrToIntRules) {
    EXPECT_EQ(StrToInt(QStringLiteral("10503")), 10503);
    EXPECT_EQ(StrToInt(QStringLiteral("  -7")), -7);
    // A '$' prefix means hex, so "$1F" is 31.
    EXPECT_EQ(StrToInt(QStringLiteral("$1F")), 31);
    EXPECT_EQ(StrToInt(QStringLiteral("2147483647")), 2147483647);
    // A leading blank is accepted but a trailing one is refused. "2147483648" is one past the Int
    // maximum, and a bare "-" has no digits.
    for (const char* bad : {"", "1 ", "abc", "2147483648", "1.5", "-"}) {
        EXPECT_THROW(StrToInt(QString::fromLatin1(bad)), EConvertError) << bad;
    }
    EXPECT_EQ(StrToInt64(QStringLiteral("-9223372036854775808")), INT64_MIN);
}

TEST(StrUtils, PadLeftNeverCuts) {
    EXPECT_EQ(PadLeft(QStringLiteral("7"), QLatin1Char('0'), 2), QStringLiteral("07"));
    // When the text is already longer than the width, it comes back unchanged.
    EXPECT_EQ(PadLeft(QStringLiteral("123"), QLatin1Char('0'), 2), QStringLiteral("123"));
}
