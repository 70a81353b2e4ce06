#include "platform/os/FileNotice.h"

#include "platform/os/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <linux/magic.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/vfs.h>

namespace os {

namespace {

constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF |
                                 IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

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

// One queue for every notice of the process, and the notices.
struct Queue {
    UniqueFd fd{inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    std::vector<std::unique_ptr<FileNotice>> notices;
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

} // namespace

FileNotice* FileNotice::For(const QByteArray& path) {
    const QByteArray absolute =
        QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(path))));
    // A link on the way would need the folders of both its names watched: such a path is looked at instead.
    char resolved[PATH_MAX];
    if (::realpath(absolute.constData(), resolved) == nullptr || absolute != resolved ||
        !LocalFileSystem(resolved)) {
        return nullptr;
    }
    Queue& queue = TheQueue();
    if (!queue.fd) {
        return nullptr;
    }
    auto found = std::find_if(queue.notices.begin(), queue.notices.end(),
                              [&](const std::unique_ptr<FileNotice>& n) { return n->fPath == absolute; });
    if (found == queue.notices.end()) {
        queue.notices.push_back(std::unique_ptr<FileNotice>(new FileNotice(absolute)));
        found = queue.notices.end() - 1;
    }
    // Again at each call: the file or a folder at the path may be another than at the last.
    return (*found)->Watch(queue.fd.Get()) ? found->get() : nullptr;
}

bool FileNotice::Watch(int queue) {
    const int file = inotify_add_watch(queue, fPath.constData(), kFileEvents);
    if (file < 0) {
        return false;
    }
    if (std::find(fFileWatches.begin(), fFileWatches.end(), file) == fFileWatches.end()) {
        fFileWatches.push_back(file);
    }
    // Each folder from the file's own up to the root, with the name in it that leads on.
    QByteArray rest = fPath;
    for (qsizetype slash = rest.lastIndexOf('/'); slash >= 0; slash = rest.lastIndexOf('/')) {
        Name name{-1, rest.mid(slash + 1)};
        rest.truncate(slash);
        name.watch = inotify_add_watch(queue, rest.isEmpty() ? "/" : rest.constData(), kNameEvents);
        if (name.watch < 0) {
            return false;
        }
        if (std::none_of(fNames.begin(), fNames.end(),
                         [&](const Name& n) { return n.watch == name.watch && n.name == name.name; })) {
            fNames.push_back(std::move(name));
        }
    }
    return true;
}

bool FileNotice::Tells(int watch, const char* name, bool named) const {
    if (std::find(fFileWatches.begin(), fFileWatches.end(), watch) != fFileWatches.end()) {
        return true;
    }
    // A folder's own move or removal, or its watch lost, is told without a name.
    return std::any_of(fNames.begin(), fNames.end(),
                       [&](const Name& n) { return n.watch == watch && (!named || n.name == name); });
}

void FileNotice::Drain() {
    Queue& queue = TheQueue();
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(queue.fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                // A queue that cannot be read tells nothing for sure.
                for (const std::unique_ptr<FileNotice>& notice : queue.notices) {
                    ++notice->fChanges;
                }
            }
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            for (const std::unique_ptr<FileNotice>& notice : queue.notices) {
                // An overflowed queue may have lost any change.
                if (event->wd < 0 || notice->Tells(event->wd, event->name, event->len > 0)) {
                    ++notice->fChanges;
                }
            }
        }
    }
}

quint64 FileNotice::Seen() {
    Drain();
    return fChanges;
}

bool FileNotice::Quiet(quint64& seen) {
    Drain();
    const bool quiet = fChanges == seen;
    seen = fChanges;
    return quiet;
}

} // namespace os
