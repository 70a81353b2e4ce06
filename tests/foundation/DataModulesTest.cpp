/*
 * Tests the store and common data modules end to end against file-backed databases. Each test gets
 * a fresh SystemEnvironment, connects through it, fills the shared SQL buffer with sfg_AddSQL and
 * runs it through vta_ExecSQL or cmn_ExecSQL. The results are then checked in three places: the
 * rows read back with SystemEnvironment::Scalar, the error-text files written under the
 * environment folder, and the dialogs captured by a TestResponder. Other tests cover connecting,
 * reconnecting after a lost connection, closing queries, and how connection values reach the
 * engine.
 */
#include "foundation/DataUCMN.h"
#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/db/Database.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/SilentServer.h"
#include "tests/support/SystemFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class DataModules : public ::testing::Test {
protected:
    // Supplies the folder, the store and common database files and the connect helpers that every
    // test here starts from.
    vtatest::SystemEnvironment env;
    // Collects the dialogs the code under test raises as records of kind, text and fields; the
    // tests read these instead of a visible window.
    ui::TestResponder responder;

    // Where the store executor saves the text of a failed batch, under the environment folder's
    // SQL subfolder.
    QString StoreErrorFile() const { return env.Folder() + QStringLiteral("SQL/SQLError-Vantora.TXT"); }
    // Counts STKDept rows, with the filter appended straight after the table name; an empty filter
    // counts the whole table. The result comes back as Scalar's text, so tests compare it with
    // strings such as "0".
    QString Count(const QString& where) const {
        return vtatest::SystemEnvironment::Scalar(env.StoreDb(),
                                                  QStringLiteral("SELECT COUNT(*) FROM STKDept ") + where);
    }
};
} // namespace

// The second of three statements fails, so the whole batch is undone: even the first insert, which
// ran before the failure, leaves no row.
TEST_F(DataModules, FailedBatchLeavesNothingAndSavesItsText) {
    env.ConnectStore();
    // "NEW" starts a fresh batch; the two calls after it with an empty flag add to the same
    // buffer.
    sfg_AddSQL(
        QStringLiteral("INSERT INTO STKDept ([CO], [DeptCode], [Description]) VALUES ('C1', 'D1', 'One')"),
        QStringLiteral("NEW"));
    // Fails because the table does not exist; the third statement is part of the same batch and
    // must not reach the table either.
    sfg_AddSQL(QStringLiteral("INSERT INTO NoSuchTable VALUES (1)"), QString());
    sfg_AddSQL(
        QStringLiteral("INSERT INTO STKDept ([CO], [DeptCode], [Description]) VALUES ('C1', 'D2', 'Two')"),
        QString());
    // After a failure the executor returns false, empties the buffer and leaves gErrorMsg blank,
    // as the next three checks show.
    EXPECT_FALSE(gData->vta_ExecSQL(1));
    EXPECT_EQ(gSQL->Count(), 0);
    EXPECT_TRUE(gErrorMsg.isEmpty());
    EXPECT_EQ(Count(QString()), QStringLiteral("0"));

    // Each saved statement ends with " ;" and CRLF, so a split on CRLF with empty parts skipped
    // gives one entry per statement: 3 here, with the failing one at index 1.
    const QStringList saved =
        vtatest::ReadText(StoreErrorFile()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(saved.size(), 3);
    EXPECT_TRUE(saved[1].startsWith(QStringLiteral("INSERT INTO NoSuchTable")));
    EXPECT_TRUE(saved[2].endsWith(QStringLiteral("'Two') ;")));

    // The failure is reported with a single message box. Its text begins with "SQL Error" plus a
    // carriage return and names the failing table.
    ASSERT_EQ(responder.records.size(), 1u);
    EXPECT_EQ(responder.records[0].kind, QStringLiteral("MessageDlg"));
    EXPECT_EQ(responder.records[0].fields.value(QStringLiteral("icon")), QStringLiteral("Error"));
    EXPECT_TRUE(responder.records[0].text.startsWith(QStringLiteral("SQL Error\r")));
    EXPECT_TRUE(responder.records[0].text.contains(QStringLiteral("NoSuchTable")));

    // A second failure replaces the file.
    sfg_AddSQL(QStringLiteral("UPDATE Nowhere SET x = 1"), QStringLiteral("NEW"));
    // The file now holds only this one statement, without any of the earlier three lines.
    EXPECT_FALSE(gData->vta_ExecSQL(1));
    EXPECT_EQ(vtatest::ReadText(StoreErrorFile()), QStringLiteral("UPDATE Nowhere SET x = 1 ;\r\n"));
}

// Another program's write lock outlasts the statement time-out: as on SQL Server, the batch's change is what
// waits, so the time-out is the batch's error and goes the executor's way (rolled back, saved, boxed).
TEST_F(DataModules, ALockTimeOutIsTheBatchsOwnError) {
    // The time-out of 1 is set only while ConnectStore runs and is then put back to 600. The batch
    // below still gives up quickly, so the connection keeps the value that was in force when it
    // was made.
    gData->Vantora.CommandTimeout = 1;
    env.ConnectStore();
    gData->Vantora.CommandTimeout = 600;
    // A second connection to the store file holds an IMMEDIATE (write) transaction until Release,
    // so the batch's insert has to wait for it.
    vtatest::SqliteLock lock(env.StoreDb(), "IMMEDIATE");
    const QString insert =
        QStringLiteral("INSERT INTO STKDept ([CO], [DeptCode], [Description]) VALUES ('C1', 'D1', 'One')");
    sfg_AddSQL(insert, QStringLiteral("NEW"));
    // Starts as true, so the false that is checked can only come from the call.
    bool done = true;
    // The lock time-out must come back as a false result through the executor's failure path, not
    // as an exception.
    EXPECT_NO_THROW(done = gData->vta_ExecSQL(1));
    EXPECT_FALSE(done);
    EXPECT_EQ(vtatest::ReadText(StoreErrorFile()), insert + QStringLiteral(" ;\r\n"));
    ASSERT_EQ(responder.records.size(), 1u);
    EXPECT_TRUE(responder.records[0].text.startsWith(QStringLiteral("SQL Error\r")));
    EXPECT_TRUE(responder.records[0].text.contains(QStringLiteral("locked")))
        << responder.records[0].text.toStdString();
    // The failed batch has been rolled back, so no transaction is left open on the module's
    // connection.
    EXPECT_FALSE(gData->Vantora.InTransaction());
    // The lock is released before counting so that the count is not itself blocked; a count of 0
    // shows that the insert was never committed.
    lock.Release();
    EXPECT_EQ(Count(QString()), QStringLiteral("0"));
}

// The doubled quote in O''Neil stores one quote. The UPDATE in the same batch already sees the row
// inserted before it, giving "O'Neil!".
TEST_F(DataModules, GoodBatchCommitsAndEmptyBufferStartsNothing) {
    env.ConnectStore();
    sfg_AddSQL(QStringLiteral(
                   "INSERT INTO STKDept ([CO], [DeptCode], [Description]) VALUES ('C1', 'D1', 'O''Neil')"),
               QStringLiteral("new"));
    sfg_AddSQL(
        QStringLiteral("UPDATE STKDept SET [Description] = [Description] || '!' WHERE [DeptCode] = 'D1'"),
        QString());
    EXPECT_TRUE(gData->vta_ExecSQL(1));
    EXPECT_EQ(
        vtatest::SystemEnvironment::Scalar(env.StoreDb(), QStringLiteral("SELECT Description FROM STKDept")),
        QStringLiteral("O'Neil!"));

    // An empty buffer needs no connection at all: no transaction is started.
    gData->CloseDB_VTA();
    // A stale value shows that even the empty-buffer path clears gErrorMsg.
    gErrorMsg = QStringLiteral("stale");
    EXPECT_TRUE(gData->vta_ExecSQL(1));
    EXPECT_TRUE(gErrorMsg.isEmpty());
    EXPECT_TRUE(responder.records.empty());
    // No failure happened, so no error file was written.
    EXPECT_FALSE(QFileInfo::exists(StoreErrorFile()));
}

// A failure in the common executor empties the buffer like the store's, but shows no dialog and
// saves its text to CMNSQLError.TXT at the folder root rather than under SQL.
TEST_F(DataModules, CommonExecutorWritesItsOwnFileAndShowsNothing) {
    env.ConnectCommon();
    sfg_AddSQL(QStringLiteral("UPDATE vcVersions SET [Version] = '1' WHERE [PgmName] = 'x'"),
               QStringLiteral("NEW"));
    sfg_AddSQL(QStringLiteral("UPDATE vcMissing SET a = 1"), QString());
    EXPECT_FALSE(cData->cmn_ExecSQL());
    EXPECT_EQ(gSQL->Count(), 0);
    EXPECT_TRUE(responder.records.empty());
    EXPECT_TRUE(vtatest::ReadText(env.Folder() + QStringLiteral("CMNSQLError.TXT"))
                    .contains(QStringLiteral("vcMissing")));
}

TEST_F(DataModules, ConnectingTwiceClosesTheFirstConnection) {
    env.ConnectStore();
    // The session id tells the two connections apart: a different id after the second ConnectStore
    // means a new session was opened.
    const QString first = gData->VTA_GetSPID();
    env.ConnectStore();
    EXPECT_NE(gData->VTA_GetSPID(), first);
    EXPECT_TRUE(gData->Vantora.Connected());
    // The stored string keeps the SQL Server form, with the database folder as Server and the
    // credentials in plain text.
    EXPECT_EQ(gVtaString,
              QStringLiteral("Provider Name=SQL Server;Server=") + env.DbFolder() +
                  QStringLiteral(";Database=store;User ID=svc;Password=store-secret;Login Prompt=False;"
                                 "Connect Timeout=0;"));
}

// The prefix "DataUVTA.VantoraConnect - Failed to connect to database [nope]. Reason: " is 72
// characters long, so a length above 75 requires at least 4 characters of reason after it.
TEST_F(DataModules, ConnectFailuresNameModuleAndDatabase) {
    try {
        gData->ConnectDB_VTA(QString(), env.DbFolder(), QStringLiteral("nope"), QStringLiteral("u"),
                             QStringLiteral("p"), QStringLiteral("N"));
        FAIL() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("DataUVTA.VantoraConnect - Failed to connect to database [nope]. Reason: ")))
            << e.what();
        EXPECT_GT(e.Message().size(), 75);
    }
    // A failed connect leaves the module disconnected.
    EXPECT_FALSE(gData->Vantora.Connected());
    // ConnectDB_Common takes its database name from this global, so the bracketed name in the
    // message is "absent".
    gCmnDBName = QStringLiteral("absent");
    try {
        cData->ConnectDB_Common();
        FAIL() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("DataUCMN.CommonConnect - Failed to connect to database [absent]. Reason: ")))
            << e.what();
    }
}

TEST_F(DataModules, SqlServerThatNeverAnswersTheLoginFailsAsAConnectError) {
    const QString driver = vtatest::FreeTdsDriver();
    // Needs the FreeTDS ODBC driver; the test fails here with that note when the driver is
    // missing.
    ASSERT_FALSE(driver.isEmpty()) << "the FreeTDS ODBC driver (tdsodbc) is not installed";
    // A listener that takes the connection but never answers the login.
    vtatest::SilentServer server;
    // These settings change the shared default engine, so the connect below goes over ODBC to a
    // SQL Server.
    auto& engine = db::DefaultEngine();
    engine.kind = db::EngineKind::SQLServer;
    engine.odbcDriver = driver;
    engine.loginTimeout = 2; // instead of a minute

    QElapsedTimer waited;
    waited.start();
    try {
        gData->ConnectDB_VTA(QString(), QStringLiteral("127.0.0.1,%1").arg(server.Port()),
                             QStringLiteral("VTA01"), QStringLiteral("sa"), QStringLiteral("store-secret"),
                             QStringLiteral("N"));
        FAIL() << "connected to a server that never answered";
    } catch (const rtl::Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("DataUVTA.VantoraConnect - Failed to connect to database [VTA01]. Reason: ")))
            << e.what();
    }
    // The login reached the server and gave up at its time-out, not at once and not much later.
    EXPECT_GE(waited.elapsed(), 1500);
    EXPECT_LT(waited.elapsed(), 30000);
    EXPECT_FALSE(gData->Vantora.Connected());
}

TEST_F(DataModules, CommonConnectionReconnectsAfterALossAndStoreDoesNot) {
    env.ConnectCommon();
    env.ConnectStore();
    // The database files are replaced under the open connections, as after a server restart.
    const QString fresh = env.Folder() + QStringLiteral("fresh.db");
    // Each file is replaced by a copy that also has a Marker table with one row. The open
    // connections were using the removed file, which acts as a lost connection.
    for (const QString& target : {env.CommonDb(), env.StoreDb()}) {
        QFile::remove(fresh);
        QFile::copy(target, fresh);
        vtatest::SystemEnvironment::Exec(
            fresh, QStringLiteral("CREATE TABLE Marker (x TEXT); INSERT INTO Marker VALUES ('new')"));
        QFile::remove(target);
        QFile::rename(fresh, target);
    }

    db::Query common(&cData->VantoraCommon);
    common.SQL << QStringLiteral("INSERT INTO Marker VALUES ('again')");
    // The common connection reconnects and runs the insert on the new file, which gives 2 Marker
    // rows.
    EXPECT_NO_THROW(common.Execute());
    EXPECT_EQ(
        vtatest::SystemEnvironment::Scalar(env.CommonDb(), QStringLiteral("SELECT COUNT(*) FROM Marker")),
        QStringLiteral("2"));

    db::Query store(&gData->Vantora);
    store.SQL << QStringLiteral("INSERT INTO Marker VALUES ('again')");
    // The store connection does not recover: the insert throws and the new file keeps its single
    // row.
    EXPECT_THROW(store.Execute(), rtl::Exception);
    EXPECT_EQ(
        vtatest::SystemEnvironment::Scalar(env.StoreDb(), QStringLiteral("SELECT COUNT(*) FROM Marker")),
        QStringLiteral("1"));
}

// The common module's lost-connection handler rewrites the retry mode it is given.
TEST_F(DataModules, LostConnectionRule) {
    struct Case {
        db::TConnLostCause cause;
        db::TRetryMode proposed;
        db::TRetryMode expected;
    } cases[] = {
        {db::clExecute, db::rmRaise, db::rmReconnectExecute},
        {db::clOpen, db::rmRaise, db::rmReconnect},
        {db::clOther, db::rmRaise, db::rmRaise},
        {db::clOther, db::rmReconnect, db::rmReconnect},
    };
    for (const auto& c : cases) {
        db::TRetryMode mode = c.proposed;
        cData->VantoraCommonConnectionLost(cData->VantoraCommon, c.cause, mode);
        EXPECT_EQ(mode, c.expected);
    }
}

TEST_F(DataModules, ClosingStoreQueriesLeavesTheTriggerQueryOpen) {
    env.ConnectStore();
    for (db::Query* q : {&gData->vQuery1, &gData->qryTamsora}) {
        q->SQL = QStringList{QStringLiteral("SELECT * FROM SvrVIPTrig WITH (NOLOCK)")};
        q->Open();
    }
    // Close_Query_VTA closes vQuery1 but leaves qryTamsora open, and the closed query keeps its
    // SQL text.
    gData->Close_Query_VTA();
    EXPECT_FALSE(gData->vQuery1.Active());
    EXPECT_TRUE(gData->qryTamsora.Active());
    EXPECT_EQ(gData->vQuery1.SQL.size(), 1); // text kept
}

// The suite's string keeps its text, yet a ";" or "=" inside a value cannot redirect the connection:
// a decoy store waits where a misread string would lead.
TEST_F(DataModules, NastyValuesReachTheEngineWhole) {
    struct Case {
        const char* host;
        const char* database;
        const char* user;
        const char* password;
    };
    // Each case hides a separator, an "=" or braces in one value. Leading and trailing blanks
    // check that values are not trimmed.
    const Case cases[] = {
        {"right", "store", "svc", "pa;Server=other"},
        {"right", "store", "u;Database=decoy", "p"},
        {"right", "store", "svc", "x;Password=y;Database=decoy"},
        {"right", "store", ";", ";"},
        {"right", "store", "a=b", "="},
        {"right", "store", "}", "{a}"},
        {"right", "store", " svc ", "  blanks  "},
        {"r;Database=decoy", "st=ore", "svc", "p"},
        {"{x}", "a;b", "svc", "}{"},
        {"right", " blanks ", "svc", "p"},
    };
    // Writes a one-row Marker table to folder/host/database.db, which is where a connection for
    // that host and database lands.
    const auto store = [&](const QString& host, const QString& database, const char* marker) {
        QDir().mkpath(env.Folder() + host);
        vtatest::RunSql(env.Folder() + host + QLatin1Char('/') + database + QStringLiteral(".db"),
                        QStringLiteral("CREATE TABLE IF NOT EXISTS Marker (v TEXT); DELETE FROM Marker;"
                                       " INSERT INTO Marker VALUES ('%1');")
                            .arg(QString::fromLatin1(marker)));
    };
    // Decoys sit where a misread string would lead: Server=other, Database=decoy, and a host cut
    // short at its ";" to "r".
    store(QStringLiteral("other"), QStringLiteral("store"), "decoy");
    store(QStringLiteral("right"), QStringLiteral("decoy"), "decoy");
    store(QStringLiteral("r"), QStringLiteral("decoy"), "decoy");
    for (const Case& c : cases) {
        const QString host = QString::fromUtf8(c.host), database = QString::fromUtf8(c.database),
                      user = QString::fromUtf8(c.user), password = QString::fromUtf8(c.password);
        SCOPED_TRACE(
            (host + QLatin1Char('|') + database + QLatin1Char('|') + user + QLatin1Char('|') + password)
                .toStdString());
        // Puts the "right" marker at the intended location before each connect.
        store(host, database, "right");
        gData->ConnectDB_VTA(QString(), host, database, user, password, QStringLiteral("N"));
        // The stored string is exactly what sfg_BuildUNIConnectionStr gives for the same values.
        // The marker read below shows that the engine itself got the raw values.
        EXPECT_EQ(gVtaString,
                  sfg_BuildUNIConnectionStr(host, database, user, password, QString(), QStringLiteral("N")));
        gData->vLoadQuery1.SQL = QStringList{QStringLiteral("SELECT v FROM Marker")};
        gData->vLoadQuery1.Open();
        // Reading "right" rather than "decoy" proves that the intended file was opened.
        EXPECT_EQ(gData->vLoadQuery1.FieldByName(QStringLiteral("v")).AsString(), QStringLiteral("right"));
        // Closes the load query before the next case reconnects.
        gData->Close_Query_VTA();
    }
}
