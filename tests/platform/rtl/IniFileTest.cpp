#include "platform/rtl/IniFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(IniFile, ReadingRules) {
    vtatest::TempFolder dir;
    const QString file = dir.File(QStringLiteral("x.cnf"));
    vtatest::WriteText(file, QString::fromUtf8("\xEF\xBB\xBF[Common]\r\n"
                                               "Host = db01 \r\n"
                                               "Pswd=a;b=c;\r\n"
                                               "Empty=\r\n"
                                               "host=second\r\n"
                                               "; a comment\r\n"
                                               "[common]\r\n"
                                               "User=ignored\r\n"
                                               "[Till]\n"
                                               "BDActive =Y\n"));
    const rtl::TIniFile ini(file);
    struct Case {
        const char* section;
        const char* key;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"Common", "Host", "d", "db01"},   // trimmed at both ends
        {"COMMON", "HOST", "d", "db01"},   // names without regard to case; first key wins
        {"Common", "Pswd", "d", "a;b=c;"}, // ";" belongs to the value
        {"Common", "Empty", "d", ""},      // present and empty is empty, not the default
        {"Common", "Missing", "d", "d"},   // absent key gives its default
        {"Nowhere", "Host", "d", "d"},     // absent section too
        {"Common", "User", "d", "d"},      // a repeated section does not add keys
        {"Till", "BDActive ", "N", "Y"},   // key written with a blank before "="
        {"Till", "BDActive", "N", "Y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                 QString::fromLatin1(c.fallback)),
                  QString::fromLatin1(c.expected))
            << c.section << "/" << c.key;
    }
}

TEST(IniFile, MissingFileGivesDefaults) {
    const rtl::TIniFile ini(QStringLiteral("/nonexistent/none.cnf"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x")),
              QStringLiteral("x"));
}
