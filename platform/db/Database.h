#pragma once

// The database access layer: connections by connection string, queries, fields, parameters,
// transactions, batches and the lost-connection rule. Engines live under engines/.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace db {

// The suite's connection string read back. Its values are written unquoted, so a value holding ";"
// cannot always be told from the keys after it: a caller that has the values hands them over whole.
struct ConnectionSettings {
    QString provider;
    QString server;
    QString database;
    QString user;
    QString password;
    bool loginPrompt = false;
    int connectTimeout = 0; // seconds; 0 leaves the engine's own login time-out
};
ConnectionSettings ParseConnectionString(const QString& text);

enum class EngineKind { SQLServer, SQLite };

// How servers are reached; set once by the program from its settings.
struct EngineSettings {
    EngineKind kind = EngineKind::SQLServer;
    QString odbcDriver = QStringLiteral("FreeTDS");
    // Seconds an ODBC login may take when the connection string sets no limit: a server that takes the
    // connection and never answers must not hold the service.
    int loginTimeout = 60;
    // Folder against which a relative SQLite server folder is resolved (the executable's folder).
    QString baseFolder;
};
EngineSettings& DefaultEngine();

// What names one database for the engine, whatever the spelling of its settings: for SQLite the file's
// canonical path, for SQL Server the host (without a "tcp:" prefix), the instance or the port (1433 when
// neither is given) and the database name, without regard to case.
QString DatabaseIdentity(const EngineSettings& engine, const ConnectionSettings& settings);

// Asked about every 100 ms while a statement of the embedded engine waits for another program's lock;
// false gives the wait up, and the statement fails as at the end of its time-out. Without a hook a wait
// lasts up to the connection's CommandTimeout. Set once by the program.
using LockWaitHook = std::function<bool()>;
void SetLockWaitHook(LockWaitHook hook);
const LockWaitHook& CurrentLockWaitHook();

class Connection;

// A statement that has waited long for another program's lock tells so once, and once more when that
// wait ends: it got the lock, or gave up (its time-out, or the hook). what: the statement's kind and table
// (sqltext::Summary), none of its values.
struct LockWaitNotice {
    enum Phase { Waiting, GotLock, GaveUp };
    Phase phase;
    const Connection* connection;
    QString what;
    int64_t waitedMs;
};
using LockWaitReport = std::function<void(const LockWaitNotice&)>;
// Set once by the program; a wait is told of once it has lasted afterMs.
void SetLockWaitReport(LockWaitReport report, int64_t afterMs);

// Raised by an engine whose session is gone (server away, database file replaced, removed or written
// over).
class EConnectionLost : public rtl::EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

// The session is gone because its database was replaced under it (a restore: the file renamed over,
// removed or written over): what it read before may be of the database as it was.
class EDatabaseReplaced : public EConnectionLost {
    using EConnectionLost::EConnectionLost;
};

enum TConnLostCause { clExecute, clOpen, clOther };
enum TRetryMode { rmRaise, rmReconnect, rmReconnectExecute };

namespace sqltext {
class Script;
}

class Engine;
class Connection;
class Query;
class RowSource;
struct ResultSet;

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
    // The engine is reached with values as they are, whatever ";" or "=" they hold; text is only
    // what ConnectString gives back.
    void SetConnectString(const QString& text, const ConnectionSettings& values);
    QString ConnectString() const;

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

    // Tests and tools may open with an engine of their own (e.g. an ODBC engine on a raw ODBC string).
    void OpenWith(std::unique_ptr<Engine> engine);
    Engine* CurrentEngine() const { return fEngine.get(); }

private:
    friend class Query;
    friend class ReadTogether;
    // See ReadTogether; kept across a reconnect.
    void HoldReads(bool on);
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
    bool fHoldReads = false;
    std::vector<Query*> fQueries;
};

// Lets the reads of a scope share one snapshot of the connection's database, where the engine gains from
// it (see Engine::HoldReads): the embedded engine then takes and checks its file's lock once for them all,
// not at every statement. Measured side by side for issue 38 (bench.sh --repeat 3): without the upload
// batch's held reads a document takes 15% more CPU in the benchmark's drain; the sign-in's and the
// marking's, which saved under 5%, went.
class ReadTogether {
public:
    explicit ReadTogether(Connection& connection) : fConnection(connection) { fConnection.HoldReads(true); }
    ~ReadTogether() { fConnection.HoldReads(false); }
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

private:
    Connection& fConnection;
};

// One field of the current row.
class Field {
public:
    Field(QString name, QVariant value) : fName(std::move(name)), fValue(std::move(value)) {}
    const QString& Name() const { return fName; }
    bool IsNull() const;
    QVariant Value() const;
    // Text: date-times under the process format settings, numbers in decimal; null is empty.
    QString AsString() const;
    // Whole numbers; a fractional value rounds to nearest, ties to even; text converts or raises; null is 0.
    int32_t AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    QDateTime AsDateTime() const;

private:
    friend class Query;
    template <class Convert> auto Visit(Convert&& convert) const;
    // A cell of rows that an engine holds, converted from them as it is asked for: a text, a number or a
    // null needs no QVariant on the way, and gives what the QVariant would.
    Field(QString name, std::shared_ptr<const RowSource> rows, int row, int column)
        : fName(std::move(name)), fRows(std::move(rows)), fRow(row), fColumn(column) {}

    QString fName;
    QVariant fValue;
    std::shared_ptr<const RowSource> fRows;
    int fRow = 0;
    int fColumn = 0;
};

class Param {
public:
    QString Name;
    QVariant Value;
    void SetAsString(const QString& v) { Value = v; }
    void SetAsInteger(int32_t v) { Value = v; }
    void SetAsLargeInt(int64_t v) { Value = static_cast<qlonglong>(v); }
};

class Query {
public:
    explicit Query(Connection* connection = nullptr);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    QString Name; // for messages
    void SetConnection(Connection* connection);
    Connection* GetConnection() const { return fConnection; }

    // Statement text as lines; the text is the lines joined by CR LF.
    QStringList SQL;
    QString SQLText() const;

    // When false, ":name" in the text is not taken as a parameter.
    bool ParamCheck = true;

    Param& ParamByName(const QString& name);

    void Open(); // runs the statement and fetches every row
    void Close();
    bool Active() const { return fActive; }
    void First();
    void Next();
    bool Eof() const;
    int RecordCount() const;
    // Runs the whole text as one batch (every statement of it).
    void Execute();
    // Rows affected by the last Execute, where the engine tells.
    int RowsAffected() const { return fRowsAffected; }

    int FieldCount() const;
    QString FieldName(int index) const;
    // Raises rtl::EDatabaseError when the result has no such field (the first of equal names wins). Names
    // compare as SameText does, A to Z without regard to case.
    Field FieldByName(const QString& name) const;
    Field FieldByName(QLatin1StringView name) const;
    bool FindField(const QString& name) const;

private:
    friend class Connection;
    QString Label() const;
    void RequireConnection() const;
    void SyncParams() { SyncParams(SQLText(), nullptr); }
    // With read, a text that must be read for its parameters is read into it, for the engine to take up
    // (it views text).
    void SyncParams(const QString& text, std::optional<sqltext::Script>* read);
    template <class View> int IndexOf(View name) const;
    template <class View> Field FieldAt(int index, View name) const;
    // Closes, then runs text (Open's and Execute's common part).
    ResultSet Run(const QString& text, TConnLostCause cause);
    void Take(ResultSet&& result, const QString& text);

    Connection* fConnection = nullptr;
    // The text and the check setting fParams were taken from; a long text is not held for this.
    QString fParamText;
    bool fParamCheckUsed = false;
    bool fParamsKnown = false;
    QString fOpenText;
    std::vector<Param> fParams;
    QStringList fColumns;
    std::vector<std::vector<QVariant>> fRows;
    std::shared_ptr<const RowSource> fSource; // the rows, where the engine hands them over unread
    int fRowCount = 0;
    int fRow = 0;
    bool fActive = false;
    int fRowsAffected = 0;
};

} // namespace db
