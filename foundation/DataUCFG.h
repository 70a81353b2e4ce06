/*
 * Holds the two connections, each with an update query and a load query. The two Connect methods
 * and the two ExecSQL methods perform one operation aimed at one database or the other, and both
 * lost-connection handlers apply one shared retry rule.
 */
#pragma once

#include <QString>
#include <memory>

#include "platform/db/Database.h"

// The control and configuration databases; created with the others, never connected by this program.
class TcfgData {
public:
    TcfgData();

    db::Connection ControlDB, ConfigDB;
    db::Query conUpdSQL, conLoadQuery1, cfgUpdSQL, cfgLoadQuery1;

    bool ConnectDB_CON(const QString& xDBConnector, const QString& xHost, const QString& xDBase,
                       const QString& xUser, const QString& xPswd, const QString& xAzure);
    bool ConnectDB_CFG(const QString& xDBConnector, const QString& xHost, const QString& xDBase,
                       const QString& xUser, const QString& xPswd, const QString& xAzure);
    // An xMemoNo of 1 runs the text of gSQL, and any other value runs the text of gSQL2.
    bool con_ExecSQL(int32_t xMemoNo);
    bool cfg_ExecSQL(int32_t xMemoNo);
    void ControlDBConnectionLost(db::Connection& Sender, db::TConnLostCause ConnLostCause,
                                 db::TRetryMode& RetryMode);
    void ConfigDBConnectionLost(db::Connection& Sender, db::TConnLostCause ConnLostCause,
                                db::TRetryMode& RetryMode);
};

inline std::unique_ptr<TcfgData> cfgData;
