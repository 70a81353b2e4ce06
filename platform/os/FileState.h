#pragma once

// What tells one state of a file from another without opening it: its identity, size and times, as one
// stat gives them. A file rewritten in place keeps its identity but not its times.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace os {

struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileState Of(const struct stat& info);
    // False, with the state left as it was, when the path cannot be stat'ed.
    static bool Read(const char* path, FileState& state);
    bool operator==(const FileState& other) const;
};

} // namespace os
