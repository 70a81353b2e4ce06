#include "platform/os/FileNotice.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>

namespace os {

namespace {

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kNameEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

// File systems whose every change passes through this kernel.
bool LocalFileSystem(const char* path) {
    struct statfs info {};
    if (::statfs(path, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

FileNotice::FileNotice(const QByteArray& path) {
    const QByteArray absolute =
        QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(path))));
    if (!Watch(absolute)) {
        fQueue.Reset();
        fNames.clear();
    }
}

bool FileNotice::Watch(const QByteArray& absolute) {
    // A link on the way would need the folders of both its names watched: such a path is looked at instead.
    char resolved[PATH_MAX];
    if (::realpath(absolute.constData(), resolved) == nullptr || absolute != resolved ||
        !LocalFileSystem(resolved)) {
        return false;
    }
    fQueue.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fQueue) {
        return false;
    }
    fFileWatch = inotify_add_watch(fQueue.Get(), resolved, kFileEvents | IN_DONT_FOLLOW);
    if (fFileWatch < 0) {
        return false;
    }
    // Each folder from the file's own up to the root, with the name in it that leads on.
    QByteArray rest = absolute;
    for (qsizetype slash = rest.lastIndexOf('/'); slash >= 0; slash = rest.lastIndexOf('/')) {
        const QByteArray name = rest.mid(slash + 1);
        rest.truncate(slash);
        const QByteArray folder = rest.isEmpty() ? QByteArray("/") : rest;
        const int watch = inotify_add_watch(fQueue.Get(), folder.constData(), kNameEvents | IN_DONT_FOLLOW);
        if (watch < 0) {
            return false;
        }
        fNames.push_back({watch, name});
    }
    return true;
}

bool FileNotice::Quiet() {
    if (!fQueue) {
        return false;
    }
    bool quiet = true;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fQueue.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Empty (EAGAIN), or a queue that cannot be read: the latter is no answer.
            return quiet && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->wd == fFileWatch || event->len == 0) {
                quiet = false; // the file itself, a folder itself, a lost watch or an overflowed queue
                continue;
            }
            for (const Name& name : fNames) {
                if (name.watch == event->wd && name.name == event->name) {
                    quiet = false;
                }
            }
        }
    }
}

} // namespace os
