/*
 * Captures a file's device, inode, size, modification time and change time from stat, and compares
 * them to detect a change.
 */
#include "platform/os/FileState.h"

namespace os {

namespace {
bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
} // namespace

FileState FileState::Of(const struct stat& info) {
    return FileState{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool FileState::Read(const char* path, FileState& state) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return false;
    }
    state = Of(info);
    return true;
}

// Times are compared to the nanosecond, so a same-size rewrite within one second still differs
// when the clock's resolution shows it.
bool FileState::operator==(const FileState& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           Same(modified, other.modified) && Same(changed, other.changed);
}

} // namespace os
