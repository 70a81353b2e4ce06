/*
 * Runs the ODBC engine against the SQLite3 ODBC driver on the fixture's database file, plus one
 * SQL Server connect to a port where nothing listens. Open hands a new OdbcEngine built on File()
 * to OpenWith, so the connect string and the fixture's SQLite engine setting are not used. Count
 * reads the file with plain sqlite3, so it sees only what was committed. Fails runs a query and
 * returns the error message, or "(no error)". Together they cover binding and field types, driver
 * error texts, transaction control, errors that come after part of a call's work, failed connects,
 * and NUL handling.
 */
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "platform/db/engines/OdbcEngine.h"
#include "tests/platform/db/DbTest.h"

namespace {

// The ODBC engine's mechanics against the SQLite3 ODBC driver on a database file.
class Odbc : public dbtest::SqliteFixture {
protected:
    void Open(db::Connection& c) {
        c.OpenWith(
            std::make_unique<db::OdbcEngine>(QStringLiteral("DRIVER=SQLite3;Database=") + File(), false));
    }
    QString Count() { return dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")); }
    // open picks Open or Execute. Only EDatabaseError is caught, so any other exception escapes
    // and fails the test.
    static QString Fails(db::Query& q, bool open) {
        try {
            open ? q.Open() : q.Execute();
        } catch (const rtl::EDatabaseError& e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    }
};

TEST_F(Odbc, ConnectsAndReadsFieldTypesAndParameters) {
    db::Connection c;
    Open(c);
    EXPECT_TRUE(c.Connected());
    db::Query ins(&c);
    ins.SQL << QStringLiteral("INSERT INTO Item (Code, Name, Qty, Big, Price, Stamp)")
            << QStringLiteral("VALUES (:code, :name, :qty, :big, 12.5, '2024-05-31 14:05:09')");
    // A code made of quote, separator and brace characters has to come back unchanged when it is
    // read.
    ins.ParamByName(QStringLiteral("code")).SetAsString(QStringLiteral("A;'}"));
    ins.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("Rösti"));
    ins.ParamByName(QStringLiteral("qty")).SetAsInteger(-7);
    // The value 5000000000 is above the 32-bit range, so the WHERE Big = :big lookup finds the row
    // only if the full 64-bit value reaches the driver.
    ins.ParamByName(QStringLiteral("big")).SetAsLargeInt(5000000000LL);
    ins.Execute();
    EXPECT_EQ(ins.RowsAffected(), 1);

    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT Code, Name, Qty, Big, Price, Stamp, Note FROM Item WHERE Big = :big");
    q.ParamByName(QStringLiteral("big")).SetAsLargeInt(5000000000LL);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Code")).AsString(), QStringLiteral("A;'}"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("Rösti"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("Qty")).AsInteger(), -7);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Big")).AsLargeInt(), 5000000000LL);
    EXPECT_DOUBLE_EQ(q.FieldByName(QStringLiteral("Price")).AsFloat(), 12.5);
    const db::Field stamp = q.FieldByName(QStringLiteral("Stamp"));
    // The column declared DATETIME is read as a QDateTime, not as text.
    EXPECT_EQ(stamp.Value().typeId(), QMetaType::QDateTime);
    EXPECT_EQ(stamp.AsDateTime(), QDateTime(QDate(2024, 5, 31), QTime(14, 5, 9)));
    // Note was never set, so it is null and reads as an empty string.
    EXPECT_TRUE(q.FieldByName(QStringLiteral("Note")).IsNull());
    EXPECT_EQ(q.FieldByName(QStringLiteral("Note")).AsString(), QString());

    // Long text comes back whole, past the driver's chunk size.
    const QString longText(20000, QLatin1Char('x'));
    // 20000 characters is longer than one chunk from the driver, so this checks that the chunks
    // are joined.
    db::Query upd(&c);
    upd.SQL << QStringLiteral("UPDATE Item SET Note = :note");
    upd.ParamByName(QStringLiteral("note")).SetAsString(longText);
    upd.Execute();
    db::Query back(&c);
    back.SQL << QStringLiteral("SELECT Note FROM Item");
    back.Open();
    EXPECT_EQ(back.FieldByName(QStringLiteral("Note")).AsString(), longText);
}

TEST_F(Odbc, DriversMessageWithoutVendorPrefix) {
    db::Connection c;
    Open(c);
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT * FROM Nope");
    // The driver's text is expected exactly: no bracketed prefix in front, with its "(1)" kept.
    EXPECT_EQ(Fails(q, true), QStringLiteral("no such table: Nope (1)"));
}

TEST_F(Odbc, CommitAndRollbackWithAutoCommitOff) {
    db::Connection c;
    c.AutoCommit = false;
    Open(c);
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')"));
    c.Rollback();
    // With AutoCommit off, the insert waits for Rollback or Commit; plain sqlite3 sees 0 rows,
    // then 1 after Commit.
    EXPECT_EQ(Count(), QStringLiteral("0"));
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('B')"));
    c.Commit();
    EXPECT_EQ(Count(), QStringLiteral("1"));

    db::Connection on; // autocommit on, with an explicit transaction
    Open(on);
    on.StartTransaction();
    Exec(on, QStringLiteral("INSERT INTO Item (Code) VALUES ('C')"));
    on.Rollback();
    Exec(on, QStringLiteral("INSERT INTO Item (Code) VALUES ('D')")); // autocommit again after the rollback
    // 2 is 'B' from the first connection plus 'D'; 'C' was rolled back.
    EXPECT_EQ(Count(), QStringLiteral("2"));
}

// This driver takes one statement per call ("only one SQL statement allowed"), so a batch of
// several statements cannot reach it; what it can show is an error that comes after work of the
// same call was done: a later row of one statement, and a later row of a result.
TEST_F(Odbc, ErrorAfterEarlierWorkOfTheSameCallFailsIt) {
    db::Connection c;
    c.AutoCommit = false;
    Open(c);
    db::Query batch(&c);
    batch.SQL << QStringLiteral("INSERT INTO Item (Code) VALUES ('A') ;")
              << QStringLiteral("INSERT INTO Item (Code) VALUES ('B') ;");
    // The driver rejects the two-statement text as a whole.
    EXPECT_EQ(Fails(batch, false), QStringLiteral("only one SQL statement allowed"));

    db::Query ins(&c);
    // Under the NOCASE primary key 'x' duplicates 'X', so the third row fails after two were
    // inserted. The whole call fails, and after Rollback the count is 0.
    ins.SQL << QStringLiteral("INSERT INTO Item (Code) SELECT 'X' UNION ALL SELECT 'Y' UNION ALL SELECT 'x'");
    EXPECT_TRUE(Fails(ins, false).startsWith(QStringLiteral("UNIQUE constraint failed: Item.Code")));
    c.Rollback();
    EXPECT_EQ(Count(), QStringLiteral("0"));

    Exec(c,
         QStringLiteral(
             "INSERT INTO Item (Code, Qty) SELECT 'A', 1 UNION ALL SELECT 'B', 2 UNION ALL SELECT 'C', 3"));
    db::Query rows(&c);
    // For the third row (Qty 3) abs of the smallest 64-bit integer overflows, after rows 1 and 2
    // were already produced. Open then fails and the query is not left active.
    rows.SQL << QStringLiteral(
                    "SELECT CASE WHEN Qty = 3 THEN abs(-9223372036854775807 - 1) ELSE Qty END AS V")
             << QStringLiteral("FROM Item ORDER BY Qty");
    EXPECT_TRUE(Fails(rows, true).startsWith(QStringLiteral("integer overflow")));
    EXPECT_FALSE(rows.Active());
}

TEST_F(Odbc, UnknownDriverFailsToConnect) {
    db::Connection c;
    // An unknown driver name fails with EDatabaseError and leaves the connection closed.
    EXPECT_THROW(
        c.OpenWith(std::make_unique<db::OdbcEngine>(QStringLiteral("DRIVER=NoSuchDriver;Database=x"), false)),
        rtl::EDatabaseError);
    EXPECT_FALSE(c.Connected());
}

// The SQL Server path through FreeTDS, against a port where nothing listens.
TEST_F(Odbc, SqlServerThatIsNotThereFailsWithTheDriversMessage) {
    // Drops the fixture's SQLite engine setting, so this connect string goes to the real server
    // path.
    db::DefaultEngine() = db::EngineSettings();
    db::Connection c;
    // Port 1 on loopback with Connect Timeout 5. The password holds ; and } characters, which must
    // not appear in the error.
    c.SetConnectString(QStringLiteral("Provider Name=SQL Server;Server=127.0.0.1,1;Database=VTA01;User ID=sa;"
                                      "Password=Pa;ss}word;Login Prompt=False;Connect Timeout=5;"));
    QElapsedTimer timer;
    timer.start();
    try {
        c.Open();
        FAIL() << "connected to nothing";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
        // The message must not start with a bracketed vendor prefix or include any part of the
        // password.
        EXPECT_FALSE(e.Message().startsWith(QLatin1Char('[')));
        EXPECT_FALSE(e.Message().contains(QStringLiteral("Pa;ss")));
    }
    // The failed connect must give up well within 30 seconds.
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_FALSE(c.Connected());
}

// The ODBC call takes a terminated text: a NUL in a literal goes as U+FFFD, and the statement runs whole.
TEST_F(Odbc, NulInsideALiteralIsStoredAsReplacementCharacter) {
    db::Connection c;
    Open(c);
    QString name = QStringLiteral("a?b");
    // The middle character of "a?b" becomes NUL. Reading back a, U+FFFD, b and Qty 5 shows the
    // rest of the statement after the NUL still ran.
    name[1] = QChar(0);
    Exec(c, QStringLiteral("INSERT INTO Item (Code, Name, Qty) VALUES ('K', '") + name +
                QStringLiteral("', 5)"));
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT Name, Qty FROM Item");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("Qty")).AsInteger(), 5);
}

} // namespace
