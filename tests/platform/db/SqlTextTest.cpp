/*
 * Checks the db::sqltext helpers on literal SQL texts: ToPositional, Script with its statements,
 * tokens and parameter names, and Summary. The inputs mix quoted literals, bracketed and
 * double-quoted names, line and block comments and :: casts, so each result is compared exactly
 * with what the text outside those parts should give.
 */
#include <gtest/gtest.h>

#include "platform/db/engines/SqlText.h"

namespace {

TEST(SqlText, NamedParametersOutsideLiteralsBecomeMarkers) {
    const auto p = db::sqltext::ToPositional(
        QStringLiteral("INSERT INTO [a:b] VALUES (:Code, ':no', :qty, \":no\", :code) -- :no"));
    // Each :name outside quotes, brackets and comments becomes ?, and the names are kept in order
    // with their case, so both Code and code appear.
    EXPECT_EQ(p.text, QStringLiteral("INSERT INTO [a:b] VALUES (?, ':no', ?, \":no\", ?) -- :no"));
    EXPECT_EQ(p.names, QStringList({QStringLiteral("Code"), QStringLiteral("qty"), QStringLiteral("code")}));
    // ParamNames lists a name once regardless of case: :a after :A is dropped, and literals hold
    // none.
    EXPECT_EQ(db::sqltext::Script(u"SELECT :A, :a, 'x', :b").ParamNames(),
              QStringList({QStringLiteral("A"), QStringLiteral("b")}));
    // A :: cast and a colon inside a literal give no parameter.
    EXPECT_TRUE(db::sqltext::Script(u"SELECT CAST(x AS int)::text, '12:30'").ParamNames().isEmpty());
}

// A script's statements end with their ";" outside literals, names and comments; together they are the text.
TEST(SqlText, AScriptSplitsIntoStatements) {
    const char* const texts[] = {
        "SELECT TOP 1 A FROM T WITH (NOLOCK); SELECT TOP(2) B FROM U ; ",
        "UPDATE T SET A = 'x;y' ;\r\nUPDATE T SET [B;] = ISNULL(B, '') -- ; no\r\n;",
        "SELECT 'a' FROM T WHERE \"q;\" = 'b' /* ; */ AND x = ?;;;",
        "SELECT 'unterminated; literal",
        "",
    };
    // For each text, joining the statements gives back the exact input, even the unterminated
    // literal and the empty text.
    for (const char* text : texts) {
        const QString sql = QString::fromLatin1(text);
        const db::sqltext::Script script(sql);
        QString joined;
        for (const auto& s : script.Statements()) {
            joined += s.text;
        }
        EXPECT_EQ(joined, sql) << text;
    }
    const QString sql = QStringLiteral("A 'x;' ; B ;  -- c");
    const db::sqltext::Script script(sql);
    const auto& parts = script.Statements();
    // "A 'x;' ;" ends at the ; outside its literal, " B ;" is second, and the trailing blanks with
    // the comment form a third, blank statement.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, QStringLiteral("A 'x;' ;"));
    EXPECT_FALSE(parts[1].blank);
    EXPECT_TRUE(parts[2].blank);
    EXPECT_EQ(script.Tokens(2).size(), 2u); // the blanks and the comment
}

// A statement is named by its kind and table, and the keys its WHERE starts with; none of its values shows.
TEST(SqlText, ASummaryNamesKindAndTableButNoValue) {
    const struct {
        const char* sql;
        const char* summary;
    } cases[] = {
        {"UPDATE SvrVIPTrig SET [Status] = '9',[APIRequest] = '{\"card\":\"6001 2345\",\"name\":\"Ann\"}' "
         "WHERE [RecID] = 17 ;\r\nUPDATE SvrVIPTrig SET [Status] = '9' WHERE [RecID] = 18",
         "UPDATE SvrVIPTrig (RecID 17, 18)"},
        {"SELECT TOP(10) * FROM SvrVIPTrig WITH (NOLOCK)\r\n WHERE [CO] = 'C''O'", "SELECT SvrVIPTrig"},
        {"INSERT INTO SysTamsoraLogs ( [CO] ) VALUES ( 'Ann; WHERE [x] = 1' )", "INSERT SysTamsoraLogs"},
        {"delete from [My Table] where [Id] = 4; DELETE FROM [My Table] WHERE Id = 5 AND B = 'x'",
         "DELETE My Table (Id 4, 5)"},
        {"UPDATE A SET x = 1 WHERE k = 1; UPDATE B SET y = 'WHERE k = 2' WHERE k = 3",
         "UPDATE A (k 1); UPDATE B (k 3)"},
        {"SELECT current_timestamp as SDate", "SELECT"},
        {"UPDATE T SET v = 'it''s' WHERE [Name] = 'Ann'", "UPDATE T"},
        {"'only a literal'", ""},
        {" ; -- nothing", ""},
    };
    // Statements of one kind and table merge into one entry listing their leading WHERE key
    // values. Different tables are joined with "; ", and SET values and literals never show.
    for (const auto& c : cases) {
        EXPECT_EQ(db::sqltext::Summary(QString::fromUtf8(c.sql)), QString::fromUtf8(c.summary)) << c.sql;
    }
    QString many;
    // 100 updates with ids from 1000000 make a summary far longer than 120 characters.
    for (int id = 1000000; id < 1000100; ++id) {
        many += QStringLiteral("UPDATE T SET a = 'x' WHERE [RecID] = %1 ;").arg(id);
    }
    const QString summary = db::sqltext::Summary(many, 120);
    // The summary is cut to exactly 120 characters, ending in "...".
    EXPECT_EQ(summary.size(), 120);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("UPDATE T (RecID 1000000, 1000001")))
        << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral("..."))) << summary.toStdString();
}

} // namespace
