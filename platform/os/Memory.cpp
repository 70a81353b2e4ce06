#include "platform/os/Memory.h"

#include <malloc.h>

namespace os {

void KeepFreedMemory() {
    // The largest threshold the allocator takes: only larger buffers are mapped apart. Fixed values also
    // stop the allocator from moving them after each large free.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void ReleaseFreedMemory(size_t keep) {
    if (mallinfo2().fordblks > keep) {
        malloc_trim(0);
    }
}

} // namespace os
