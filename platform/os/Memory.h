#pragma once

// How the process's heap gives memory back to the system.

#include <cstddef>

namespace os {

// Buffers of at least this many bytes are mapped on their own and return to the system when freed.
void MapBuffersApartFrom(size_t bytes);
// Returns the heap's free pages to the system once they add up to more than keep bytes (a large piece of
// work freed leaves them behind). Fewer are kept for the next piece of work: returning them costs the
// system calls and the page faults of taking them back.
void ReleaseFreedMemory(size_t keep);

} // namespace os
