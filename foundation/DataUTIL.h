/*
 * Declares the till database holder, with one connection, three queries bound to it and an
 * optional callback fired after each ConnectDB_TIL; tData holds the instance once one is created.
 */
#pragma once

#include <functional>
#include <memory>

#include "platform/db/Database.h"

class TtData;
using TConnectionResultEvent = std::function<void(TtData& Sender)>;

// The till database; created with the others, never connected by this program.
class TtData {
public:
    TtData();

    db::Connection VantoraTILL;
    db::Query tUpdSQL, tLoadQuery1, tLoadQuery2;

    // Called with the holder after every connection attempt, whether or not it connected.
    TConnectionResultEvent OnConnectionResult;

    bool ConnectDB_TIL();
    void Disconnect_TIL();
    void CloseDB_TIL();
    void Close_Query_TIL();
    bool til_ExecSQL(int32_t xMemoNo);
    void VantoraTILLAfterConnect(db::Connection& Sender);
    void VantoraTILLConnectionLost(db::Connection& Sender, db::TConnLostCause ConnLostCause,
                                   db::TRetryMode& RetryMode);
};

inline std::unique_ptr<TtData> tData;
