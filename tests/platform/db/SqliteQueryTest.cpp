#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/os/OperatorWait.h"
#include "platform/rtl/Exceptions.h"
#include "tests/platform/db/DbTest.h"

namespace {

using dbtest::SqliteFixture;

class SqliteQuery : public SqliteFixture {};

TEST_F(SqliteQuery, OpenCloseAndReopen) {
    db::Connection c;
    EXPECT_FALSE(c.Connected());
    c.Close(); // closing a closed connection does nothing
    OpenStore(c);
    EXPECT_TRUE(c.Connected());
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')"));
    c.Open(); // opening an open connection first closes it
    EXPECT_TRUE(c.Connected());
    c.Close();
    EXPECT_FALSE(c.Connected());
    c.Open();
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT Code FROM Item");
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("Code")).AsString(), QStringLiteral("A"));
    // Closing the connection closes its queries.
    c.Close();
    EXPECT_FALSE(q.Active());
    EXPECT_THROW(q.Open(), rtl::EDatabaseError);
}

TEST_F(SqliteQuery, WrongDatabaseNameFailsAndCreatesNothing) {
    db::Connection c;
    c.SetConnectString(ConnectString(QStringLiteral("nosuch")));
    try {
        c.Open();
        FAIL() << "opened a database that does not exist";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(File(QStringLiteral("nosuch")))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("unable to open database file")));
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(QFile::exists(File(QStringLiteral("nosuch"))));
}

TEST_F(SqliteQuery, AbsoluteServerFolderIsTakenAsIs) {
    db::DefaultEngine().baseFolder = QStringLiteral("/nonexistent");
    db::Connection c;
    const QString text =
        QStringLiteral("Provider Name=SQL Server;Server=") + Folder() +
        QStringLiteral(";Database=store;User ID=;Password=;Login Prompt=False;Connect Timeout=0;");
    c.SetConnectString(text);
    c.Open();
    EXPECT_EQ(db::SqliteFileName(db::DefaultEngine(), db::ParseConnectionString(text)), File());
}

TEST_F(SqliteQuery, ParametersOfEachKindAndFieldsOfEachType) {
    db::Connection c;
    OpenStore(c);
    db::Query ins(&c);
    ins.SQL << QStringLiteral("INSERT INTO Item (Code, Name, Qty, Big, Price, Stamp)")
            << QStringLiteral("VALUES (:Code, :name, :qty, :big, 12.5, '2024/05/31 14:05:09')");
    ins.ParamByName(QStringLiteral("code")).SetAsString(QStringLiteral("O'NEIL:1"));
    ins.ParamByName(QStringLiteral("Name")).SetAsString(QStringLiteral("Rösti"));
    ins.ParamByName(QStringLiteral("qty")).SetAsInteger(-7);
    ins.ParamByName(QStringLiteral("big")).SetAsLargeInt(5000000000LL);
    ins.Execute();
    EXPECT_EQ(ins.RowsAffected(), 1);
    EXPECT_THROW(ins.ParamByName(QStringLiteral("nope")), rtl::EDatabaseError);

    rtl::FormatSettings().ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT * FROM Item WHERE Code = :code AND Big = :big");
    q.ParamByName(QStringLiteral("code")).SetAsString(QStringLiteral("o'neil:1")); // NOCASE column
    q.ParamByName(QStringLiteral("big")).SetAsLargeInt(5000000000LL);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("code")).AsString(), QStringLiteral("O'NEIL:1"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("Rösti"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("Qty")).AsInteger(), -7);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Qty")).AsString(), QStringLiteral("-7"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("Big")).AsLargeInt(), 5000000000LL);
    EXPECT_THROW(q.FieldByName(QStringLiteral("Big")).AsInteger(), rtl::ERangeError);
    EXPECT_DOUBLE_EQ(q.FieldByName(QStringLiteral("Price")).AsFloat(), 12.5);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Price")).AsString(), QStringLiteral("12.5"));
    const db::Field stamp = q.FieldByName(QStringLiteral("Stamp"));
    EXPECT_EQ(stamp.Value().typeId(), QMetaType::QDateTime);
    EXPECT_EQ(stamp.AsDateTime(), QDateTime(QDate(2024, 5, 31), QTime(14, 5, 9)));
    EXPECT_EQ(stamp.AsString(), QStringLiteral("2024/05/31 14:05:09"));
    // Nulls read as empty text or 0.
    const db::Field note = q.FieldByName(QStringLiteral("Note"));
    EXPECT_TRUE(note.IsNull());
    EXPECT_EQ(note.AsString(), QString());
    EXPECT_EQ(note.AsInteger(), 0);
    EXPECT_EQ(note.AsLargeInt(), 0);
    EXPECT_EQ(note.AsFloat(), 0.0);
    // A parameter without a value is null.
    db::Query none(&c);
    none.SQL << QStringLiteral("SELECT :unset IS NULL AS N, x'00ff41' AS B");
    none.Open();
    EXPECT_EQ(none.FieldByName(QStringLiteral("N")).AsInteger(), 1);
    EXPECT_EQ(none.FieldByName(QStringLiteral("B")).Value(), QVariant(QByteArray("\x00\xff"
                                                                                 "A",
                                                                                 3)));
}

TEST_F(SqliteQuery, MissingFieldEqualNamesAndNavigation) {
    db::Connection c;
    OpenStore(c);
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A'); INSERT INTO Item (Code) VALUES ('B');"));
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT Code, 1 AS Dup, 2 AS dup FROM Item ORDER BY Code");
    q.Open();
    try {
        q.FieldByName(QStringLiteral("Nope"));
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field 'Nope' not found"));
    }
    EXPECT_FALSE(q.FindField(QStringLiteral("Nope")));
    EXPECT_EQ(q.FieldByName(QStringLiteral("DUP")).AsInteger(), 1);
    EXPECT_EQ(q.FieldByName(QLatin1StringView("cODE")).AsString(), QStringLiteral("A"));
    EXPECT_EQ(q.RecordCount(), 2);
    QStringList seen;
    for (q.First(); !q.Eof(); q.Next()) {
        seen << q.FieldByName(QStringLiteral("Code")).AsString();
    }
    EXPECT_EQ(seen, QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    q.First();
    EXPECT_EQ(q.FieldByName(QStringLiteral("Code")).AsString(), QStringLiteral("A"));
    // A name is found by what it says, wherever its text lies: one buffer holding one name after another,
    // and the same text once the result has other columns.
    char name[8] = "dup";
    EXPECT_EQ(q.FieldByName(QLatin1StringView(name)).AsInteger(), 1);
    std::memcpy(name, "DUP", 3);
    EXPECT_EQ(q.FieldByName(QLatin1StringView(name)).AsInteger(), 1);
    std::memcpy(name, "xyz", 3);
    EXPECT_THROW(q.FieldByName(QLatin1StringView(name)), rtl::EDatabaseError);
    std::memcpy(name, "Cod", 3);
    EXPECT_THROW(q.FieldByName(QLatin1StringView(name)), rtl::EDatabaseError);
    std::memcpy(name, "Code", 5);
    EXPECT_EQ(q.FieldByName(QLatin1StringView(name)).AsString(), QStringLiteral("A"));
    q.Close();
    q.SQL.clear();
    q.SQL << QStringLiteral("SELECT 5 AS Qty, 6 AS Code, 7 AS code");
    q.Open();
    EXPECT_EQ(q.FieldByName(QLatin1StringView(name)).AsInteger(), 6);
    std::memcpy(name, "QTY", 4);
    EXPECT_EQ(q.FieldByName(QLatin1StringView(name)).AsInteger(), 5);
}

TEST_F(SqliteQuery, NumbersAsIntegerAndText) {
    db::Connection c;
    OpenStore(c);
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT 2.5 AS a, 3.5 AS b, -2.5 AS c, 2.4999 AS d, 0.1 + 0.2 AS e, 1e20 AS f,"
                            " '42' AS g, 'x' AS h, 1234567.25 AS i");
    q.Open();
    auto f = [&](const char* name) { return q.FieldByName(QString::fromLatin1(name)); };
    EXPECT_EQ(f("a").AsInteger(), 2); // ties to even
    EXPECT_EQ(f("b").AsInteger(), 4);
    EXPECT_EQ(f("c").AsInteger(), -2);
    EXPECT_EQ(f("d").AsInteger(), 2);
    EXPECT_EQ(f("e").AsString(), QStringLiteral("0.30000000000000004"));
    EXPECT_EQ(f("f").AsString(), QStringLiteral("1E20"));
    EXPECT_EQ(f("i").AsString(), QStringLiteral("1234567.25"));
    EXPECT_EQ(f("g").AsInteger(), 42);
    EXPECT_THROW(f("h").AsInteger(), rtl::EConvertError);
    rtl::FormatSettings().DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(f("a").AsString(), QStringLiteral("2,5"));
}

TEST_F(SqliteQuery, BatchCommitsAsAWhole) {
    db::Connection c;
    c.AutoCommit = false;
    OpenStore(c);
    c.StartTransaction();
    db::Query q(&c);
    q.SQL << QStringLiteral("INSERT INTO Item (Code, Qty) VALUES ('A', 1) ;")
          << QStringLiteral("INSERT INTO Item (Code, Qty) VALUES ('B', 2) ;")
          << QStringLiteral("UPDATE Item SET Qty = Qty + 10 WHERE Code = 'A' ;");
    q.Execute();
    EXPECT_EQ(q.RowsAffected(), 3);
    c.Commit();
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT group_concat(Code || Qty) FROM Item")),
              QStringLiteral("A11,B2"));
}

// The rows of a batch that differ only in their values (a marking) each get their own, whatever kind
// each value is and whichever row comes again.
TEST_F(SqliteQuery, BatchOfStatementsDifferingInValuesGivesEachRowItsOwn) {
    db::Connection c;
    OpenStore(c);
    Exec(c, QStringLiteral("INSERT INTO Item (Code, Qty) VALUES ('A', 1), ('B', 2), ('C', 3)"));
    db::Query q(&c);
    q.SQL << QStringLiteral("UPDATE Item SET Name = 'x''1', Big = 12345678901234 WHERE Qty = 1 ;")
          << QStringLiteral("UPDATE Item SET Name = 'y', Big = 7 WHERE Qty = 3 ;")
          << QStringLiteral("UPDATE Item SET Name = 5, Big = 0 WHERE Code = 'b' ;")
          << QStringLiteral("UPDATE Item SET Name = Name || '!', Big = Big + 1 WHERE Qty = 1 ;")
          << QStringLiteral("UPDATE Item SET Name = 'none', Big = 9 WHERE Qty = 4 ;")
          << QStringLiteral("UPDATE Item SET Name = CAST(x'7A' AS TEXT) WHERE Qty = 2 ;");
    q.Execute();
    EXPECT_EQ(q.RowsAffected(), 5);
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT group_concat(Code || ':' || Name || ':' || "
                                                         "Big || ':' || typeof(Big) || typeof(Name), ' ') "
                                                         "FROM (SELECT * FROM Item ORDER BY Code)")),
              QStringLiteral("A:x'1!:12345678901235:integertext B:z:0:integertext C:y:7:integertext"));
}

// A literal glued to the word after it is two tokens in T-SQL, as in SQLite: it keeps its meaning where
// the values of a text go to the engine apart from it, in a batch and in a read; and a literal that names a
// table is no value to take out. Measured before: the batch of the first case stored NULL, the second failed
// with 'near "Qty": syntax error', and the reads failed.
TEST_F(SqliteQuery, StatementsOfABatchGiveWhatTheyGiveAlone) {
    const struct {
        QStringList statements;
        const char* rows; // and the counts of the reads with such literals
    } cases[] = {
        {{"INSERT INTO Item (Code, Name) SELECT 'D', 'x'AS Name ;",
          "INSERT INTO Item (Code, Name) SELECT 'E', 'y'AS Name ;"},
         "A:null:null B:null:null C:null:null D:x:null E:y:null read 0 0"},
        {{"UPDATE Item SET Name = 'x'WHERE Qty = 1 ;", "UPDATE Item SET Name = 'y'WHERE Qty = 2 ;"},
         "A:x:null B:y:null C:null:null read 1 1"},
        {{"UPDATE Item SET Name = 'x', Big = 7 WHERE Code = 'a'OR Qty = 3 ;",
          "UPDATE Item SET Name = 'y', Big = 8 WHERE Code = 'b'AND Qty = 2 ;"},
         "A:x:7 B:y:8 C:x:7 read 1 1"},
        {{"UPDATE Item SET Name = 'z' WHERE Code IN (SELECT Code FROM Item WHERE Qty = 1)AND Big IS NULL ;",
          "INSERT INTO Item (Code, Name) SELECT Code || '2', 'w'FROM Item WHERE Qty = 2 ;"},
         "A:z:null B:null:null B2:w:null C:null:null read 0 0"},
        {{"UPDATE Item SET Name = 'x' WHERE Code IN (SELECT i.Code FROM Item AS 'i' WHERE i.Qty = 1) ;",
          "UPDATE Item SET Name = 'y' WHERE Code IN (SELECT i.Code FROM Item AS 'i' WHERE i.Qty = 2) ;"},
         "A:x:null B:y:null C:null:null read 1 1"},
    };
    db::Connection c;
    OpenStore(c);
    const auto run = [&](const QStringList& texts) {
        Exec(c, QStringLiteral("DELETE FROM Item; INSERT INTO Item (Code, Qty) VALUES ('A', 1), ('B', 2), "
                               "('C', 3)"));
        for (const QString& text : texts) {
            Exec(c, text);
        }
        QString rows =
            dbtest::SqliteValue(File(), QStringLiteral("SELECT group_concat(Code || ':' || "
                                                       "ifnull(Name, 'null') || ':' || ifnull(Big, "
                                                       "'null'), ' ') FROM (SELECT * FROM Item ORDER "
                                                       "BY Code)")) +
            QStringLiteral(" read");
        for (const char* read : {"SELECT count(*) AS N FROM Item WHERE Name = 'x'AND Qty = 1",
                                 "SELECT count(*) AS N FROM Item AS 'i' WHERE i.Name = 'x' AND i.Qty = 1"}) {
            db::Query q(&c);
            q.SQL << QString::fromLatin1(read);
            q.Open();
            rows += QLatin1Char(' ') + q.FieldByName(QStringLiteral("N")).AsString();
        }
        return rows;
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.statements.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(run(k.statements), QString::fromLatin1(k.rows));
        QString together;
        EXPECT_NO_THROW(together = run({k.statements.join(QStringLiteral("\r\n"))}));
        EXPECT_EQ(together, QString::fromLatin1(k.rows));
    }
}

TEST_F(SqliteQuery, BatchWhoseSecondStatementFailsLeavesNothingAfterRollback) {
    for (const char* second :
         {"INSERT INTO Nope (Code) VALUES ('B') ;", "INSERT INTO Item (Code) VALUES ('a') ;"}) {
        SCOPED_TRACE(second);
        db::Connection c;
        c.AutoCommit = false;
        OpenStore(c);
        c.StartTransaction();
        db::Query q(&c);
        q.SQL << QStringLiteral("INSERT INTO Item (Code) VALUES ('A') ;") << QString::fromLatin1(second)
              << QStringLiteral("INSERT INTO Item (Code) VALUES ('C') ;");
        try {
            q.Execute();
            FAIL() << "the batch ran";
        } catch (const rtl::EDatabaseError& e) {
            EXPECT_TRUE(e.Message() == QStringLiteral("no such table: Nope") ||
                        e.Message() == QStringLiteral("UNIQUE constraint failed: Item.Code"))
                << e.Message().toStdString();
        }
        c.Rollback();
        c.Close();
        EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")),
                  QStringLiteral("0"));
    }
}

TEST_F(SqliteQuery, AutoCommitOffKeepsChangesUntilCommit) {
    db::Connection c;
    c.AutoCommit = false;
    OpenStore(c);
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')"));
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("0"));
    c.Commit();
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("1"));
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('B')"));
    c.Close(); // closing drops what was not committed
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("1"));

    db::Connection on; // autocommit on: each statement stands
    OpenStore(on);
    Exec(on, QStringLiteral("INSERT INTO Item (Code) VALUES ('C')"));
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("2"));
    on.StartTransaction();
    Exec(on, QStringLiteral("INSERT INTO Item (Code) VALUES ('D')"));
    on.Rollback();
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("2"));
}

TEST_F(SqliteQuery, TSqlThatTheSystemWritesRuns) {
    db::Connection c;
    OpenStore(c);
    Exec(c, QStringLiteral(
                "INSERT INTO Item (Code, Note) VALUES ('A', NULL), ('B', 'x'), ('C', 'WITH (NOLOCK)')"));
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT TOP(2) [Code], ISNULL(Note, N'none') AS [Note] FROM Item WITH (NOLOCK)")
          << QStringLiteral("ORDER BY [Code]");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Note")).AsString(), QStringLiteral("none"));
    q.Close();
    q.SQL.clear();
    q.SQL << QStringLiteral("SELECT Code FROM Item (NOLOCK) WHERE Note = 'WITH (NOLOCK)'");
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("Code")).AsString(), QStringLiteral("C"));

    db::Connection other;
    OpenStore(other);
    db::Query spid(&c), spid2(&other);
    spid.SQL << QStringLiteral("SELECT @@SPID AS SPID");
    spid2.SQL << QStringLiteral("SELECT @@SPID AS SPID");
    spid.Open();
    spid2.Open();
    const qint64 session = spid.FieldByName(QStringLiteral("SPID")).AsLargeInt();
    EXPECT_GT(session, 50);
    spid.Close();
    spid.Open();
    EXPECT_EQ(spid.FieldByName(QStringLiteral("SPID")).AsLargeInt(), session);
    EXPECT_NE(spid.FieldByName(QStringLiteral("SPID")).AsString(),
              spid2.FieldByName(QStringLiteral("SPID")).AsString());
}

TEST_F(SqliteQuery, CurrentTimestampIsTheLocalClockAsDateTime) {
    vtatest::ManualClock clock(QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15, 250)));
    rtl::FormatSettings().ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    db::Connection c;
    OpenStore(c);
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT current_timestamp as SDate");
    q.Open();
    const db::Field sdate = q.FieldByName(QStringLiteral("SDate"));
    EXPECT_EQ(sdate.Value().typeId(), QMetaType::QDateTime);
    EXPECT_EQ(sdate.AsString(), QStringLiteral("2024/03/01 08:30:15"));
    EXPECT_EQ(sdate.AsDateTime(), clock.Now());

    clock.Advance(86400000);
    Exec(c, QStringLiteral("INSERT INTO Item (Code, Stamp) VALUES ('A', CURRENT_TIMESTAMP)"));
    db::Query back(&c);
    back.SQL << QStringLiteral("SELECT Stamp FROM Item");
    back.Open();
    EXPECT_EQ(back.FieldByName(QStringLiteral("Stamp")).AsDateTime(),
              QDateTime(QDate(2024, 3, 2), QTime(8, 30, 15, 250)));
}

TEST_F(SqliteQuery, EachRowHasItsOwnValueWhereTheRowBeforeHadTheSameText) {
    vtatest::ManualClock clock(QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15)));
    db::Connection c;
    OpenStore(c);
    // Repeats, a null between equal texts, a longer and a shorter text, empty texts, a number.
    const QStringList names = {"A", "A", "<null>", "A", "AB", "A", "", "", "7", "7"};
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString value = names[i] == QLatin1String("<null>") ? QStringLiteral("NULL")
                              : names[i] == QLatin1String("7")
                                  ? names[i]
                                  : QLatin1Char('\'') + names[i] + QLatin1Char('\'');
        Exec(c, QStringLiteral("INSERT INTO Item (Code, Name) VALUES ('C%1', %2)")
                    .arg(i, 2, 10, QChar(u'0'))
                    .arg(value));
    }
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT Name, typeof(Name) AS Kind FROM Item ORDER BY Code");
    q.Open();
    for (const QString& name : names) {
        ASSERT_FALSE(q.Eof());
        if (name == QLatin1String("<null>")) {
            EXPECT_TRUE(q.FieldByName(QStringLiteral("Name")).IsNull());
        } else {
            EXPECT_EQ(q.FieldByName(QStringLiteral("Name")).AsString(), name);
            EXPECT_FALSE(q.FieldByName(QStringLiteral("Name")).IsNull());
        }
        q.Next();
    }
    EXPECT_TRUE(q.Eof());

    // The clock's value and the same text without its mark, in both orders.
    const QString now = db::StoredDateTimeText(clock.Now());
    for (const bool clockFirst : {true, false}) {
        db::Query mixed(&c);
        const QString stamp = QStringLiteral("CURRENT_TIMESTAMP"),
                      text = QLatin1Char('\'') + now + QLatin1Char('\'');
        mixed.SQL << QStringLiteral("SELECT %1 AS V UNION ALL SELECT %2")
                         .arg(clockFirst ? stamp : text, clockFirst ? text : stamp);
        mixed.Open();
        ASSERT_EQ(mixed.RecordCount(), 2);
        EXPECT_EQ(mixed.FieldByName(QStringLiteral("V")).Value().typeId(),
                  clockFirst ? QMetaType::QDateTime : QMetaType::QString);
        mixed.Next();
        EXPECT_EQ(mixed.FieldByName(QStringLiteral("V")).Value().typeId(),
                  clockFirst ? QMetaType::QString : QMetaType::QDateTime);
    }
}

TEST_F(SqliteQuery, ErrorCarriesSqlitesMessage) {
    db::Connection c;
    OpenStore(c);
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT Nope FROM Item");
    try {
        q.Open();
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("no such column: Nope"));
    }
    EXPECT_FALSE(q.Active());
    db::Query loose; // no connection at all
    loose.SQL << QStringLiteral("SELECT 1");
    EXPECT_THROW(loose.Open(), rtl::EDatabaseError);
}

} // namespace

namespace {

// Another connection changes the table between two opens on this one, whose schema is then stale
// until its statement runs: names and values must still belong together.
TEST_F(SqliteQuery, ColumnsFollowASchemaChangedByAnotherConnection) {
    struct Case {
        const char* change;
        QStringList columns;
        const char* field;
        const char* value;
    };
    const Case cases[] = {
        {"DROP TABLE Item; CREATE TABLE Item (Id INTEGER, Code TEXT, Name TEXT);"
         " INSERT INTO Item VALUES (7, 'A', 'Apple');",
         {"Id", "Code", "Name"},
         "Name",
         "Apple"},
        {"ALTER TABLE Item DROP COLUMN Name;", {"Code", "Qty", "Big", "Price", "Stamp", "Note"}, "Qty", "3"},
        {"ALTER TABLE Item ADD COLUMN Extra TEXT DEFAULT 'x';",
         {"Code", "Name", "Qty", "Big", "Price", "Stamp", "Note", "Extra"},
         "Extra",
         "x"},
        // The same names, one of another declared type: its text is no longer read as a date-time.
        {"DROP TABLE Item; CREATE TABLE Item (Code TEXT, Name TEXT, Qty INTEGER, Big INTEGER, Price REAL,"
         " Stamp TEXT, Note TEXT); INSERT INTO Item (Code, Stamp) VALUES ('A', '2020-01-02 03:04:05.000');",
         {"Code", "Name", "Qty", "Big", "Price", "Stamp", "Note"},
         "Stamp",
         "2020-01-02 03:04:05.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        dbtest::Sqlite(File(),
                       QStringLiteral("DROP TABLE IF EXISTS Item;") + QString::fromLatin1(dbtest::kSchema) +
                           QStringLiteral("INSERT INTO Item (Code, Name, Qty) VALUES ('A', 'Apple', 3);"));
        db::Connection connection;
        OpenStore(connection);
        db::Query q(&connection);
        q.SQL << QStringLiteral("SELECT * FROM Item");
        q.Open();
        EXPECT_EQ(q.FieldByName(QLatin1String("Code")).AsString(), QStringLiteral("A"));
        q.Close();
        dbtest::Sqlite(File(), QString::fromLatin1(c.change));
        q.Open();
        QStringList names;
        for (int i = 0; i < q.FieldCount(); ++i) {
            names << q.FieldName(i);
        }
        EXPECT_EQ(names, c.columns);
        ASSERT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.FieldByName(QStringLiteral("Code")).AsString(), QStringLiteral("A"));
        EXPECT_EQ(q.FieldByName(QString::fromLatin1(c.field)).AsString(), QString::fromLatin1(c.value));
    }
}

} // namespace

namespace {

QString WithNul(const char* text) {
    return QString::fromLatin1(text).replace(QLatin1Char('~'), QChar(0));
}

// A NUL inside a literal neither cuts the statement nor the batch after it; the text is stored whole
// and matches itself in a comparison.
TEST_F(SqliteQuery, NulInsideLiteralsIsStoredWhole) {
    db::Connection c;
    OpenStore(c);
    for (const char* sample : {"a~b", "~", "~~x~", "it''s~'' ~"}) {
        SCOPED_TRACE(sample);
        const QString literal = WithNul(sample);
        const QString stored = QString(literal).replace(QStringLiteral("''"), QStringLiteral("'"));
        Exec(c, QStringLiteral("DELETE FROM Item;\r\nINSERT INTO Item (Code, Name) VALUES ('K', N'") +
                    literal + QStringLiteral("') ;\r\nUPDATE Item SET Qty = 5 WHERE Name = '") + literal +
                    QStringLiteral("' ;"));
        db::Query q(&c);
        q.SQL << QStringLiteral("SELECT Name, Qty, length(Name) AS L FROM Item WITH (NOLOCK)");
        q.Open();
        ASSERT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.FieldByName(QStringLiteral("Name")).AsString(), stored);
        EXPECT_EQ(q.FieldByName(QStringLiteral("Qty")).AsInteger(), 5);
    }
}

} // namespace

namespace {

// Texts that come again run on statements kept prepared: they must see every change and their own
// parameter values, and a replaced file is still noticed.
TEST_F(SqliteQuery, StatementsThatComeAgainSeeEveryChange) {
    db::Connection c;
    OpenStore(c);
    const auto count = [&c](const QString& code) {
        db::Query q(&c);
        q.SQL << QStringLiteral("SELECT count(*) AS N FROM Item WHERE Code = :code");
        q.ParamByName(QStringLiteral("code")).SetAsString(code);
        q.Open();
        return q.FieldByName(QStringLiteral("N")).AsInteger();
    };
    EXPECT_EQ(count(QStringLiteral("A")), 0);
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')"));
    EXPECT_EQ(count(QStringLiteral("A")), 1);
    dbtest::Sqlite(File(), QStringLiteral("INSERT INTO Item (Code) VALUES ('B')"));
    EXPECT_EQ(count(QStringLiteral("B")), 1);
    EXPECT_EQ(count(QStringLiteral("C")), 0);

    // Texts enough to push the first ones out of what the session keeps prepared; the same texts again
    // then run on fresh statements, with their own values.
    const auto countIn = [&c](int qty) {
        db::Query q(&c);
        q.SQL << QStringLiteral("SELECT count(*) AS N FROM Item WHERE Code IN ('A', 'B') AND Qty + %1 > 0")
                     .arg(qty);
        q.Open();
        return q.FieldByName(QStringLiteral("N")).AsInteger();
    };
    for (int round = 0; round < 2; ++round) {
        for (int qty = 0; qty < 150; ++qty) {
            ASSERT_EQ(countIn(qty), 0) << qty; // Qty is NULL
        }
    }
    Exec(c, QStringLiteral("UPDATE Item SET Qty = 1"));
    EXPECT_EQ(countIn(0), 2);
    EXPECT_EQ(count(QStringLiteral("A")), 1);

    ReplaceFile();
    EXPECT_THROW(count(QStringLiteral("A")), db::EConnectionLost);
}

// With pooling, a closed session's file handle may serve the next session on the same file: that session
// must start clean, see what others did in between, and never outlive the file it was opened on.
TEST_F(SqliteQuery, AReopenedSessionStartsCleanOnTheFileAsItIsNow) {
    db::Connection c;
    c.Pooling = true;
    c.AutoCommit = false;
    OpenStore(c);
    const auto all = [&c] {
        db::Query q(&c);
        q.SQL << QStringLiteral("SELECT * FROM Item ORDER BY Code");
        q.Open();
        QStringList seen;
        for (q.First(); !q.Eof(); q.Next()) {
            seen << q.FieldByName(QStringLiteral("Code")).AsString();
        }
        return QString::number(q.FieldCount()) + QLatin1Char(':') + seen.join(QLatin1Char(','));
    };
    EXPECT_EQ(all(), QStringLiteral("7:"));
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')"));
    c.Close(); // uncommitted: gone, and no lock is left behind
    dbtest::Sqlite(File(), QStringLiteral("ALTER TABLE Item ADD COLUMN Extra TEXT; "
                                          "INSERT INTO Item (Code) VALUES ('B')"));
    c.Open();
    EXPECT_EQ(all(), QStringLiteral("8:B"));
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('C')"));
    c.Commit();
    c.Close();

    ReplaceFile(); // restored from a backup while nobody was connected
    c.Open();
    EXPECT_EQ(all(), QStringLiteral("7:"));
    Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('D')"));
    c.Commit();
    c.Close();
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT group_concat(Code) FROM Item")),
              QStringLiteral("D"));

    ASSERT_TRUE(QFile::remove(File()));
    try {
        c.Open();
        FAIL() << "opened a removed database";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("unable to open database file")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(File()));
    // Nothing keeps the removed file open, so its space has gone back.
    EXPECT_EQ(vtatest::OpenDescriptors(File()), 0);
}

// A connection that outlives the process's statics (one of static storage, still open at exit) closes
// its file for good instead of leaving it to a pool that is gone.
TEST_F(SqliteQuery, AConnectionClosedAtExitAfterThePoolClosesItsFile) {
    EXPECT_EXIT(
        {
            static db::Connection late;
            OpenStore(late);
            db::Connection early; // closed now: its handle waits in the pool until the statics go
            OpenStore(early);
            early.Close();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Reads of one turn of the event loop share one read transaction: another writer waits until the loop
// turns, and a change or a transaction call of the connection itself ends it first, so nothing of this
// connection is held back and no lock outlives the turn.
TEST_F(SqliteQuery, ReadsHeldTogetherEndWithTheTurnOrTheFirstChange) {
    db::Connection c;
    c.AutoCommit = false; // as the store connection runs
    OpenStore(c);
    const auto count = [&c] {
        db::Query q(&c);
        q.SQL << QStringLiteral("SELECT count(*) AS N FROM Item");
        q.Open();
        return q.FieldByName(QStringLiteral("N")).AsInteger();
    };
    // Another process's change, without waiting for locks: false when it has to wait.
    int others = 0;
    const auto othersCanWrite = [this, &others] {
        sqlite3* other = nullptr;
        const QByteArray insert =
            QStringLiteral("INSERT INTO Item (Code) VALUES ('other%1')").arg(++others).toUtf8();
        const bool written = sqlite3_open(QFile::encodeName(File()).constData(), &other) == SQLITE_OK &&
                             sqlite3_exec(other, insert.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(other);
        return written;
    };

    {
        EXPECT_EQ(count(), 0);
        EXPECT_FALSE(othersCanWrite()); // the reads hold one snapshot
        EXPECT_EQ(count(), 0);
        Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')"));
        c.Commit();
        EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")),
                  QStringLiteral("1"));
        EXPECT_TRUE(othersCanWrite()); // the change ended the held reads
        EXPECT_EQ(count(), 2);
        EXPECT_THROW(Exec(c, QStringLiteral("SELECT * FROM NoSuchTable")), rtl::EDatabaseError);
        EXPECT_EQ(count(), 2);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(othersCanWrite());
    EXPECT_EQ(count(), 3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(othersCanWrite()); // the turn let go of the read

    // A box that waits for its operator lets go of held reads, and none are held while it waits.
    EXPECT_EQ(count(), 4);
    EXPECT_FALSE(othersCanWrite());
    {
        const os::OperatorWait box;
        EXPECT_TRUE(othersCanWrite());
        EXPECT_EQ(count(), 5);
        EXPECT_TRUE(othersCanWrite());
    }
    EXPECT_EQ(count(), 6);
    EXPECT_FALSE(othersCanWrite()); // after the wait, reads are held again
    QCoreApplication::processEvents();

    // A file replaced while reads are held: the reads go on with what they hold, a change is refused.
    {
        EXPECT_EQ(count(), 6);
        ReplaceFile();
        EXPECT_THROW(Exec(c, QStringLiteral("INSERT INTO Item (Code) VALUES ('B')")), db::EConnectionLost);
    }
    EXPECT_THROW(count(), db::EConnectionLost);
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("0"));
}

// Two sessions of this process on one file (a common database that is also the store): one holds its
// reads, the other changes the file. The change must not wait for those reads, which then see it.
TEST_F(SqliteQuery, AChangeEndsTheHeldReadsOfAnotherSessionOnTheSameFile) {
    db::Connection reader, inTransaction, autoCommit;
    inTransaction.AutoCommit = false;
    for (db::Connection* c : {&reader, &inTransaction, &autoCommit}) {
        OpenStore(*c);
    }
    const auto count = [&reader] {
        db::Query q(&reader);
        q.SQL << QStringLiteral("SELECT count(*) AS N FROM Item");
        q.Open();
        return q.FieldByName(QStringLiteral("N")).AsInteger();
    };
    EXPECT_EQ(count(), 0);
    EXPECT_NO_THROW(Exec(inTransaction, QStringLiteral("INSERT INTO Item (Code) VALUES ('A')")));
    EXPECT_EQ(count(), 0); // not committed yet
    EXPECT_NO_THROW(inTransaction.Commit());
    EXPECT_EQ(count(), 1);
    EXPECT_NO_THROW(Exec(autoCommit, QStringLiteral("INSERT INTO Item (Code) VALUES ('B')")));
    EXPECT_EQ(count(), 2);
}

// Reads that differ only in their values run on one kept statement with the values bound; each must
// still find what its literal finds, letter case, numbers as text and quotes included.
TEST_F(SqliteQuery, ReadsDifferingInValuesCompareAsTheirLiterals) {
    db::Connection c;
    OpenStore(c);
    Exec(c, QStringLiteral("INSERT INTO Item (Code, Name, Qty) VALUES ('abc', 'x', 5), ('O''Neil', 'y', 7)"));
    const struct {
        const char* where;
        int count;
    } cases[] = {
        {"Code = 'ABC'", 1},       {"Code = 'abc '", 0},  {"Code = 'O''NEIL'", 1},
        {"Qty = '5'", 1},          {"Qty = '5.0'", 1},    {"Qty > '6' AND Code <> 'x'", 1},
        {"Name IN ('X', 'y')", 1}, {"Code LIKE 'A%'", 1}, {"Qty = '05x'", 0},
        {"Code = ''", 0},
    };
    for (const auto& k : cases) {
        db::Query q(&c);
        q.SQL << QStringLiteral("SELECT 'n' AS [Kind], count(*) AS N FROM Item WHERE ") +
                     QString::fromUtf8(k.where);
        q.Open();
        EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsInteger(), k.count) << k.where;
        EXPECT_EQ(q.FieldByName(QStringLiteral("Kind")).AsString(), QStringLiteral("n")) << k.where;
    }
    // Sharing one statement, a later read still sees the change of another connection.
    const auto names = [&c](const char* code) {
        db::Query q(&c);
        q.SQL << QStringLiteral("SELECT Name FROM Item WHERE Code = '") + QString::fromUtf8(code) +
                     QStringLiteral("'");
        q.Open();
        return q.Eof() ? QStringLiteral("-") : q.FieldByName(QStringLiteral("Name")).AsString();
    };
    EXPECT_EQ(names("ABC"), QStringLiteral("x"));
    dbtest::Sqlite(File(), QStringLiteral("UPDATE Item SET Name = 'z' WHERE Code = 'abc'"));
    EXPECT_EQ(names("abc"), QStringLiteral("z"));
    EXPECT_EQ(names("nope"), QStringLiteral("-"));
}

// A value long enough to be handed over bound is stored and compared exactly as its literal says.
TEST_F(SqliteQuery, LongValuesAreStoredWhole) {
    db::Connection c;
    OpenStore(c);
    QString value;
    for (int i = 0; i < 400; ++i) {
        value += QStringLiteral("it's {\"n\":%1}\r\n\u00e9").arg(i);
    }
    value += QChar(0) + QStringLiteral("tail");
    const QString literal = QLatin1Char('\'') +
                            QString(value).replace(QStringLiteral("'"), QStringLiteral("''")) +
                            QLatin1Char('\'');
    Exec(c, QStringLiteral("INSERT INTO Item (Code, Note) VALUES ('K', ") + literal +
                QStringLiteral(") ;\r\nUPDATE Item SET Name = ") + literal +
                QStringLiteral(", Qty = 2 WHERE Note = ") + literal + QStringLiteral(" ;"));
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT Name, Note, Qty FROM Item");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Note")).AsString(), value);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Name")).AsString(), value);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Qty")).AsInteger(), 2);

    // A read keeps its literal: the column is named after it.
    const QString longName = QStringLiteral("'") + QString(2000, QLatin1Char('x')) + QStringLiteral("'");
    db::Query named(&c);
    named.SQL << QStringLiteral("SELECT ") + longName;
    named.Open();
    EXPECT_EQ(named.FieldName(0), longName);
}

// A trigger's body goes to the engine whole, and each statement of a batch sees what those before it
// did.
TEST_F(SqliteQuery, BatchWithTriggerBodyAndDependentStatements) {
    db::Connection c;
    OpenStore(c);
    Exec(c, QStringLiteral("CREATE TABLE Audit (Code TEXT);\r\n"
                           "CREATE TRIGGER ItemAudit AFTER INSERT ON Item BEGIN\r\n"
                           "  INSERT INTO Audit VALUES (new.Code);\r\n"
                           "  UPDATE Audit SET Code = Code || '!';\r\n"
                           "END;\r\n"
                           "INSERT INTO Item (Code) VALUES ('Z');"));
    EXPECT_EQ(dbtest::SqliteValue(File(), QStringLiteral("SELECT group_concat(Code) FROM Audit")),
              QStringLiteral("Z!"));
}

} // namespace

namespace {

// What a field gives, each conversion as its text or its error.
QStringList Readings(const db::Field& f) {
    const auto attempt = [](const std::function<QString()>& read) {
        try {
            return read();
        } catch (const std::exception& e) {
            return QStringLiteral("raised ") + rtl::ErrorMessage(e);
        }
    };
    return {attempt([&] { return f.IsNull() ? QStringLiteral("null") : QStringLiteral("not null"); }),
            attempt([&] {
                return f.Value().toString() + QLatin1Char('/') + QString::number(f.Value().typeId());
            }),
            attempt([&] { return f.AsString(); }),
            attempt([&] { return QString::number(f.AsInteger()); }),
            attempt([&] { return QString::number(f.AsLargeInt()); }),
            attempt([&] { return QString::number(f.AsFloat(), 'g', 17); }),
            attempt([&] { return f.AsDateTime().toString(Qt::ISODateWithMs); })};
}

} // namespace

// A field read straight from the engine's rows gives what the same value as a QVariant gives.
TEST_F(SqliteQuery, FieldsOfRowsReadAsTheirValues) {
    db::Connection c;
    OpenStore(c);
    Exec(c, QStringLiteral("CREATE TABLE V (K INTEGER, T TEXT, D DATETIME, M TIME, B BLOB, R REAL)"));
    const char* values[] = {"NULL",
                            "''",
                            "'abc'",
                            "'é€𝄞 x'",
                            "'42'",
                            "' 42 '",
                            "'-7'",
                            "'1.5'",
                            "'1,5'",
                            "'3000000000'",
                            "'99999999999999999999'",
                            "1099511627776",
                            "-1",
                            "0",
                            "2.5",
                            "-2.5",
                            "1e20",
                            "0.1 + 0.2",
                            "3000000000.0",
                            "'2020-01-02 03:04:05.006'",
                            "x'41'",
                            "x''",
                            "getdate()"};
    QStringList rows;
    int key = 0;
    for (const char* v : values) {
        rows << QStringLiteral("(%1, %2, %2, %2, %2, %2)").arg(++key).arg(QString::fromUtf8(v));
    }
    Exec(c, QStringLiteral("INSERT INTO V VALUES ") + rows.join(QLatin1Char(',')));
    rtl::FormatSettings().DecimalSeparator = QLatin1Char(',');
    db::Query q(&c);
    q.SQL << QStringLiteral("SELECT T, D, M, B, R, T AS Again, '12:30' AS Lit FROM V ORDER BY K");
    q.Open();
    ASSERT_EQ(q.RecordCount(), key);
    int row = 0;
    for (q.First(); !q.Eof(); q.Next(), ++row) {
        for (int i = 0; i < q.FieldCount(); ++i) {
            const db::Field direct = q.FieldByName(q.FieldName(i));
            const db::Field general(direct.Name(), direct.Value());
            EXPECT_EQ(Readings(direct), Readings(general))
                << values[row] << " as " << q.FieldName(i).toStdString();
        }
    }
    // A field outlives its query's rows.
    q.First();
    const db::Field kept = q.FieldByName(QStringLiteral("T"));
    q.Close();
    EXPECT_TRUE(kept.IsNull());
    q.Open();
    q.Next();
    q.Next();
    const db::Field text = q.FieldByName(QStringLiteral("T"));
    q.Close();
    EXPECT_EQ(text.AsString(), QStringLiteral("abc"));
}

TEST(StoredDateTime, TextsReadAsDateTimes) {
    const struct {
        const char* text;
        const char* iso; // empty: not a date-time
    } cases[] = {
        {"2020-01-02 03:04:05.006", "2020-01-02T03:04:05.006"},
        {"1899-12-30 00:00:00.000", "1899-12-30T00:00:00.000"},
        {"2020-02-29 23:59:59.999", "2020-02-29T23:59:59.999"},
        {"2021-02-29 00:00:00.000", ""},
        {"2020-01-02 24:00:00.000", ""},
        {"2020-13-02 03:04:05.006", ""},
        {"2020-01-02 03:04:05,006", "2020-01-02T03:04:05.006"},
        {"2020/01/02 03:04:05.006", "2020-01-02T03:04:05.006"},
        {"2020-01-02T03:04:05.006", "2020-01-02T03:04:05.006"},
        {" 2020-01-02 03:04:05.00", "2020-01-02T03:04:05.000"},
        {"2020-01-02 03:04:05.0067", "2020-01-02T03:04:05.006"},
        {"2020-1-2 3:04", "2020-01-02T03:04:00.000"},
        {"2020-01-02", "2020-01-02T00:00:00.000"},
        {"2020-01-02 03:04:05.00x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QDateTime value = db::ParseStoredDateTime(QString::fromLatin1(c.text));
        EXPECT_EQ(value.isValid() ? value.toString(Qt::ISODateWithMs) : QString(), QString::fromLatin1(c.iso))
            << c.text;
    }
}
