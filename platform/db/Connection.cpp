/*
 * Runs one database session through an engine object the connection owns. Open builds the engine
 * from the parsed settings, or reopens one given to OpenWith, and OpenEngine hands it pooling,
 * command timeout and autocommit. Transaction calls pass through Guarded, which applies the
 * lost-connection rule. Queries listed in fQueries are closed with the connection. fInTransaction
 * tracks the transaction the engine holds, and fEngineAutoCommit holds the mode last given to the
 * engine, so a change to AutoCommit reaches the engine between transactions.
 */
#include "platform/db/Connection.h"

#include "platform/db/EngineFactory.h"
#include "platform/db/LockWait.h"
#include "platform/db/Query.h"
#include "platform/db/SqlTrace.h"
#include "platform/db/engines/Engine.h"

namespace db {

Connection::Connection() = default;

// Each registered query is closed and its back pointer cleared, so a query that outlives this
// connection no longer refers to it.
Connection::~Connection() {
    for (Query* q : fQueries) {
        q->Close();
        q->fConnection = nullptr;
    }
    if (fEngine) {
        fEngine->Close();
    }
}

void Connection::SetConnectString(const QString& text) {
    SetConnectString(text, ParseConnectionString(text));
}

void Connection::SetConnectString(const QString& text, const ConnectionSettings& values) {
    fConnectString = text;
    fSettings = values;
}

// Opens the engine and gives it the connection's settings.
void Connection::OpenEngine() {
    fEngine->SetPooling(Pooling);
    fEngine->SetCommandTimeout(CommandTimeout); // the open itself may wait for a lock
    {
        // Registering the open as the running statement lets a long lock wait during it be
        // reported as "<Open>". The inner scope ends that registration before autocommit is set.
        const RunningStatement running(*this, u"<Open>");
        fEngine->Open();
    }
    fEngine->SetAutoCommit(AutoCommit);
    fEngineAutoCommit = AutoCommit;
}

void Connection::Open() {
    // Closing first ends every registered query and clears the transaction flag, so reopening an
    // open connection starts a fresh session.
    Close();
    // Without a connection string, an engine given to OpenWith opens again.
    if (!fConnectString.isEmpty() || !fEngine) {
        // A connection string makes a new engine here even when OpenWith gave one earlier; the old
        // engine is released by the assignment.
        fEngine = CreateEngine(DefaultEngine(), fSettings, Port);
    }
    OpenEngine();
}

void Connection::OpenWith(std::unique_ptr<Engine> engine) {
    Close();
    fEngine = std::move(engine);
    OpenEngine();
}

void Connection::Close() {
    for (Query* q : fQueries) {
        q->Close();
    }
    if (fEngine) {
        fEngine->Close();
    }
    fInTransaction = false;
}

bool Connection::Connected() const {
    return fEngine && fEngine->IsOpen();
}

void Connection::RequireConnected() const {
    if (!Connected()) {
        throw rtl::EDatabaseError((Name.isEmpty() ? QStringLiteral("Connection") : Name) +
                                  QStringLiteral(": not connected to the database"));
    }
}

void Connection::SyncAutoCommit() {
    // Applying it is deferred while a transaction is open, because switching autocommit then would
    // change the transaction the engine holds. The next Guarded call outside a transaction applies
    // it.
    if (fEngineAutoCommit != AutoCommit && !fInTransaction) {
        fEngine->SetAutoCommit(AutoCommit);
        fEngineAutoCommit = AutoCommit;
    }
}

void Connection::Reconnect() {
    fEngine->Close();
    OpenEngine();
}

// The loop runs op at most twice. On the first EConnectionLost with LocalFailover on,
// OnConnectionLost picks a mode (rmRaise if there is no handler), and either reconnect mode
// reconnects. op runs again only for rmReconnectExecute, outside a transaction, with a cause other
// than clOther. Example: an Execute loses its session under autocommit, the handler answers
// rmReconnectExecute, the engine reopens and the statement runs once more. A second loss, or any
// other exception, propagates.
void Connection::Guarded(TConnLostCause cause, const std::function<void()>& op) {
    bool retried = false;
    for (;;) {
        try {
            SyncAutoCommit();
            op();
            return;
        } catch (const EConnectionLost&) {
            // The flag is captured before it is cleared, so the retry decision below still knows
            // the lost session held a transaction.
            const bool inTransaction = fInTransaction;
            fInTransaction = false; // the server ended it with the session
            if (!LocalFailover || retried) {
                throw;
            }
            TRetryMode mode = rmRaise;
            if (OnConnectionLost) {
                OnConnectionLost(*this, cause, mode);
            }
            if (mode == rmRaise) {
                throw;
            }
            Reconnect();
            // Work of a lost transaction is gone; running its last statement alone would be wrong.
            if (mode != rmReconnectExecute || inTransaction || cause == clOther) {
                throw;
            }
            retried = true;
        }
    }
}

void Connection::StartTransaction() {
    RequireConnected();
    if (fInTransaction) {
        throw rtl::EDatabaseError(QStringLiteral("A transaction is already active"));
    }
    sqltrace::Call(QStringLiteral("<StartTransaction>"));
    const RunningStatement running(*this, u"<StartTransaction>");
    Guarded(clOther, [this] { fEngine->StartTransaction(); });
    // Set only after the engine call returns, so a start that throws leaves the flag clear.
    fInTransaction = true;
}

void Connection::Commit() {
    RequireConnected();
    sqltrace::Call(QStringLiteral("<Commit>"));
    const RunningStatement running(*this, u"<Commit>");
    Guarded(clOther, [this] { fEngine->Commit(); });
    // Cleared only after the commit returns. A commit that fails with an error other than a lost
    // session leaves the flag set for a later Rollback.
    fInTransaction = false;
}

void Connection::Rollback() {
    // A session that is gone has nothing left to roll back.
    if (!Connected()) {
        fInTransaction = false;
        return;
    }
    // The guard clears fInTransaction when Rollback leaves, whether the engine's rollback returned
    // or threw.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{fInTransaction};
    sqltrace::Call(QStringLiteral("<Rollback>"));
    Guarded(clOther, [this] { fEngine->Rollback(); });
}

bool Connection::InTransaction() const {
    return fInTransaction;
}

} // namespace db
