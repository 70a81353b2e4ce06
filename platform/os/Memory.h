#pragma once

// How the process's heap gives memory back to the system.

#include <cstddef>

namespace os {

// Freed buffers of up to largest bytes stay with the heap for the next piece of work instead of going
// back to the system at every free: giving pages back and faulting them in again costs more than the
// copying that fills them. Larger buffers are mapped apart, grow without a copy and go back when freed.
// ReleaseFreedMemory decides when the heap's pages go back.
void KeepFreedMemory(size_t largest);
// Returns the heap's free pages to the system once they add up to more than keep bytes (a large piece of
// work freed leaves them behind). Fewer are kept for the next piece of work.
void ReleaseFreedMemory(size_t keep);

} // namespace os
