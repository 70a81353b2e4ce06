/*
 * Declares the holder of the Vantora store connection and the second connection RemoteDB, each
 * with update and load queries that the constructor binds to it. Callers fill gSQL or gSQL2 and
 * call vta_ExecSQL, vta_ExecSQL_NoTrans or rem_ExecSQL with 1, or another number for gSQL2. All
 * three share the private ExecBuffer. gData holds the instance once one is created.
 */
#pragma once

#include <QString>
#include <memory>

#include "platform/db/Database.h"

// The database of the store being served, and a second store connection that nothing connects.
class TgData {
public:
    TgData();

    db::Connection Vantora;
    db::Query vUpdSQL, vUpdTemplate, vLoadQuery1, vLoadQuery2;
    db::Query vQuery1, vQuery2, vQuery3, vQuery4, vQuery5, vQuery6, vQuery7, vQuery8, vQuery9, vQuery10,
        vQuery11, vQuery12, vQuery13, vQuery14, vQuery15;
    // Bound to Vantora with ParamCheck off, but not closed by Close_Query_VTA.
    db::Query qryTamsora;

    db::Connection RemoteDB;
    db::Query remUpdSQL, remLoadQuery1, remQryTrig;

    bool ConnectDB_VTA(const QString& xDBConnector, const QString& xHost, const QString& xDBase,
                       const QString& xUser, const QString& xPswd, const QString& xAzure);
    void CloseDB_VTA();
    void Disconnect_VTA();
    void Close_Query_VTA();
    bool vta_ExecSQL(int32_t xMemoNo);
    bool vta_ExecSQL_NoTrans(int32_t xMemoNo);
    QString VTA_GetSPID();
    void VantoraConnectionLost(db::Connection& Sender, db::TConnLostCause ConnLostCause,
                               db::TRetryMode& RetryMode);

    bool ConnectDB_Remote(const QString& xDBConnector, const QString& xHost, const QString& xDBase,
                          const QString& xUser, const QString& xPswd, const QString& xAzure);
    void CloseDB_Remote();
    void Close_Query_Remote();
    bool rem_ExecSQL(int32_t xMemoNo);
    void RemoteDBConnectionLost(db::Connection& Sender, db::TConnLostCause ConnLostCause,
                                db::TRetryMode& RetryMode);

private:
    // Runs the buffer that xMemoNo selects on the given connection with the given update query. On
    // failure it writes the statements to errorFile, shows the message and returns false.
    bool ExecBuffer(db::Connection& connection, db::Query& update, int32_t xMemoNo, const QString& errorFile,
                    bool useTransaction);
};

inline std::unique_ptr<TgData> gData;
