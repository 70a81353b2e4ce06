/*
 * Holds the till connection and its three queries. The constructor names the connection, sets port
 * 1433 and pooling, routes lost-connection events to the suite's shared rule and binds the queries
 * to the connection. ConnectDB_TIL rebuilds the connection string from the gLoc values, connects
 * through vta_Connect, then fires OnConnectionResult. til_ExecSQL connects on demand, runs the
 * text of gSQL or gSQL2 through vta_RunBuffer and leaves the reason in gErrorMsg on failure.
 */
#include "foundation/DataUTIL.h"

#include "foundation/DataUCMN.h"
#include "foundation/SysFuncGlobal.h"

TtData::TtData() {
    VantoraTILL.Name = QStringLiteral("VantoraTILL");
    VantoraTILL.Port = 1433;
    VantoraTILL.Pooling = true;
    // The lambda forwards to the member handler, so this connection's lost-connection decision is
    // vta_ConnectionLostRule's.
    VantoraTILL.OnConnectionLost = [this](db::Connection& sender, db::TConnLostCause cause,
                                          db::TRetryMode& mode) {
        VantoraTILLConnectionLost(sender, cause, mode);
    };
    for (db::Query* q : {&tUpdSQL, &tLoadQuery1, &tLoadQuery2}) {
        q->SetConnection(&VantoraTILL);
    }
}

bool TtData::ConnectDB_TIL() {
    // An open connection is closed first so that the rebuilt string and settings below take
    // effect.
    if (VantoraTILL.Connected()) {
        VantoraTILL.Close();
    }
    gLocString =
        sfg_BuildUNIConnectionStr(gLocHost, gLocDBName, gLocUser, gLocPswd, gLocConnector, gLocAzure);
    // Local failover is on here, while the store connections in DataUVTA turn it off.
    VantoraTILL.LocalFailover = true;
    // The format names the operation itself; vta_Connect fills %1 with the module, %2 with the
    // database name and %3 with the library's message.
    vta_Connect(VantoraTILL, gLocString, vta_ConnectionValues(gLocHost, gLocDBName, gLocUser, gLocPswd),
                QStringLiteral("%1.ConnectDB_TIL - Failed to connect to database [%2].\r: %3"),
                QStringLiteral("DataUTIL"));
    // The caller reads the result from Connected(), as the next line does.
    VantoraTILLAfterConnect(VantoraTILL);
    return VantoraTILL.Connected();
}

void TtData::Disconnect_TIL() {
    VantoraTILL.Close();
}

void TtData::Close_Query_TIL() {
    for (db::Query* q : {&tUpdSQL, &tLoadQuery1, &tLoadQuery2}) {
        q->Close();
    }
}

void TtData::CloseDB_TIL() {
    if (VantoraTILL.Connected()) {
        Close_Query_TIL();
        VantoraTILL.Close();
    }
}

bool TtData::til_ExecSQL(int32_t xMemoNo) {
    // Connects lazily; when that connection attempt also fails, the buffer is left as it is.
    if (!VantoraTILL.Connected() && !ConnectDB_TIL()) {
        gErrorMsg =
            QStringLiteral("DataUTIL") + QStringLiteral(".til_ExecSQL - Not connected to the TILL database.");
        return false;
    }
    // An xMemoNo of 1 selects gSQL; any other value, 0 or 3 included, selects gSQL2.
    rtl::TStringList& buffer = xMemoNo == 1 ? *gSQL : *gSQL2;
    const QString text = buffer.TakeText();
    // The update query is emptied before vta_RunBuffer fills it with the buffer's statements.
    tUpdSQL.Close();
    tUpdSQL.SQL.clear();
    QString message;
    if (vta_RunBuffer(VantoraTILL, tUpdSQL, text, gSQLPath + QStringLiteral("SQLError-TILL.log"), &message)) {
        return true;
    }
    gErrorMsg = QStringLiteral("DataUTIL") +
                QStringLiteral(".til_ExecSQL - Error Executing SQL Command. Reason: ") + message;
    return false;
}

// An empty OnConnectionResult is skipped, so no handler need be set.
void TtData::VantoraTILLAfterConnect(db::Connection&) {
    if (OnConnectionResult) {
        OnConnectionResult(*this);
    }
}

void TtData::VantoraTILLConnectionLost(db::Connection&, db::TConnLostCause ConnLostCause,
                                       db::TRetryMode& RetryMode) {
    vta_ConnectionLostRule(ConnLostCause, RetryMode);
}
