#include "platform/os/InstanceLock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace os {

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString UserName(uid_t uid) {
    if (const passwd* user = ::getpwuid(uid)) {
        return QString::fromLocal8Bit(user->pw_name);
    }
    return QString::number(uid);
}

// The holder of a flock on the file, as the system lists it in /proc/locks ("1: FLOCK ADVISORY WRITE
// <pid> <major>:<minor>:<inode> 0 EOF", major and minor in hex); 0 when it is not listed. The pid written
// into the file may be a run's that has not yet replaced it, or one long gone.
qint64 FlockHolder(const struct stat& file) {
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QString id = QStringLiteral("%1:%2:%3")
                           .arg(major(file.st_dev), 2, 16, QLatin1Char('0'))
                           .arg(minor(file.st_dev), 2, 16, QLatin1Char('0'))
                           .arg(file.st_ino);
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
        // A lock that others wait for is listed as "1: -> FLOCK ...".
        if (fields.size() >= 6 && fields[1] == QLatin1String("FLOCK") && fields[5] == id) {
            return fields[4].toLongLong();
        }
    }
    return 0;
}

} // namespace

QString InstanceLock::DefaultFolder(const QString& name) {
    return QStringLiteral("/run/lock/") + name;
}

InstanceLock::InstanceLock(const QString& name, const QString& key, const QString& folder) {
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString lockFolder = folder.isEmpty() ? DefaultFolder(name) : folder;
    const QString baseName = name + QLatin1Char('-') + hash + QStringLiteral(".lock");
    fFileName = lockFolder + QLatin1Char('/') + baseName;
    const QByteArray folderPath = QFile::encodeName(lockFolder);
    const uid_t self = ::geteuid();

    if (folder.isEmpty() && ::mkdir(folderPath.constData(), 0700) != 0 && errno != EEXIST) {
        fError = QStringLiteral("the folder %1 cannot be made: %2").arg(lockFolder, SystemError(errno));
        return;
    }
    const int dir = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        const int error = errno;
        fError =
            error == ELOOP || error == ENOTDIR
                ? QStringLiteral("%1 is not a folder (a symbolic link or a file)").arg(lockFolder)
                : QStringLiteral("the folder %1 cannot be opened: %2").arg(lockFolder, SystemError(error));
        return;
    }
    struct stat info {};
    if (::fstat(dir, &info) != 0 || (info.st_uid != self && info.st_uid != 0) ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        fError = QStringLiteral("the folder %1 belongs to user %2 or may be written by others")
                     .arg(lockFolder, UserName(info.st_uid));
        ::close(dir);
        return;
    }

    // A FIFO must not block the open, and nothing that is not a regular file of ours is written.
    const QByteArray fileName = QFile::encodeName(baseName);
    fFd = ::openat(dir, fileName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    const int openError = errno;
    struct stat file {};
    const bool statted = fFd >= 0 ? ::fstat(fFd, &file) == 0
                                  : ::fstatat(dir, fileName.constData(), &file, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dir);
    if (statted && S_ISLNK(file.st_mode)) {
        fError = QStringLiteral("%1 is a symbolic link").arg(fFileName);
    } else if (statted && !S_ISREG(file.st_mode)) {
        fError = QStringLiteral("%1 is not a regular file").arg(fFileName);
    } else if (statted && file.st_uid != self) {
        fError = QStringLiteral("%1 belongs to user %2").arg(fFileName, UserName(file.st_uid));
    } else if (fFd < 0 || !statted) {
        fError = QStringLiteral("%1: %2").arg(fFileName, SystemError(fFd < 0 ? openError : errno));
    }
    if (!fError.isEmpty()) {
        if (fFd >= 0) {
            ::close(fFd);
            fFd = -1;
        }
        return;
    }

    if (::flock(fFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            fByAnother = true;
            fHolderPid = FlockHolder(file);
        } else {
            fError = QStringLiteral("%1: %2").arg(fFileName, SystemError(error));
        }
        ::close(fFd);
        fFd = -1;
        return;
    }
    fHeld = true;
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fFd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fFd, pid.constData(), size_t(pid.size()), 0);
    }
}

InstanceLock::~InstanceLock() {
    if (fFd >= 0) {
        ::close(fFd); // lets go of the lock; the file stays for the next instance
    }
}

} // namespace os
