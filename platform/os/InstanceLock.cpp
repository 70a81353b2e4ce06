#include "platform/os/InstanceLock.h"

#include "platform/os/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace os {

namespace {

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

QString GroupName(gid_t gid) {
    if (const group* entry = ::getgrgid(gid)) {
        return QString::fromLocal8Bit(entry->gr_name);
    }
    return QString::number(gid);
}

// Why the folder cannot be trusted, empty when it can: anyone else who may write it could remove the
// file while it is held, or plant one of theirs before it is made. Each reason is named.
QString FolderDoubt(const QString& path, const struct stat& folder, const struct stat& parent) {
    const uid_t self = ::geteuid();
    QStringList why;
    if (folder.st_uid != self && folder.st_uid != 0 && (self != 0 || folder.st_uid != parent.st_uid)) {
        why << (self == 0 ? QStringLiteral("belongs to user %1 and the folder it lies in to user %2")
                                .arg(UserName(folder.st_uid), UserName(parent.st_uid))
                          : QStringLiteral("belongs to user %1 and this process runs as user %2")
                                .arg(UserName(folder.st_uid), UserName(self)));
    }
    const bool group = (folder.st_mode & S_IWGRP) != 0;
    const bool all = (folder.st_mode & S_IWOTH) != 0;
    if (group || all) {
        const QString byGroup = QStringLiteral("group ") + GroupName(folder.st_gid);
        const QString byAll = QStringLiteral("every user");
        why << QStringLiteral("may be written by ") + (group && all
                                                           ? byGroup + QStringLiteral(" and by ") + byAll
                                                       : group ? byGroup
                                                               : byAll);
    }
    return why.isEmpty() ? QString()
                         : QStringLiteral("the folder %1 %2").arg(path, why.join(QStringLiteral("; it ")));
}

// The lock's folder, made when it is missing, open; none with the reason in error when it cannot be made,
// opened or trusted. What root makes in a folder of another user is that user's, who could not use it
// otherwise.
UniqueFd OpenFolder(const QString& path, struct stat& folder, QString& error) {
    const QFileInfo where(path);
    const QByteArray leaf = QFile::encodeName(where.fileName());
    const UniqueFd parent(
        ::open(QFile::encodeName(where.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!parent || ::fstat(parent.Get(), &above) != 0) {
        error =
            QStringLiteral("the folder %1 cannot be opened: %2").arg(where.path(), SystemErrorText(errno));
        return UniqueFd();
    }
    const bool made = ::mkdirat(parent.Get(), leaf.constData(), 0700) == 0;
    const int makeError = errno;
    UniqueFd dir(made || makeError == EEXIST ? ::openat(parent.Get(), leaf.constData(),
                                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                             : -1);
    const int openError = errno;
    const bool statted = dir ? ::fstat(dir.Get(), &folder) == 0
                             : ::fstatat(parent.Get(), leaf.constData(), &folder, AT_SYMLINK_NOFOLLOW) == 0;
    if (!made && makeError != EEXIST) {
        error = QStringLiteral("the folder %1 cannot be made: %2").arg(path, SystemErrorText(makeError));
    } else if (statted && !S_ISDIR(folder.st_mode)) {
        error = QStringLiteral("%1 is not a folder (a symbolic link or a file)").arg(path);
    } else if (!dir || !statted) {
        error = statted ? FolderDoubt(path, folder, above) : QString();
        if (error.isEmpty()) {
            error = QStringLiteral("the folder %1 cannot be opened: %2")
                        .arg(path, SystemErrorText(dir ? errno : openError));
        }
    } else if (made && ::geteuid() == 0 && above.st_uid != 0 &&
               (::fchown(dir.Get(), above.st_uid, above.st_gid) != 0 || ::fstat(dir.Get(), &folder) != 0)) {
        error = QStringLiteral("the folder %1 cannot be given to user %2: %3")
                    .arg(path, UserName(above.st_uid), SystemErrorText(errno));
    } else {
        error = FolderDoubt(path, folder, above);
    }
    if (!error.isEmpty()) {
        dir.Reset();
    }
    return dir;
}

// The lock file in the folder, made when it is missing, open for writing; none with the reason in error
// when it cannot be trusted. A FIFO must not block the open, and nothing that is not a regular file of
// ours, for us alone, with no other name is written. Root gives a file of its own to the folder's owner.
UniqueFd OpenFile(int dir, const QString& path, const struct stat& folder, struct stat& file,
                  QString& error) {
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    const uid_t self = ::geteuid();
    UniqueFd fd(
        ::openat(dir, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    const int openError = errno;
    const bool statted = fd ? ::fstat(fd.Get(), &file) == 0
                            : ::fstatat(dir, name.constData(), &file, AT_SYMLINK_NOFOLLOW) == 0;
    if (statted && S_ISLNK(file.st_mode)) {
        error = QStringLiteral("%1 is a symbolic link").arg(path);
    } else if (statted && !S_ISREG(file.st_mode)) {
        error = QStringLiteral("%1 is not a regular file").arg(path);
    } else if (statted && file.st_uid != self && (self != 0 || file.st_uid != folder.st_uid)) {
        error = QStringLiteral("%1 belongs to user %2").arg(path, UserName(file.st_uid));
    } else if (statted && file.st_nlink != 1) {
        // Another name of some other file: what is written here would be written there.
        error = QStringLiteral("%1 has another name (a hard link)").arg(path);
    } else if (statted && (file.st_mode & 077) != 0) {
        // Whoever may open the file may lock it.
        error = QStringLiteral("%1 is open to other users (mode %2)")
                    .arg(path, QString::number(file.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
    } else if (!fd || !statted) {
        error = QStringLiteral("%1: %2").arg(path, SystemErrorText(fd ? errno : openError));
    } else if (file.st_uid == 0 && folder.st_uid != 0 &&
               ::fchown(fd.Get(), folder.st_uid, folder.st_gid) != 0) {
        error = QStringLiteral("%1 cannot be given to user %2: %3")
                    .arg(path, UserName(folder.st_uid), SystemErrorText(errno));
    }
    if (!error.isEmpty()) {
        fd.Reset();
    }
    return fd;
}

} // namespace

InstanceLock::InstanceLock(const QString& folder, const QString& fileName) {
    const QString lockFolder = QDir::cleanPath(folder);
    fFileName = lockFolder + QLatin1Char('/') + fileName;

    struct stat info {};
    const UniqueFd dir = OpenFolder(lockFolder, info, fError);
    if (!dir) {
        return;
    }
    struct stat file {};
    UniqueFd fd = OpenFile(dir.Get(), fFileName, info, file, fError);
    if (!fd) {
        return;
    }

    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            fByAnother = true;
            fHolderPid = FlockHolder(file);
        } else {
            fError = QStringLiteral("%1: %2").arg(fFileName, SystemErrorText(error));
        }
        return;
    }
    fHeld = true;
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd.Get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd.Get(), pid.constData(), size_t(pid.size()), 0);
    }
    fFd = std::move(fd); // held until the lock goes: closing it lets go of the lock; the file stays
}

} // namespace os
