#include <gtest/gtest.h>

#include "platform/db/engines/SqlText.h"

namespace {

using db::sqltext::AdaptTSql;

// The lifted values and a case's expected ones, compared as texts.
QStringList Texts(const std::vector<QStringView>& values) {
    QStringList texts;
    for (QStringView v : values) {
        texts << v.toString();
    }
    return texts;
}
QStringList Texts(const std::vector<const char*>& values) {
    QStringList texts;
    for (const char* v : values) {
        texts << QString::fromUtf8(v);
    }
    return texts;
}

TEST(SqlText, AdaptsTSqlOutsideLiteralsAndNames) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"SELECT * FROM T WITH (NOLOCK) WHERE A = 1", "SELECT * FROM T  WHERE A = 1"},
        {"SELECT * FROM T with(  nolock ) JOIN U WITH(NOLOCK) ON 1=1", "SELECT * FROM T  JOIN U  ON 1=1"},
        {"SELECT * FROM T (NOLOCK)", "SELECT * FROM T "},
        {"SELECT TOP(10) A FROM T ORDER BY A", "SELECT  A FROM T ORDER BY A LIMIT 10"},
        {"SELECT TOP 10 A FROM T ;", "SELECT  A FROM T  LIMIT 10;"},
        {"select distinct top ( 5 ) A from T", "select distinct  A from T LIMIT 5"},
        {"SELECT TOP 1 A FROM T; SELECT B FROM U", "SELECT  A FROM T LIMIT 1; SELECT B FROM U"},
        {"SELECT A FROM T WHERE B IN (SELECT TOP 1 B FROM U ORDER BY B) AND C = 2",
         "SELECT A FROM T WHERE B IN (SELECT  B FROM U ORDER BY B LIMIT 1) AND C = 2"},
        {"SELECT TOP (:n) A FROM T", "SELECT  A FROM T LIMIT :n"},
        {"SELECT ISNULL(A, 0), isnull (B,'') FROM T", "SELECT IFNULL(A, 0), IFNULL (B,'') FROM T"},
        {"SELECT current_timestamp AS SDate", "SELECT getdate() AS SDate"},
        {"SELECT @@SPID AS SPID", "SELECT 77 AS SPID"},
        {"INSERT INTO T VALUES (N'x')", "INSERT INTO T VALUES ('x')"},
        // Left alone: string literals (with doubled quotes), bracketed and quoted names, comments.
        {"SELECT 'WITH (NOLOCK) TOP 5 ISNULL( current_timestamp @@SPID' FROM T",
         "SELECT 'WITH (NOLOCK) TOP 5 ISNULL( current_timestamp @@SPID' FROM T"},
        {"SELECT 'it''s WITH (NOLOCK)', [ISNULL], [current_timestamp], [a]]b (NOLOCK)] FROM [T]",
         "SELECT 'it''s WITH (NOLOCK)', [ISNULL], [current_timestamp], [a]]b (NOLOCK)] FROM [T]"},
        {"SELECT \"TOP\" FROM T -- WITH (NOLOCK)", "SELECT \"TOP\" FROM T -- WITH (NOLOCK)"},
        {"SELECT :Code, ':lit' FROM T WHERE [X] = :x", "SELECT :Code, ':lit' FROM T WHERE [X] = :x"},
        {"SELECT TOP A FROM T", "SELECT TOP A FROM T"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdaptTSql(QString::fromUtf8(c.in), QStringLiteral("getdate"), 77), QString::fromUtf8(c.out))
            << c.in;
    }
}

TEST(SqlText, NamedParametersOutsideLiteralsBecomeMarkers) {
    const auto p = db::sqltext::ToPositional(
        QStringLiteral("INSERT INTO [a:b] VALUES (:Code, ':no', :qty, \":no\", :code) -- :no"));
    EXPECT_EQ(p.text, QStringLiteral("INSERT INTO [a:b] VALUES (?, ':no', ?, \":no\", ?) -- :no"));
    EXPECT_EQ(p.names, QStringList({QStringLiteral("Code"), QStringLiteral("qty"), QStringLiteral("code")}));
    EXPECT_EQ(db::sqltext::ParamNames(QStringLiteral("SELECT :A, :a, 'x', :b")),
              QStringList({QStringLiteral("A"), QStringLiteral("b")}));
    EXPECT_TRUE(db::sqltext::ParamNames(QStringLiteral("SELECT CAST(x AS int)::text, '12:30'")).isEmpty());
}

TEST(SqlText, StatementsAreAdaptedAsTheWholeText) {
    const char* const texts[] = {
        "SELECT TOP 1 A FROM T WITH (NOLOCK); SELECT TOP(2) B FROM U ; ",
        "UPDATE T SET A = 'x;y' ;\r\nUPDATE T SET [B;] = ISNULL(B, '') -- ; no\r\n;",
        "INSERT INTO T VALUES (N'a'';'); SELECT current_timestamp, @@SPID",
        "SELECT A FROM T WHERE B IN (SELECT TOP 1 B FROM U; SELECT 1",
        "SELECT 'unterminated; literal",
        "",
    };
    for (const char* text : texts) {
        const QString sql = QString::fromLatin1(text);
        const auto statements = db::sqltext::Statements(sql);
        QString joined, adapted;
        for (const auto& s : statements) {
            joined += s.text;
            adapted += AdaptTSql(s.text, QStringLiteral("now"), 5);
        }
        EXPECT_EQ(joined, sql) << text;
        EXPECT_EQ(adapted, AdaptTSql(sql, QStringLiteral("now"), 5)) << text;
    }
    const auto parts = db::sqltext::Statements(QStringLiteral("A 'x;' ; B ;  -- c"));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, QStringLiteral("A 'x;' ;"));
    EXPECT_FALSE(parts[1].blank);
    EXPECT_TRUE(parts[2].blank);
}

TEST(SqlText, LongLiteralsOfChangeStatementsAreLifted) {
    const QString prefix = QStringLiteral("@p");
    QString sql;
    const auto lift = [&](const char* text) {
        sql = QString::fromUtf8(text);
        return db::sqltext::AdaptLifting(sql, QStringLiteral("now"), 5, false, 8, prefix);
    };
    const QString update =
        QStringLiteral("UPDATE T SET A = N'it''s long', B = 'no', C = :c WHERE D = 'long one' ;");
    const auto lifted = db::sqltext::AdaptLifting(update, QStringLiteral("now"), 5, false, 8, prefix);
    EXPECT_EQ(lifted.text, QStringLiteral("UPDATE T SET A = @p1, B = 'no', C = :c WHERE D = @p2 ;"));
    ASSERT_EQ(lifted.values.size(), 2u);
    EXPECT_EQ(db::sqltext::LiteralValue(lifted.values[0]), QByteArray("it's long"));
    EXPECT_EQ(db::sqltext::LiteralValue(lifted.values[1]), QByteArray("long one"));
    EXPECT_EQ(lifted.values[0].data(), update.constData() + update.indexOf(u'\'')); // a view, not a copy
    for (const char* untouched : {"SELECT 'long literal' FROM T", "CREATE TABLE T (A DEFAULT 'long literal')",
                                  "INSERT INTO T VALUES ('long but unterminated"}) {
        const auto same = lift(untouched);
        EXPECT_EQ(same.text, QString::fromLatin1(untouched));
        EXPECT_TRUE(same.values.empty());
    }
    EXPECT_EQ(lift(" -- x\n delete FROM T WHERE A = '12345678'").values.size(), 1u);
}

// Numbers of a change statement go as values only where they are one (after "="): an ordinal stays.
TEST(SqlText, WholeNumbersAfterEqualsOfChangeStatementsAreLifted) {
    const struct {
        const char* in;
        const char* out;
        std::vector<const char*> values;
    } cases[] = {
        {"UPDATE T SET [S] = '9',[N] = 12 WHERE [RecID] = 345 ;",
         "UPDATE T SET [S] = @p1,[N] = #2 WHERE [RecID] = #3 ;",
         {"'9'", "12", "345"}},
        {"DELETE FROM T WHERE A >= 7 AND B = -8 AND C = 1.5 AND D = 0x1F AND E = 1234567890123456789",
         "DELETE FROM T WHERE A >= #1 AND B = -8 AND C = 1.5 AND D = 0x1F AND E = 1234567890123456789",
         {"7"}},
        {"INSERT INTO T (A) SELECT A FROM U WHERE B = 3 ORDER BY 1 LIMIT 2",
         "INSERT INTO T (A) SELECT A FROM U WHERE B = #1 ORDER BY 1 LIMIT 2",
         {"3"}},
        {"SELECT A FROM T WHERE B = 3", "SELECT A FROM T WHERE B = 3", {}},
    };
    for (const auto& c : cases) {
        const QString sql = QString::fromUtf8(c.in);
        const auto lifted = db::sqltext::AdaptLifting(sql, QStringLiteral("now"), 5, false, 1,
                                                      QStringLiteral("@p"), QStringLiteral("#"));
        EXPECT_EQ(lifted.text, QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(Texts(lifted.values), Texts(c.values)) << c.in;
    }
}

TEST(SqlText, ValuesOfASelectAreLiftedOutsideItsSelectLists) {
    const struct {
        const char* in;
        const char* out;
        std::vector<const char*> values;
    } cases[] = {
        {"SELECT T0.*, T1.[Name] AS N FROM D T0 WITH (NOLOCK) WHERE T0.[CO] = 'C''1' AND T0.[No] = 'X'",
         "SELECT T0.*, T1.[Name] AS N FROM D T0  WHERE T0.[CO] = @p1 AND T0.[No] = @p2",
         {"'C''1'", "'X'"}},
        // A literal of a select list names its column, also inside an expression or a sub-select.
        {"SELECT 'a', CASE WHEN x = 'b' THEN 'c' END, (SELECT 'd' FROM U WHERE y = 'e') FROM T WHERE z = 'f'",
         "SELECT 'a', CASE WHEN x = 'b' THEN 'c' END, (SELECT 'd' FROM U WHERE y = 'e') FROM T WHERE z = @p1",
         {"'f'"}},
        {"SELECT TOP(10) * FROM S WHERE [T] IN( 'A', 'B') AND A IN (SELECT 'x' FROM U WHERE B = 'y') "
         "ORDER BY [C] ASC",
         "SELECT  * FROM S WHERE [T] IN( @p1, @p2) AND A IN (SELECT 'x' FROM U WHERE B = @p3) ORDER BY [C] "
         "ASC "
         "LIMIT 10",
         {"'A'", "'B'", "'y'"}},
        {"SELECT 'x' UNION SELECT 'y' WHERE 1 = 1", "SELECT 'x' UNION SELECT 'y' WHERE 1 = 1", {}},
        {"SELECT A FROM T WHERE B = 'unterminated", "SELECT A FROM T WHERE B = 'unterminated", {}},
        {"UPDATE T SET A = 'x'", "UPDATE T SET A = 'x'", {}},
    };
    for (const auto& c : cases) {
        const QString sql = QString::fromUtf8(c.in); // the values are views into it
        const auto lifted =
            db::sqltext::AdaptLifting(sql, QStringLiteral("now"), 5, true, 0, QStringLiteral("@p"));
        EXPECT_EQ(lifted.text, QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(Texts(lifted.values), Texts(c.values)) << c.in;
    }
}

// A text read once gives what reading it for each question gives, statement by statement.
TEST(SqlText, AScriptReadsAsEachReadingDoes) {
    const QString longValue = QString(5000, u'x') + QStringLiteral("''é;:x") + QString(3000, u'y');
    const QString texts[] = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("SELECT :A, :a, 'x;', :b FROM T WHERE C = 'it''s' ; SELECT TOP 3 [a;b] FROM U -- c;"),
        QStringLiteral("UPDATE T SET [S] = 'é''9',[N] = 12 WHERE [RecID] = 345 ;\r\nUPDATE T SET [S] = 'long "
                       "enough value' WHERE [RecID] = 346 ;\r\n  /* ; */ "),
        QStringLiteral(
            "INSERT INTO T VALUES (N'x', :p, CURRENT_TIMESTAMP, @@SPID); DELETE FROM T WHERE A = 'open"),
        QStringLiteral(
            "CREATE TRIGGER G AFTER INSERT ON T BEGIN UPDATE U SET A = 1; END; SELECT ISNULL(a, 'b')"),
        QStringLiteral("SELECT 'a' FROM T WHERE \"q;\" = 'b' AND x = ?;;;"),
        QStringLiteral("UPDATE T SET A = '") + longValue +
            QStringLiteral("' WHERE B = 1 ;\r\nUPDATE T SET A = '") + longValue +
            QStringLiteral("' WHERE B = 2"),
    };
    struct Settings {
        bool selectValues;
        qsizetype longMin;
        const char* numberPrefix;
    };
    for (const QString& sql : texts) {
        const db::sqltext::Script script(sql);
        EXPECT_EQ(script.ParamNames(), db::sqltext::ParamNames(sql)) << sql.left(80).toStdString();
        const auto statements = db::sqltext::Statements(sql);
        ASSERT_EQ(script.Statements().size(), statements.size()) << sql.left(80).toStdString();
        for (size_t i = 0; i < statements.size(); ++i) {
            const auto& s = script.Statements()[i];
            EXPECT_EQ(s.text.data(), statements[i].text.data());
            EXPECT_EQ(s.text.size(), statements[i].text.size());
            EXPECT_EQ(s.blank, statements[i].blank);
            for (const Settings& settings : {Settings{false, 0, ""}, Settings{true, 0, ""},
                                             Settings{false, 8, ""}, Settings{false, 1, "#"}}) {
                const QString number = QString::fromLatin1(settings.numberPrefix);
                const auto once = script.AdaptLifting(i, QStringLiteral("now"), 5, settings.selectValues,
                                                      settings.longMin, QStringLiteral("@p"), number);
                const auto alone = db::sqltext::AdaptLifting(statements[i].text, QStringLiteral("now"), 5,
                                                             settings.selectValues, settings.longMin,
                                                             QStringLiteral("@p"), number);
                EXPECT_EQ(once.text, alone.text) << statements[i].text.left(80).toString().toStdString();
                ASSERT_EQ(once.values.size(), alone.values.size());
                for (size_t k = 0; k < once.values.size(); ++k) {
                    EXPECT_EQ(once.values[k].data(), alone.values[k].data()); // the same place in sql
                    EXPECT_EQ(once.values[k].size(), alone.values[k].size());
                }
            }
        }
    }
}

TEST(SqlText, LiteralValuesUndoubleQuotes) {
    const struct {
        const char* literal;
        const char* value;
    } cases[] = {
        {"''", ""},          {"'plain'", "plain"}, {"''''", "'"},        {"''''''", "''"},
        {"'it''s'", "it's"}, {"'''a'''", "'a'"},   {"'a''''b'", "a''b"}, {"'é''ü''€𝄞'", "é'ü'€𝄞"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::sqltext::LiteralValue(QString::fromUtf8(c.literal)), QByteArray(c.value)) << c.literal;
    }
    const QString body = QString(70000, u'a') + QStringLiteral("''b");
    EXPECT_EQ(db::sqltext::LiteralValue(QLatin1Char('\'') + body + QLatin1Char('\'')),
              QByteArray(70000, 'a') + "'b");
}

} // namespace
