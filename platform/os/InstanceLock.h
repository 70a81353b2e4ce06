#pragma once

// One process per lock file: a lock on a file in a folder of the lock's own, which the system lets go of
// when the process ends, however it ends. The file holds the holder's process id. The file stays when
// the process ends: a second process that still has it open would lock a file that nobody else finds.
//
// Nothing in the folder is taken on trust: the folder must belong to this user (or to root) and be
// writable by nobody else, the file must be a regular file of this user, open to nobody else (mode 0600),
// with no other name, and neither is followed through a symbolic link. Other users can then neither hold
// the lock (a file that they may open, they may lock) nor plant anything in its place. Root also takes
// the folder and file of the user whose folder the lock's folder lies in, and gives that user what it
// makes there, so that a run of root leaves nothing that shuts that user out.

#include "platform/os/UniqueFd.h"

#include <QString>

namespace os {

class InstanceLock {
public:
    // folder: the lock's own folder, made (mode 0700) in its parent when it is missing; fileName: the lock
    // file's name in it, made (mode 0600) when it is missing.
    InstanceLock(const QString& folder, const QString& fileName);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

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
    UniqueFd fFd;
    bool fHeld = false;
    bool fByAnother = false;
    qint64 fHolderPid = 0;
    QString fError;
};

} // namespace os
