#pragma once

// How the process's heap gives memory back to the system.

#include <cstddef>

namespace os {

// Freed memory stays with the heap for the next piece of work, buffers up to the allocator's limit for
// that included, instead of going back to the system at every free: giving pages back and faulting them
// in again costs more than the copying that fills them. ReleaseFreedMemory decides when they go back.
void KeepFreedMemory();
// Returns the heap's free pages to the system once they add up to more than keep bytes (a large piece of
// work freed leaves them behind). Fewer are kept for the next piece of work.
void ReleaseFreedMemory(size_t keep);

} // namespace os
