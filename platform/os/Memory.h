#pragma once

// How the process's heap gives memory back to the system.

#include <cstddef>

namespace os {

// Buffers of at least this many bytes are mapped on their own and return to the system when freed.
void MapBuffersApartFrom(size_t bytes);
// Returns the heap's free pages to the system (a large piece of work freed leaves them behind).
void ReleaseFreedMemory();

} // namespace os
