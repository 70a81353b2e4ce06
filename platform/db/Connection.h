#pragma once

// A connection by connection string: one session of the engine that the process's engine settings choose,
// its transactions, and the lost-connection rule.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/db/ConnectionLost.h"
#include "platform/db/ConnectionString.h"

namespace db {

class Connection;
class Engine;
class Query;

enum TConnLostCause { clExecute, clOpen, clOther };
enum TRetryMode { rmRaise, rmReconnect, rmReconnectExecute };

using ConnectionLostHandler =
    std::function<void(Connection& sender, TConnLostCause cause, TRetryMode& retryMode)>;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QString Name; // for messages
    void SetConnectString(const QString& text);
    // The engine is reached with values as they are, whatever ";" or "=" they hold; text only says that
    // there is a connection string.
    void SetConnectString(const QString& text, const ConnectionSettings& values);

    // Settings of the connection, taken at Open. Pooling off: a closed connection keeps nothing of its
    // session, so a database restored between two sessions is read afresh.
    bool Pooling = false;
    bool LocalFailover = false;
    bool AutoCommit = true;
    int Port = 1433;
    // Seconds a statement may wait for the server, or for another program's lock, before it fails; 0 waits
    // without limit.
    int CommandTimeout = 600;

    void Open();  // raises rtl::EDatabaseError with the engine's message
    void Close(); // closing a closed connection does nothing
    bool Connected() const;

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // Raised only while LocalFailover is on.
    ConnectionLostHandler OnConnectionLost;

    // Opens with an engine of the caller's (an ODBC engine on a raw ODBC string, an engine that records).
    void OpenWith(std::unique_ptr<Engine> engine);

private:
    friend class Query;
    // Runs op; a lost session goes through the failover rule (handler, reconnect, run again).
    void Guarded(TConnLostCause cause, const std::function<void()>& op);
    void OpenEngine();
    void Reconnect();
    void SyncAutoCommit();
    void RequireConnected() const;

    std::unique_ptr<Engine> fEngine;
    QString fConnectString;
    ConnectionSettings fSettings;
    bool fInTransaction = false;
    bool fEngineAutoCommit = true;
    std::vector<Query*> fQueries;
};

} // namespace db
