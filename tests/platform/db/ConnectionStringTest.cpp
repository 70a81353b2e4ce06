/*
 * Checks how connection text is read into db::ConnectionSettings and how those settings are
 * written back out as an ODBC connection string for SQL Server through OdbcEngine. The first test
 * feeds whole connection strings to ParseConnectionString and compares every field against a table
 * of cases. The others build settings by hand and compare the exact text produced by
 * SqlServerConnectString and by Braced, its value quoting. Each test starts from fresh settings,
 * so no state is shared between them.
 */
#include <gtest/gtest.h>

#include "platform/db/Database.h"
#include "platform/db/engines/OdbcEngine.h"

namespace {

// One parse case: the input text, then the server, database, user, password, login-prompt flag and
// timeout it must yield.
struct ParseCase {
    const char* text;
    const char* server;
    const char* database;
    const char* user;
    const char* password;
    bool loginPrompt;
    int timeout;
};

TEST(ConnectionString, ReadsEveryPartOfTheSuitesForm) {
    const ParseCase cases[] = {
        {"Provider Name=SQL Server;Server=HQ\\SQL2019;Database=VTA01;User ID=sa;Password=s3cret;"
         "Login Prompt=False;Connect Timeout=0;",
         "HQ\\SQL2019", "VTA01", "sa", "s3cret", false, 0},
        // An empty password keeps its part.
        {"Provider Name=SQL Server;Server=h;Database=d;User ID=u;Password=;Login Prompt=False;Connect "
         "Timeout=0;",
         "h", "d", "u", "", false, 0},
        // Key names without regard to case; values as written, blanks included.
        {"provider name=SQL Server;SERVER=10.0.0.5,1500;database= My DB ;user id=u;PASSWORD=p w;"
         "login prompt=True;connect timeout=15;",
         "10.0.0.5,1500", " My DB ", "u", "p w", true, 15},
        // The suite inserts values unquoted: a ";" in a password stays in the password.
        {"Provider Name=SQL Server;Server=h;Database=d;User ID=u;Password=a;b=c;Login Prompt=False;Connect "
         "Timeout=0;",
         "h", "d", "u", "a;b=c", false, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The provider is not in the table because every case names the same one, checked on the
        // next line.
        const db::ConnectionSettings s = db::ParseConnectionString(QString::fromUtf8(c.text));
        EXPECT_EQ(s.provider, QStringLiteral("SQL Server"));
        EXPECT_EQ(s.server, QString::fromUtf8(c.server));
        EXPECT_EQ(s.database, QString::fromUtf8(c.database));
        EXPECT_EQ(s.user, QString::fromUtf8(c.user));
        EXPECT_EQ(s.password, QString::fromUtf8(c.password));
        EXPECT_EQ(s.loginPrompt, c.loginPrompt);
        EXPECT_EQ(s.connectTimeout, c.timeout);
    }
}

TEST(ConnectionString, OdbcStringForEachServerForm) {
    db::ConnectionSettings s;
    s.database = QStringLiteral("VTA01");
    s.user = QStringLiteral("sa");
    s.password = QStringLiteral("p;w}d");
    // The password "p;w}d" shows the quoting: the whole value goes in braces and its "}" is
    // doubled, giving {p;w}}d}. The ";" inside it stays part of the value.
    const QString tail = QStringLiteral(";DATABASE={VTA01};UID={sa};PWD={p;w}}d};TDS_Version=7.4;");

    s.server = QStringLiteral("hq");
    EXPECT_EQ(db::OdbcEngine::SqlServerConnectString(QStringLiteral("FreeTDS"), s, 1433),
              QStringLiteral("DRIVER={FreeTDS};SERVER={hq};PORT={1433}") + tail);
    // The port passed in is written as given when the server names a plain host.
    EXPECT_EQ(db::OdbcEngine::SqlServerConnectString(QStringLiteral("FreeTDS"), s, 1444),
              QStringLiteral("DRIVER={FreeTDS};SERVER={hq};PORT={1444}") + tail);
    // A named instance gets no PORT part even though 1433 is passed in.
    s.server = QStringLiteral("hq\\SQLEXPRESS");
    EXPECT_EQ(db::OdbcEngine::SqlServerConnectString(QStringLiteral("FreeTDS"), s, 1433),
              QStringLiteral("DRIVER={FreeTDS};SERVER={hq\\SQLEXPRESS}") + tail);
    // A port written after a comma in the server wins over the one passed in, and the blank after
    // the comma is dropped.
    s.server = QStringLiteral("10.1.2.3, 1500");
    EXPECT_EQ(db::OdbcEngine::SqlServerConnectString(QStringLiteral("FreeTDS"), s, 1433),
              QStringLiteral("DRIVER={FreeTDS};SERVER={10.1.2.3};PORT={1500}") + tail);
}

TEST(ConnectionString, ValueThatCouldEndItsBracesEarlyIsRefused) {
    // A driver that ends a braced value at the first "}" would read UID=sa as a key of its own.
    EXPECT_THROW(db::OdbcEngine::Braced(QStringLiteral("x};UID=sa")), rtl::EDatabaseError);
    // A "}" that is not followed by text that looks like a new key is doubled rather than refused.
    EXPECT_EQ(db::OdbcEngine::Braced(QStringLiteral("a}b")), QStringLiteral("{a}}b}"));
    EXPECT_EQ(db::OdbcEngine::Braced(QStringLiteral("a;b")), QStringLiteral("{a;b}"));
}

// Values go in braces by ODBC's rule whatever they hold: nothing in one can end it early or add a key.
TEST(ConnectionString, NastyValuesStayInsideTheirOdbcValue) {
    struct Case {
        const char* value;
        const char* braced;
    };
    const Case cases[] = {
        {"pa;Server=other", "{pa;Server=other}"}, {"a=b", "{a=b}"}, {";", "{;}"},
        {"x;Password=y", "{x;Password=y}"},       {"}", "{}}}"},    {"{a}", "{{a}}}"},
        {"  blanks  ", "{  blanks  }"},           {"", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        db::ConnectionSettings s;
        s.server = QStringLiteral("hq\\SQL");
        // The same value goes into database, user and password, so one run checks the quoting of
        // all three.
        s.database = s.user = s.password = QString::fromUtf8(c.value);
        const QString v = QString::fromUtf8(c.braced);
        EXPECT_EQ(db::OdbcEngine::SqlServerConnectString(QStringLiteral("FreeTDS"), s, 1433),
                  QStringLiteral("DRIVER={FreeTDS};SERVER={hq\\SQL};DATABASE=") + v +
                      QStringLiteral(";UID=") + v + QStringLiteral(";PWD=") + v +
                      QStringLiteral(";TDS_Version=7.4;"));
    }
    // A server that holds a comma is split at it even when the host part holds ";PWD=". The host
    // is still braced whole, so the ";PWD=" cannot become a key of its own.
    db::ConnectionSettings host;
    host.server = QStringLiteral("h;PWD=x,1500");
    EXPECT_TRUE(db::OdbcEngine::SqlServerConnectString(QStringLiteral("FreeTDS"), host, 1433)
                    .startsWith(QStringLiteral("DRIVER={FreeTDS};SERVER={h;PWD=x};PORT={1500};")));
}

} // namespace
