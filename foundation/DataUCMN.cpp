/*
 * Holds the helpers that every data module uses and the common-database module. vta_Connect opens
 * a connection and turns any failure into one formatted database error. vta_RunBuffer runs one
 * whole text on an update query, optionally inside a transaction, and on failure writes the text
 * to an error file and returns false. vta_ConnectionLostRule is the retry rule that each
 * lost-connection handler applies. TcData binds its eight queries to VantoraCommon, connects from
 * the gCmn globals, and runs gSQL through vta_RunBuffer.
 */
#include "foundation/DataUCMN.h"

#include "foundation/SysFuncGlobal.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// A loss during execution reconnects and runs the statement again, and a loss while opening only
// reconnects; any other cause leaves the mode that the caller passed in.
void vta_ConnectionLostRule(db::TConnLostCause cause, db::TRetryMode& retryMode) {
    if (cause == db::clExecute) {
        retryMode = db::rmReconnectExecute;
    } else if (cause == db::clOpen) {
        retryMode = db::rmReconnect;
    }
}

// The provider is always SQL Server, whatever connector the connect string was built for.
db::ConnectionSettings vta_ConnectionValues(const QString& xServer, const QString& xDBase,
                                            const QString& xUser, const QString& xPswd) {
    db::ConnectionSettings values;
    values.provider = QStringLiteral("SQL Server");
    values.server = xServer;
    values.database = xDBase;
    values.user = xUser;
    values.password = xPswd;
    return values;
}

// Any std::exception becomes an EDatabaseError whose format gets the module as %1, the database as
// %2 and the reason as %3, so the format "%1.CommonConnect ..." reads "DataUCMN.CommonConnect -
// Failed to connect to database [X]. Reason: ...".
void vta_Connect(db::Connection& connection, const QString& connectString,
                 const db::ConnectionSettings& values, const QString& failureFormat, const QString& module) {
    try {
        connection.SetConnectString(connectString, values);
        connection.Open();
    } catch (const std::exception& e) {
        throw rtl::EDatabaseError(failureFormat.arg(module, values.database, rtl::ErrorMessage(e)));
    }
}

bool vta_RunBuffer(db::Connection& connection, db::Query& update, const QString& text,
                   const QString& errorFile, QString* databaseMessage, bool useTransaction) {
    if (useTransaction) {
        connection.StartTransaction();
    }
    // The text is the statement whole (split at its line breaks it would be copied again); the query
    // lets go of it afterwards, so no batch stays in memory until the next one.
    struct Release {
        // Declared before the try, Release runs only when the function leaves, after the catch
        // block has written update.SQL to the error file.
        db::Query& update;
        ~Release() { update.SQL.clear(); }
    } release{update};
    try {
        update.SetConnection(&connection);
        // Closes whatever the query held from an earlier run before the new text is set.
        update.Close();
        update.SQL = QStringList{text};
        update.Execute();
        if (useTransaction) {
            connection.Commit();
        }
        return true;
    } catch (const std::exception& e) {
        // Rollback is tried only while a transaction is still open; if it fails too, the original
        // error is still the one reported.
        if (useTransaction && connection.InTransaction()) {
            try {
                connection.Rollback();
            } catch (const std::exception&) {
                // the connection is gone; the server has dropped the transaction with it
            }
        }
        QFile file(errorFile);
        QDir().mkpath(QFileInfo(errorFile).absolutePath());
        // If the error file cannot be created, an EInOutError is thrown in place of the database
        // error, and false is never returned.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw rtl::EInOutError(QStringLiteral("Cannot create %1: %2").arg(errorFile, file.errorString()));
        }
        // The single text is written with a trailing CRLF, and its own line breaks are kept as
        // they are.
        for (const QString& line : update.SQL) {
            file.write((line + QStringLiteral("\r\n")).toUtf8());
        }
        file.close();
        if (databaseMessage != nullptr) {
            *databaseMessage = rtl::ErrorMessage(e);
        }
        return false;
    }
}

TcData::TcData() {
    VantoraCommon.Name = QStringLiteral("VantoraCommon");
    VantoraCommon.Port = 1433;
    VantoraCommon.Pooling = true;
    VantoraCommon.OnConnectionLost = [this](db::Connection& sender, db::TConnLostCause cause,
                                            db::TRetryMode& retryMode) {
        VantoraCommonConnectionLost(sender, cause, retryMode);
    };
    for (db::Query* q : {&vcUpdSQL, &vcLoadQuery1, &vcUpdTemplate, &qryServices, &vcQuery1, &vcQuery2,
                         &vcQuery3, &vcImages}) {
        q->SetConnection(&VantoraCommon);
    }
    // ParamCheck is turned off on every query except vcUpdSQL and vcUpdTemplate.
    for (db::Query* q : {&vcLoadQuery1, &qryServices, &vcQuery1, &vcQuery2, &vcQuery3, &vcImages}) {
        q->ParamCheck = false;
    }
}

bool TcData::ConnectDB_Common() {
    if (VantoraCommon.Connected()) {
        VantoraCommon.Close();
    }
    // The connect string is rebuilt from the gCmn globals at each connect, so a change to them
    // takes effect at the next connect, and gCmnString keeps the string last used.
    gCmnString =
        sfg_BuildUNIConnectionStr(gCmnHost, gCmnDBName, gCmnUser, gCmnPswd, gCmnConnector, gCmnAzure);
    VantoraCommon.LocalFailover = true;
    vta_Connect(VantoraCommon, gCmnString, vta_ConnectionValues(gCmnHost, gCmnDBName, gCmnUser, gCmnPswd),
                QStringLiteral("%1.CommonConnect - Failed to connect to database [%2]. Reason: %3"),
                QStringLiteral("DataUCMN"));
    return VantoraCommon.Connected();
}

void TcData::CloseDB_Common() {
    VantoraCommon.Close();
}

// Closes every query of the module and leaves the connection open.
void TcData::Close_Query_Common() {
    for (db::Query* q : {&vcUpdSQL, &vcLoadQuery1, &vcUpdTemplate, &qryServices, &vcQuery1, &vcQuery2,
                         &vcQuery3, &vcImages}) {
        q->Close();
    }
}

// Always runs gSQL, and writes a failed text to a file in the program folder itself rather than in
// its SQL subfolder.
bool TcData::cmn_ExecSQL() {
    const QString text = gSQL->TakeText();
    return vta_RunBuffer(VantoraCommon, vcUpdSQL, text, gEXEPath + QStringLiteral("CMNSQLError.TXT"),
                         nullptr);
}

void TcData::VantoraCommonConnectionLost(db::Connection&, db::TConnLostCause ConnLostCause,
                                         db::TRetryMode& RetryMode) {
    vta_ConnectionLostRule(ConnLostCause, RetryMode);
}
