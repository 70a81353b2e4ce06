#pragma once

// One holder at a time for a database, by a lock that belongs to the database itself: every process that
// would serve it finds the same one, from whatever folder it runs and however its settings spell the
// database. With the embedded engine it is a lock file (os::InstanceLock) in a folder of its own beside
// the database's real file, "<name>-lock/<file>.lock"; with SQL Server an exclusive application lock of
// the database, held by a session of its own for as long as the object lives, which keeps out the
// processes of every machine. Taking it neither writes nor creates a database.

#include "platform/db/Database.h"

#include <QString>
#include <memory>

namespace os {
class InstanceLock;
}

namespace db {

class DatabaseLock {
public:
    enum class State {
        Held,          // this process holds it, until the object goes
        HeldByAnother, // another process or session holds it
        NotReached,    // the database is not there to lock (no such file, a login that fails)
        Refused,       // the lock cannot be taken or trusted
    };

    // name: the lock's name, the same for every process that the lock keeps apart (a program's name).
    DatabaseLock(const QString& name, const EngineSettings& engine, const ConnectionSettings& settings);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    State Result() const { return fState; }
    bool Held() const { return fState == State::Held; }
    // The holder's process id where the system reports it (a lock file on this machine); 0 otherwise.
    qint64 HolderPid() const { return fHolderPid; }
    // NotReached or Refused: why.
    const QString& Error() const { return fError; }
    // The lock file, or the application lock and its database.
    const QString& Where() const { return fWhere; }

private:
    void LockFile(const QString& name, const EngineSettings& engine, const ConnectionSettings& settings);
    void LockInServer(const QString& name, const EngineSettings& engine, const ConnectionSettings& settings);

    State fState = State::Refused;
    qint64 fHolderPid = 0;
    QString fError;
    QString fWhere;
    std::unique_ptr<os::InstanceLock> fFile;
    std::unique_ptr<Connection> fSession;
};

} // namespace db
