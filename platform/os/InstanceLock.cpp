#include "platform/os/InstanceLock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace os {

namespace {

QString LockFolder(const QString& folder) {
    if (!folder.isEmpty()) {
        return folder;
    }
    // Shared by every user and every service of the machine (a service's private /tmp is not).
    const QString run = QStringLiteral("/run/lock");
    return ::access(QFile::encodeName(run).constData(), W_OK | X_OK) == 0 ? run : QStringLiteral("/tmp");
}

} // namespace

InstanceLock::InstanceLock(const QString& name, const QString& key, const QString& folder) {
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    fFileName =
        LockFolder(folder) + QLatin1Char('/') + name + QLatin1Char('-') + hash + QStringLiteral(".lock");
    const QByteArray path = QFile::encodeName(fFileName);
    bool writable = true;
    fFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fFd < 0 && errno == EACCES) {
        // Another user's instance made the file; a lock needs no right to write it.
        writable = false;
        fFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fFd < 0) {
        fError = QStringLiteral("%1: %2").arg(fFileName, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (::flock(fFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            fByAnother = true;
            char text[32] = {};
            const ssize_t got = ::pread(fFd, text, sizeof text - 1, 0);
            fHolderPid = got > 0 ? QByteArray(text, int(got)).trimmed().toLongLong() : 0;
        } else {
            fError = QStringLiteral("%1: %2").arg(fFileName, QString::fromLocal8Bit(std::strerror(error)));
        }
        ::close(fFd);
        fFd = -1;
        return;
    }
    fHeld = true;
    if (writable) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fFd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fFd, pid.constData(), size_t(pid.size()), 0);
        }
    }
}

InstanceLock::~InstanceLock() {
    if (fFd >= 0) {
        ::close(fFd); // lets go of the lock; the file stays for the next instance
    }
}

} // namespace os
