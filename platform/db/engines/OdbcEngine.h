#pragma once

// The SQL Server engine: one ODBC session (unixODBC). A text runs as one batch, every result of it
// consumed, so an error in a later statement fails the whole batch.

#include "platform/db/ConnectionString.h"
#include "platform/db/engines/Engine.h"

namespace db {

class OdbcEngine : public Engine {
public:
    // connectString is a complete ODBC connection string ("DRIVER=...;..."). sqlServerSession: the
    // server is SQL Server, and the session runs with SET XACT_ABORT ON. loginTimeoutSeconds 0 leaves
    // the driver's own login time-out.
    OdbcEngine(QString connectString, bool sqlServerSession, int loginTimeoutSeconds = 0);
    ~OdbcEngine() override;

    // The ODBC connection string for the server of a suite connection string (see ServerAddress); port is
    // used for a server named without port or instance. It asks FreeTDS for protocol 7.4.
    static QString SqlServerConnectString(const QString& driver, const ConnectionSettings& settings,
                                          int port);
    // A connection string value in braces with "}" doubled. Raises rtl::EDatabaseError for a value in
    // which a "}" is followed by a ";": drivers that end a braced value at the first "}" would take
    // the rest as further keys.
    static QString Braced(const QString& value);

    void Open() override;
    void Close() override;
    bool IsOpen() const override { return fDbc != nullptr && !fLost; }
    void SetCommandTimeout(int seconds) override { fCommandTimeout = seconds; }
    void SetAutoCommit(bool on) override;
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    ResultSet Run(const QString& sql, const std::vector<Param>& params, bool wantRows) override;

private:
    void ApplyAutoCommit(bool on);
    void EndTransaction(bool commit);
    [[noreturn]] void Raise(short handleType, void* handle, const QString& fallback);
    void Check(short rc, short handleType, void* handle, const QString& what);

    QString fConnectString;
    bool fSqlServer;
    int fLoginTimeout;
    int fCommandTimeout = 0;
    void* fEnv = nullptr;
    void* fDbc = nullptr;
    bool fLost = false;
    bool fAutoCommit = true;
    bool fExplicit = false; // a transaction started while autocommit is on
};

} // namespace db
