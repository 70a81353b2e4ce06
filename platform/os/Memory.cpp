#include "platform/os/Memory.h"

#include <malloc.h>

namespace os {

void MapBuffersApartFrom(size_t bytes) {
    // A fixed threshold also stops the allocator from raising it after each large free.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
}

void ReleaseFreedMemory(size_t keep) {
    if (mallinfo2().fordblks > keep) {
        malloc_trim(0);
    }
}

} // namespace os
