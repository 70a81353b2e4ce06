/*
 * Replaces a file atomically by writing a sibling ".tmp" file, syncing it, renaming it over the
 * target and then syncing the folder. A scope guard removes the temporary file on every failure
 * before the rename. Errors come back as text built from the path and the system's reason.
 */
#include "platform/os/DurableFile.h"

#include "platform/os/SystemError.h"
#include "platform/os/UniqueFd.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace os {

namespace {

QString SystemError(const QString& what, int error) {
    return what + QStringLiteral(": ") + SystemErrorText(error);
}

// Syncing the folder's descriptor makes the rename itself durable, not only the file's data.
bool SyncFolder(const QString& fileName, QString& error) {
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.Get()) != 0) {
        error = SystemError(QString::fromLocal8Bit(folder), errno);
        return false;
    }
    return true;
}

// The temporary file goes unless it was renamed into place.
struct Temporary {
    QByteArray path;
    bool renamed = false;
    // Runs on every early return after the open, so no half-written ".tmp" file stays behind.
    ~Temporary() {
        if (!renamed) {
            ::unlink(path.constData());
        }
    }
};

} // namespace

bool WriteFileDurably(const QString& fileName, const QByteArray& bytes, QString& error, bool* folderSynced) {
    if (folderSynced != nullptr) {
        *folderSynced = false;
    }
    const QString temporary = fileName + QStringLiteral(".tmp");
    // O_NOFOLLOW refuses a symbolic link planted at the temporary name. O_TRUNC drops what an
    // earlier failed run left there.
    UniqueFd fd(::open(QFile::encodeName(temporary).constData(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        error = SystemError(temporary, errno);
        return false;
    }
    Temporary made{QFile::encodeName(temporary)};
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.Get(), bytes.constData() + written, size_t(bytes.size() - written));
        // An interrupted write is retried without counting any bytes.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes would loop forever, so it is reported as ENOSPC.
        if (n <= 0) {
            error = SystemError(temporary, n < 0 ? errno : ENOSPC);
            return false;
        }
        written += n;
    }
    if (::fsync(fd.Get()) != 0) {
        error = SystemError(temporary, errno);
        return false;
    }
    // A failing close may report a delayed write error, so the rename only happens after a clean
    // close.
    if (!fd.Close() || ::rename(made.path.constData(), QFile::encodeName(fileName).constData()) != 0) {
        error = SystemError(fileName, errno);
        return false;
    }
    // After the rename the temporary name no longer exists, so the guard must not unlink it.
    made.renamed = true;
    // The file is in place whatever the folder's sync gives; a power cut may still lose the rename.
    const bool synced = SyncFolder(fileName, error);
    if (folderSynced != nullptr) {
        *folderSynced = synced;
    }
    // True here even when the folder sync failed; only folderSynced and error tell that.
    return true;
}

} // namespace os
