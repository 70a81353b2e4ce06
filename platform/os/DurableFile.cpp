#include "platform/os/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace os {

namespace {

QString SystemError(const QString& what, int error) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool SyncFolder(const QString& fileName, QString& error) {
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(QString::fromLocal8Bit(folder), errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced) {
        error = SystemError(QString::fromLocal8Bit(folder), syncError);
    }
    return synced;
}

} // namespace

bool WriteFileDurably(const QString& fileName, const QByteArray& bytes, QString& error) {
    const QString temporary = fileName + QStringLiteral(".tmp");
    const QByteArray path = QFile::encodeName(temporary);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = SystemError(temporary, errno);
        return false;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = SystemError(temporary, n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(path.constData());
            return false;
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        error = SystemError(temporary, errno);
        ::close(fd);
        ::unlink(path.constData());
        return false;
    }
    if (::close(fd) != 0 || ::rename(path.constData(), QFile::encodeName(fileName).constData()) != 0) {
        error = SystemError(fileName, errno);
        ::unlink(path.constData());
        return false;
    }
    return SyncFolder(fileName, error);
}

} // namespace os
