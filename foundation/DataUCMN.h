#pragma once

#include <memory>

#include "platform/db/Database.h"

// The suite's common database.
class TcData {
public:
    TcData();

    db::Connection VantoraCommon;
    db::Query vcUpdSQL, vcLoadQuery1, vcUpdTemplate, qryServices, vcQuery1, vcQuery2, vcQuery3, vcImages;

    bool ConnectDB_Common();
    void CloseDB_Common();
    void Close_Query_Common();
    bool cmn_ExecSQL();
    void VantoraCommonConnectionLost(db::Connection& Sender, db::TConnLostCause ConnLostCause,
                                     db::TRetryMode& RetryMode);
};

inline std::unique_ptr<TcData> cData;

// The lost-connection rule of every connection of the suite.
void vta_ConnectionLostRule(db::TConnLostCause cause, db::TRetryMode& retryMode);
// The values that a connection string of sfg_BuildUNIConnectionStr holds, as they were given.
db::ConnectionSettings vta_ConnectionValues(const QString& xServer, const QString& xDBase,
                                            const QString& xUser, const QString& xPswd);
// Connects with the suite's connection string and its values (the engine gets the values, so a ";"
// inside a password cannot name another server); any error becomes one with the given text (module,
// operation, database name and the library's message).
void vta_Connect(db::Connection& connection, const QString& connectString,
                 const db::ConnectionSettings& values, const QString& failureFormat, const QString& module);
// Runs a whole buffer in one transaction on a connection with its update query. On failure: rollback,
// the statement text written to errorFile (one line per buffer line), and false.
bool vta_RunBuffer(db::Connection& connection, db::Query& update, const QString& text,
                   const QString& errorFile, QString* databaseMessage, bool useTransaction = true);
