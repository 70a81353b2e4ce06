#include "platform/os/Memory.h"

#include <malloc.h>

namespace os {

void KeepFreedMemory(size_t largest) {
    // Fixed values also stop the allocator from moving the threshold after each large free.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(largest));
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void ReleaseFreedMemory(size_t keep) {
    if (mallinfo2().fordblks > keep) {
        malloc_trim(0);
    }
}

} // namespace os
