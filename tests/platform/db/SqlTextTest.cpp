#include <gtest/gtest.h>

#include "platform/db/engines/SqlText.h"

namespace {

TEST(SqlText, NamedParametersOutsideLiteralsBecomeMarkers) {
    const auto p = db::sqltext::ToPositional(
        QStringLiteral("INSERT INTO [a:b] VALUES (:Code, ':no', :qty, \":no\", :code) -- :no"));
    EXPECT_EQ(p.text, QStringLiteral("INSERT INTO [a:b] VALUES (?, ':no', ?, \":no\", ?) -- :no"));
    EXPECT_EQ(p.names, QStringList({QStringLiteral("Code"), QStringLiteral("qty"), QStringLiteral("code")}));
    EXPECT_EQ(db::sqltext::Script(u"SELECT :A, :a, 'x', :b").ParamNames(),
              QStringList({QStringLiteral("A"), QStringLiteral("b")}));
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
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, QStringLiteral("A 'x;' ;"));
    EXPECT_FALSE(parts[1].blank);
    EXPECT_TRUE(parts[2].blank);
    EXPECT_EQ(script.Tokens(2).size(), 2u); // the blanks and the comment
}

} // namespace
