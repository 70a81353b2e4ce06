/*
 * Manages the store connection Vantora and the second connection RemoteDB, with the queries the
 * constructor binds to each. Both connect through ConnectStore, which closes an open connection,
 * rebuilds gVtaString and connects with pooling, local failover and autocommit off. The three
 * ExecSQL methods share ExecBuffer. It picks gSQL or gSQL2, returns true at once for an empty
 * buffer, runs the text through vta_RunBuffer and shows the database message in a dialog on
 * failure. RemoteDB's lost-connection events go to the suite's shared rule.
 */
#include "foundation/DataUVTA.h"

#include "foundation/DataUCMN.h"
#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Dialogs.h"

namespace {
const QString kConnectFailure =
    QStringLiteral("%1.VantoraConnect - Failed to connect to database [%2]. Reason: %3");

// gVtaString is shared, so connecting RemoteDB replaces the string last built for Vantora. With
// AutoCommit off, changes reach the database only through the commit of a transaction.
void ConnectStore(db::Connection& connection, const QString& xHost, const QString& xDBase,
                  const QString& xUser, const QString& xPswd, const QString& xDBConnector,
                  const QString& xAzure) {
    if (connection.Connected()) {
        connection.Close();
    }
    gVtaString = sfg_BuildUNIConnectionStr(xHost, xDBase, xUser, xPswd, xDBConnector, xAzure);
    connection.Pooling = false;
    connection.LocalFailover = false;
    connection.AutoCommit = false;
    vta_Connect(connection, gVtaString, vta_ConnectionValues(xHost, xDBase, xUser, xPswd), kConnectFailure,
                QStringLiteral("DataUVTA"));
}
} // namespace

TgData::TgData() {
    Vantora.Name = QStringLiteral("Vantora");
    RemoteDB.Name = QStringLiteral("RemoteDB");
    // Only RemoteDB gets a handler here; the queries below are bound before any connection is
    // made.
    RemoteDB.OnConnectionLost = [this](db::Connection& sender, db::TConnLostCause cause,
                                       db::TRetryMode& mode) { RemoteDBConnectionLost(sender, cause, mode); };
    for (db::Query* q : {&vUpdSQL, &vUpdTemplate}) {
        q->SetConnection(&Vantora);
    }
    // ParamCheck is turned off for these Vantora read queries only, not for vUpdSQL, vUpdTemplate
    // or the RemoteDB queries.
    for (db::Query* q : {&vLoadQuery1, &vLoadQuery2, &vQuery1, &vQuery2, &vQuery3, &vQuery4, &vQuery5,
                         &vQuery6, &vQuery7, &vQuery8, &vQuery9, &vQuery10, &vQuery11, &vQuery12, &vQuery13,
                         &vQuery14, &vQuery15, &qryTamsora}) {
        q->SetConnection(&Vantora);
        q->ParamCheck = false;
    }
    for (db::Query* q : {&remUpdSQL, &remLoadQuery1, &remQryTrig}) {
        q->SetConnection(&RemoteDB);
    }
}

bool TgData::ConnectDB_VTA(const QString& xDBConnector, const QString& xHost, const QString& xDBase,
                           const QString& xUser, const QString& xPswd, const QString& xAzure) {
    // Connection errors come from vta_Connect with the kConnectFailure text, so the false result
    // covers only a call that returns without connecting.
    ConnectStore(Vantora, xHost, xDBase, xUser, xPswd, xDBConnector, xAzure);
    return Vantora.Connected();
}

void TgData::CloseDB_VTA() {
    Vantora.Close();
}

// Same as CloseDB_VTA; the queries are not closed first, unlike CloseDB_TIL.
void TgData::Disconnect_VTA() {
    CloseDB_VTA();
}

// Closes the read queries but not vUpdSQL, vUpdTemplate or qryTamsora.
void TgData::Close_Query_VTA() {
    for (db::Query* q :
         {&vLoadQuery1, &vLoadQuery2, &vQuery1, &vQuery2, &vQuery3, &vQuery4, &vQuery5, &vQuery6, &vQuery7,
          &vQuery8, &vQuery9, &vQuery10, &vQuery11, &vQuery12, &vQuery13, &vQuery14, &vQuery15}) {
        q->Close();
    }
}

bool TgData::ExecBuffer(db::Connection& connection, db::Query& update, int32_t xMemoNo,
                        const QString& errorFile, bool useTransaction) {
    // gErrorMsg is cleared even on success; on failure the reason goes to a dialog, not to
    // gErrorMsg as in til_ExecSQL.
    gErrorMsg.clear();
    rtl::TStringList& buffer = xMemoNo == 1 ? *gSQL : *gSQL2;
    // An empty buffer counts as success without touching the connection, so no transaction is
    // opened.
    if (buffer.Count() == 0) {
        return true;
    }
    const QString text = buffer.TakeText();
    QString message;
    if (vta_RunBuffer(connection, update, text, errorFile, &message, useTransaction)) {
        return true;
    }
    ui::MessageDlg(QStringLiteral("SQL Error\r") + message, ui::MsgIcon::Error);
    return false;
}

bool TgData::vta_ExecSQL(int32_t xMemoNo) {
    return ExecBuffer(Vantora, vUpdSQL, xMemoNo, gEXEPath + QStringLiteral("SQL/SQLError-Vantora.TXT"), true);
}

// Same as vta_ExecSQL but with useTransaction false, so the buffer does not run inside one
// transaction.
bool TgData::vta_ExecSQL_NoTrans(int32_t xMemoNo) {
    return ExecBuffer(Vantora, vUpdSQL, xMemoNo, gEXEPath + QStringLiteral("SQL/SQLError-Vantora.TXT"),
                      false);
}

// Uses a temporary query on Vantora, so no shared query is disturbed. It returns the server
// session id as text, for example "57".
QString TgData::VTA_GetSPID() {
    db::Query query(&Vantora);
    try {
        query.SQL.append(QStringLiteral("SELECT @@SPID AS SPID"));
        query.Open();
        return query.FieldByName(QStringLiteral("SPID")).AsString();
    } catch (const std::exception& e) {
        sfg_ErrorDlg(QStringLiteral("999999"),
                     QStringLiteral("SQL Error on Table: SPID :-\r") + rtl::ErrorMessage(e),
                     QStringLiteral("Uni"), QStringLiteral("VTA_GetSPID"));
        // After the error dialog the exception is rethrown, so the caller never receives an empty
        // id.
        throw;
    }
}

void TgData::VantoraConnectionLost(db::Connection&, db::TConnLostCause ConnLostCause,
                                   db::TRetryMode& RetryMode) {
    vta_ConnectionLostRule(ConnLostCause, RetryMode);
}

bool TgData::ConnectDB_Remote(const QString& xDBConnector, const QString& xHost, const QString& xDBase,
                              const QString& xUser, const QString& xPswd, const QString& xAzure) {
    // Connects RemoteDB with the same settings as Vantora and overwrites gVtaString.
    ConnectStore(RemoteDB, xHost, xDBase, xUser, xPswd, xDBConnector, xAzure);
    return RemoteDB.Connected();
}

void TgData::CloseDB_Remote() {
    RemoteDB.Close();
}

void TgData::Close_Query_Remote() {
    for (db::Query* q : {&remLoadQuery1, &remUpdSQL, &remQryTrig}) {
        q->Close();
    }
}

bool TgData::rem_ExecSQL(int32_t xMemoNo) {
    // RemoteDB failures are written to a separate error file under gEXEPath.
    return ExecBuffer(RemoteDB, remUpdSQL, xMemoNo, gEXEPath + QStringLiteral("SQL/SQLError-RemoteDB.TXT"),
                      true);
}

void TgData::RemoteDBConnectionLost(db::Connection&, db::TConnLostCause ConnLostCause,
                                    db::TRetryMode& RetryMode) {
    vta_ConnectionLostRule(ConnLostCause, RetryMode);
}
