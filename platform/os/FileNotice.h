#pragma once

// Whether a file may have changed since it was last asked, told by the kernel as changes happen: a write
// to it, a change of its attributes or links, and a rename or removal of its name or of any folder on the
// way to it. Asking costs one read of a queue that stays empty while nothing happens, where looking at the
// file itself costs a walk of its path and a read of it.
//
// The kernel tells of writes by system calls, not of stores through a shared writable mapping of the file.
// Nothing is watched where the kernel might not hear of every change: a path with a symbolic link on it, a
// file system that other machines or layers may change (only local disk and memory file systems are
// watched), or no watch to be had. One thread asks.

#include <QByteArray>
#include <QtGlobal>
#include <vector>

namespace os {

class FileNotice {
public:
    // The notice of the file at path (absolute, or in the working folder), now watching the file at the
    // path and the folders on its way; null where it cannot be watched. A notice and its watches last as
    // long as the process: a watch given back makes the kernel wait for milliseconds.
    static FileNotice* For(const QByteArray& path);

    // The changes told so far: where a first Quiet counts from.
    quint64 Seen();
    // True when nothing happened to the file or its names since seen; seen then becomes now.
    bool Quiet(quint64& seen);

private:
    // A folder on the way, and the one name in it that leads to the file.
    struct Name {
        int watch;
        QByteArray name;
    };

    explicit FileNotice(QByteArray path) : fPath(std::move(path)) {}
    bool Watch(int queue);
    bool Tells(int watch, const char* name, bool named) const;
    static void Drain();

    const QByteArray fPath;        // absolute, without a link
    std::vector<int> fFileWatches; // of each file that has been at the path
    std::vector<Name> fNames;
    quint64 fChanges = 0;
};

} // namespace os
