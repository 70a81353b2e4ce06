#pragma once

// One process per key on this machine: a lock on a file in a folder of the program's own, which the
// system lets go of when the process ends, however it ends. The file holds the holder's process id.
//
// Nothing in the folder is taken on trust: the folder must belong to this user (or to root) and be
// writable by nobody else, the file must be a regular file of this user, and neither is followed through
// a symbolic link. Other users can then neither hold the lock nor plant anything in its place.

#include <QString>

namespace os {

class InstanceLock {
public:
    // name: the program's name, the start of the file's name; key: what one process serves. folder: where
    // the file lies; empty: DefaultFolder(name), made when it is missing.
    InstanceLock(const QString& name, const QString& key, const QString& folder = QString());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The program's own folder in the machine's lock folder, the same for every user and every way of
    // starting the program: /run/lock/<name>.
    static QString DefaultFolder(const QString& name);

    // True when this process holds the lock.
    bool Held() const { return fHeld; }
    // Another process holds it; its process id as the system reports the lock's holder, 0 when the system
    // does not say.
    bool HeldByAnother() const { return fByAnother; }
    qint64 HolderPid() const { return fHolderPid; }
    // Neither: why the lock cannot be taken or trusted, naming the file or folder.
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
