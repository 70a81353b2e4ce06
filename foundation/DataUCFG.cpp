/*
 * Sets up the control and configuration connections and gives both the same connect, run and
 * lost-connection rules. Connect closes an open connection, sets failover, builds the connect
 * string from the given values and opens through vta_Connect, which throws a database error on
 * failure. Exec runs the whole text of one of the two global SQL buffers on the database's update
 * query, and a failure writes that text to one error file.
 */
#include "foundation/DataUCFG.h"

#include "foundation/DataUCMN.h"
#include "foundation/SysFuncGlobal.h"

namespace {
// Returns whether the connection is open afterwards; a failed open surfaces as the exception from
// vta_Connect and not as false.
bool Connect(db::Connection& connection, const QString& xDBConnector, const QString& xHost,
             const QString& xDBase, const QString& xUser, const QString& xPswd, const QString& xAzure) {
    if (connection.Connected()) {
        connection.Close();
    }
    connection.LocalFailover = true;
    vta_Connect(connection, sfg_BuildUNIConnectionStr(xHost, xDBase, xUser, xPswd, xDBConnector, xAzure),
                vta_ConnectionValues(xHost, xDBase, xUser, xPswd),
                QStringLiteral("%1.VantoraConnect - Failed to connect to database [%2]. Reason: %3"),
                QStringLiteral("DataUCFG"));
    return connection.Connected();
}

bool Exec(db::Connection& connection, db::Query& update, int32_t xMemoNo) {
    // An xMemoNo of 1 picks gSQL, and any other value, 0 or 3 for example, picks gSQL2.
    rtl::TStringList& buffer = xMemoNo == 1 ? *gSQL : *gSQL2;
    const QString text = buffer.TakeText();
    // With no place given for the database message, the error file is the only record a failure
    // leaves.
    return vta_RunBuffer(connection, update, text, gEXEPath + QStringLiteral("SQL/SQLError-Config.TXT"),
                         nullptr);
}
} // namespace

TcfgData::TcfgData() {
    ControlDB.Name = QStringLiteral("ControlDB");
    ConfigDB.Name = QStringLiteral("ConfigDB");
    // Both connections get the same port and pooling.
    for (db::Connection* c : {&ControlDB, &ConfigDB}) {
        c->Port = 1433;
        c->Pooling = true;
    }
    // The handlers capture this; it stays valid because both connections are members of this
    // object.
    ControlDB.OnConnectionLost = [this](db::Connection& s, db::TConnLostCause cause, db::TRetryMode& mode) {
        ControlDBConnectionLost(s, cause, mode);
    };
    ConfigDB.OnConnectionLost = [this](db::Connection& s, db::TConnLostCause cause, db::TRetryMode& mode) {
        ConfigDBConnectionLost(s, cause, mode);
    };
    // Each database's update and load queries are bound to its connection; vta_RunBuffer binds the
    // update query again before each run.
    conUpdSQL.SetConnection(&ControlDB);
    conLoadQuery1.SetConnection(&ControlDB);
    cfgUpdSQL.SetConnection(&ConfigDB);
    cfgLoadQuery1.SetConnection(&ConfigDB);
}

bool TcfgData::ConnectDB_CON(const QString& xDBConnector, const QString& xHost, const QString& xDBase,
                             const QString& xUser, const QString& xPswd, const QString& xAzure) {
    return Connect(ControlDB, xDBConnector, xHost, xDBase, xUser, xPswd, xAzure);
}

bool TcfgData::ConnectDB_CFG(const QString& xDBConnector, const QString& xHost, const QString& xDBase,
                             const QString& xUser, const QString& xPswd, const QString& xAzure) {
    return Connect(ConfigDB, xDBConnector, xHost, xDBase, xUser, xPswd, xAzure);
}

bool TcfgData::con_ExecSQL(int32_t xMemoNo) {
    return Exec(ControlDB, conUpdSQL, xMemoNo);
}

bool TcfgData::cfg_ExecSQL(int32_t xMemoNo) {
    return Exec(ConfigDB, cfgUpdSQL, xMemoNo);
}

void TcfgData::ControlDBConnectionLost(db::Connection&, db::TConnLostCause ConnLostCause,
                                       db::TRetryMode& RetryMode) {
    vta_ConnectionLostRule(ConnLostCause, RetryMode);
}

void TcfgData::ConfigDBConnectionLost(db::Connection&, db::TConnLostCause ConnLostCause,
                                      db::TRetryMode& RetryMode) {
    vta_ConnectionLostRule(ConnLostCause, RetryMode);
}
