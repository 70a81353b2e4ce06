/*
 * Checks the T-SQL adapter against expected texts, one case table per test. Each input is split
 * into statements by Script, and each statement is passed through Adapt. The helpers join the
 * adapted texts and their lifted values into one string, so one comparison covers both. A further
 * test checks that a statement adapts the same inside a script as alone. The last test checks
 * LiteralValue, which turns a quoted literal into its bytes.
 */
#include <gtest/gtest.h>

#include "platform/db/engines/TSqlAdapter.h"

namespace {

using db::sqltext::Script;

// An adapted statement as a text, each lifted value after a "|".
QString Shown(const db::tsql::Adapted& adapted) {
    QString text = adapted.text;
    for (QStringView v : adapted.values) {
        // toString copies each value out of the text it views, so the returned string no longer
        // depends on the adapted statement.
        text += QLatin1Char('|') + v.toString();
    }
    return text;
}

// Every statement of a text adapted, one after the other.
QString Adapted(const QString& sql, db::tsql::Lifting lifting = {}) {
    // The expected outputs keep every separator, space and trailing comment, so joining the
    // statements' adapted texts with nothing between them must give back the whole input's layout.
    const Script script(sql);
    QString text;
    for (size_t i = 0; i < script.Statements().size(); ++i) {
        // "getdate" is written as "getdate()" in place of current_timestamp, and 77 replaces
        // @@SPID. The default Lifting lifts no literal in any case of the first test.
        text += Shown(db::tsql::Adapt(script, i, QLatin1StringView("getdate"), 77, lifting));
    }
    return text;
}

// Expected rewrites: lock hints are dropped, and TOP n becomes LIMIT n. LIMIT goes at the end of
// the statement, before a closing ";" or the parenthesis ending a sub-select. ISNULL becomes
// IFNULL and the N prefix is dropped. TOP without a number, as in "TOP A", is left as it is.
TEST(TSqlAdapter, AdaptsTSqlOutsideLiteralsAndNames) {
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
        {"SELECT A FROM T WHERE B IN (SELECT TOP 1 B FROM U; SELECT 1",
         "SELECT A FROM T WHERE B IN (SELECT  B FROM U LIMIT 1; SELECT 1"},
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
        {"UPDATE T SET A = 'x;y' ;\r\nUPDATE T SET [B;] = ISNULL(B, '') -- ; no\r\n;",
         "UPDATE T SET A = 'x;y' ;\r\nUPDATE T SET [B;] = IFNULL(B, '') -- ; no\r\n;"},
    };
    // Printing c.in names the failing case, because the table has no other label.
    for (const auto& c : cases) {
        EXPECT_EQ(Adapted(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

// Lifted literals become ?1, ?2, ...: of a change statement the long ones, of a SELECT every value outside
// its select lists; none of a statement with markers of its own. A word right after a literal stays a
// word of its own.
TEST(TSqlAdapter, LiteralsAreLiftedInTheirOrder) {
    // With longOnes, '12345678' (eight characters between its quotes) is lifted but 'no' is not.
    // With selectValues, length does not matter, only where the literal stands.
    const db::tsql::Lifting longOnes{false, 8}, selectValues{true, 0};
    const struct {
        const char* in;
        db::tsql::Lifting lifting;
        const char* out;
    } cases[] = {
        {"UPDATE T SET A = N'it''s long', B = 'no', C = 1 WHERE D = 'long one' ;", longOnes,
         "UPDATE T SET A = ?1, B = 'no', C = 1 WHERE D = ?2 ;|'it''s long'|'long one'"},
        {" -- x\n delete FROM T WHERE A = '12345678'", longOnes,
         " -- x\n delete FROM T WHERE A = ?1|'12345678'"},
        {"UPDATE T SET A = '12345678'WHERE B = '12345678'AND C = 1", longOnes,
         "UPDATE T SET A = ?1 WHERE B = ?2 AND C = 1|'12345678'|'12345678'"},
        {"SELECT 'long literal' FROM T", longOnes, "SELECT 'long literal' FROM T"},
        {"CREATE TABLE T (A DEFAULT 'long literal')", longOnes, "CREATE TABLE T (A DEFAULT 'long literal')"},
        {"INSERT INTO T VALUES ('long but unterminated", longOnes,
         "INSERT INTO T VALUES ('long but unterminated"},
        {"SELECT T0.*, T1.[Name] AS N FROM D T0 WITH (NOLOCK) WHERE T0.[CO] = 'C''1' AND T0.[No] = 'X'",
         selectValues,
         "SELECT T0.*, T1.[Name] AS N FROM D T0  WHERE T0.[CO] = ?1 AND T0.[No] = ?2|'C''1'|'X'"},
        // A literal of a select list names its column, also inside an expression or a sub-select.
        {"SELECT 'a', CASE WHEN x = 'b' THEN 'c' END, (SELECT 'd' FROM U WHERE y = 'e') FROM T WHERE z = 'f'",
         selectValues,
         "SELECT 'a', CASE WHEN x = 'b' THEN 'c' END, (SELECT 'd' FROM U WHERE y = 'e') FROM T WHERE z = "
         "?1|'f'"},
        {"SELECT TOP(10) * FROM S WHERE [T] IN( 'A', 'B') AND A IN (SELECT 'x' FROM U WHERE B = 'y') ORDER "
         "BY [C]",
         selectValues,
         "SELECT  * FROM S WHERE [T] IN( ?1, ?2) AND A IN (SELECT 'x' FROM U WHERE B = ?3) ORDER BY [C] "
         "LIMIT "
         "10|'A'|'B'|'y'"},
        {"SELECT A 'x'FROM T WHERE B = 'y'OR C = 'z'AND D = 1", selectValues,
         "SELECT A 'x'FROM T WHERE B = ?1 OR C = ?2 AND D = 1|'y'|'z'"},
        {"SELECT 'x' UNION SELECT 'y' WHERE 1 = 1", selectValues, "SELECT 'x' UNION SELECT 'y' WHERE 1 = 1"},
        {"SELECT A FROM T WHERE B = 'unterminated", selectValues, "SELECT A FROM T WHERE B = 'unterminated"},
        {"UPDATE T SET A = 'x'", selectValues, "UPDATE T SET A = 'x'"},
        // Markers of the statement's own: their numbers would not be the values' places.
        {"SELECT A FROM T WHERE B = :b AND C = 'x'", selectValues,
         "SELECT A FROM T WHERE B = :b AND C = 'x'"},
        {"SELECT A FROM T WHERE B = ? AND C = 'x'", selectValues, "SELECT A FROM T WHERE B = ? AND C = 'x'"},
        {"SELECT A FROM T WHERE B = @b AND C = 'x'", selectValues,
         "SELECT A FROM T WHERE B = @b AND C = 'x'"},
        {"SELECT A FROM T WHERE B = $b AND C = 'x'", selectValues,
         "SELECT A FROM T WHERE B = $b AND C = 'x'"},
        {"UPDATE T SET A = '12345678' WHERE B = :1", longOnes, "UPDATE T SET A = '12345678' WHERE B = :1"},
        {"SELECT @@SPID AS S FROM T WHERE C = 'x'", selectValues, "SELECT 77 AS S FROM T WHERE C = ?1|'x'"},
    };
    // Each lifted value keeps its quotes but loses an N prefix. For example, N'it''s long' shows
    // as '|'it''s long''.
    for (const auto& c : cases) {
        EXPECT_EQ(Adapted(QString::fromUtf8(c.in), c.lifting), QString::fromUtf8(c.out)) << c.in;
    }
    // A value is a view into the text, not a copy.
    const QString update = QStringLiteral("UPDATE T SET A = 'long enough'");
    // The lifted values point into update, so update must outlive lifted for them to stay
    // readable.
    const Script script(update);
    const auto lifted = db::tsql::Adapt(script, 0, QLatin1StringView("now"), 5, longOnes);
    ASSERT_EQ(lifted.values.size(), 1u);
    // The first value starts at the opening quote's address, which shows it is a view that
    // includes the quote.
    EXPECT_EQ(lifted.values[0].data(), update.constData() + update.indexOf(u'\''));
}

// A statement of a script adapts as the same statement read alone.
TEST(TSqlAdapter, AStatementOfAScriptAdaptsAsItselfAlone) {
    // The long value has a doubled quote, a non-ASCII letter, ";" and ":x" deep inside it.
    // Splitting or marker detection must not react to any of them, however far into the literal
    // they sit.
    const QString longValue = QString(5000, u'x') + QStringLiteral("''é;:x") + QString(3000, u'y');
    // These texts mix named markers, ";" inside literals and brackets, comments after the last
    // statement, CRLF separators, a trigger body, and two statements that both carry the long
    // value.
    const QString texts[] = {
        QStringLiteral(
            "SELECT :A, 'x;', :b FROM T WHERE C = 'it''s' ; SELECT TOP 3 [a;b] FROM U WHERE d = 'v' -- c;"),
        QStringLiteral("UPDATE T SET [S] = 'é''9',[N] = 12 WHERE [RecID] = 345 ;\r\nUPDATE T SET [S] = 'long "
                       "enough value' WHERE [RecID] = 346 ;\r\n  /* ; */ "),
        QStringLiteral("CREATE TRIGGER G AFTER INSERT ON T BEGIN UPDATE U SET A = 1; END; SELECT ISNULL(a, "
                       "'b') WHERE c = 'd'"),
        QStringLiteral("UPDATE T SET A = '") + longValue +
            QStringLiteral("' WHERE B = 1 ;\r\nUPDATE T SET A = '") + longValue +
            QStringLiteral("' WHERE B = 2"),
    };
    for (const QString& sql : texts) {
        const Script script(sql);
        for (size_t i = 0; i < script.Statements().size(); ++i) {
            // Re-reading one statement's own text as a fresh script must give exactly what Adapt
            // gives for that statement inside the full script.
            const QString alone = script.Statements()[i].text.toString();
            // The three settings are: no lifting, every value outside select lists, and literals
            // of at least eight characters.
            for (const db::tsql::Lifting lifting :
                 {db::tsql::Lifting{}, db::tsql::Lifting{true, 0}, db::tsql::Lifting{false, 8}}) {
                EXPECT_EQ(Adapted(alone, lifting),
                          Shown(db::tsql::Adapt(script, i, QLatin1StringView("getdate"), 77, lifting)))
                    << alone.left(80).toStdString();
            }
        }
    }
}

// LiteralValue strips the outer quotes and turns each doubled quote into one. It returns UTF-8
// bytes, which is why the expected values are built from the UTF-8 source strings.
TEST(TSqlAdapter, LiteralValuesUndoubleQuotes) {
    const struct {
        const char* literal;
        const char* value;
    } cases[] = {
        {"''", ""},          {"'plain'", "plain"}, {"''''", "'"},        {"''''''", "''"},
        {"'it''s'", "it's"}, {"'''a'''", "'a'"},   {"'a''''b'", "a''b"}, {"'é''ü''€𝄞'", "é'ü'€𝄞"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::tsql::LiteralValue(QString::fromUtf8(c.literal)), QByteArray(c.value)) << c.literal;
    }
    // A body of 70000 characters followed by a doubled quote must come back whole, with the pair
    // reduced to a single quote.
    const QString body = QString(70000, u'a') + QStringLiteral("''b");
    EXPECT_EQ(db::tsql::LiteralValue(QLatin1Char('\'') + body + QLatin1Char('\'')),
              QByteArray(70000, 'a') + "'b");
}

} // namespace
