#pragma once

// Whether a file may have changed since it was last asked, told by the kernel as changes happen: a write
// to it, a change of its attributes or links, and a rename or removal of its name or of any folder on the
// way to it. Asking costs one read of a queue that stays empty while nothing happens, where looking at the
// file itself costs a walk of its path and a read of it.
//
// Nothing is watched (every answer is "maybe") where the kernel might not hear of every change: a path
// with a symbolic link on it, a file system that other machines or layers may change (only local disk and
// memory file systems are watched), or no watch to be had.

#include <QByteArray>
#include <vector>

#include "platform/os/UniqueFd.h"

namespace os {

class FileNotice {
public:
    explicit FileNotice(const QByteArray& path);
    FileNotice(const FileNotice&) = delete;
    FileNotice& operator=(const FileNotice&) = delete;

    bool Watching() const { return fQueue.Valid(); }
    // True when nothing happened to the file or its names since the last question (or since the watch
    // began); false once for the changes seen, and always when nothing is watched.
    bool Quiet();

private:
    // A folder on the way, and the one name in it that leads to the file.
    struct Name {
        int watch;
        QByteArray name;
    };

    bool Watch(const QByteArray& absolute);

    UniqueFd fQueue;
    int fFileWatch = -1;
    std::vector<Name> fNames;
};

} // namespace os
