#pragma once

// One process per key on this machine: a lock on a file in the machine's lock folder, which the system
// lets go of when the process ends, however it ends. The file holds the holder's process id.

#include <QString>

namespace os {

class InstanceLock {
public:
    // name: the program's name, the start of the file's name; key: what one process serves. folder: where
    // the file lies; empty: /run/lock when it can be written, else /tmp.
    InstanceLock(const QString& name, const QString& key, const QString& folder = QString());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process holds the lock.
    bool Held() const { return fHeld; }
    // Another process holds it: its process id (0 when it has not written it yet).
    bool HeldByAnother() const { return fByAnother; }
    qint64 HolderPid() const { return fHolderPid; }
    // Neither: why the lock could not be tried.
    const QString& Error() const { return fError; }
    const QString& FileName() const { return fFileName; }

private:
    QString fFileName;
    int fFd = -1;
    bool fHeld = false;
    bool fByAnother = false;
    qint64 fHolderPid = 0;
    QString fError;
};

} // namespace os
