#pragma once

// A statement that waits for another program's lock: the program's say in how long it waits (the hook),
// and the report of a long wait. The engines wait; they know neither the connection nor the statement,
// which the connection and its queries make known while the engine runs (RunningStatement).

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>

namespace db {

class Connection;

// Asked about every 100 ms while a statement of the embedded engine waits for another program's lock;
// false gives the wait up, and the statement fails as at the end of its time-out. Without a hook a wait
// lasts up to the connection's CommandTimeout. Set once by the program.
using LockWaitHook = std::function<bool()>;
void SetLockWaitHook(LockWaitHook hook);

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

// Asked by an engine before each pause of a lock wait: notes the wait for its report, then asks the
// program's hook. False gives the wait up.
bool LockWaitMayGoOn();

// The statement that runs now on a connection, for the report of a long lock wait; text: the statement,
// or the call in angle brackets ("<Commit>"). It must outlive the scope.
class RunningStatement {
public:
    RunningStatement(const Connection& connection, QStringView text);
    ~RunningStatement();
    RunningStatement(const RunningStatement&) = delete;
    RunningStatement& operator=(const RunningStatement&) = delete;

private:
    friend bool LockWaitMayGoOn();
    void Waiting();
    void Report(LockWaitNotice::Phase phase) const;

    const Connection& fConnection;
    QStringView fText;
    RunningStatement* fOuter;
    int fExceptions;
    bool fWaiting = false;
    bool fReported = false;
    uint32_t fSince = 0; // tick count when the wait began
};

} // namespace db
