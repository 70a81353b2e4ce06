#pragma once

// SIGTERM and SIGINT through a pipe: the handler only writes a byte, so that the program can take the
// signal in its own time (an event loop watching the pipe) and a pause can end on it at once.

#include <cstdint>

namespace os {

// Installs the handlers once; false when the pipe cannot be made.
bool WatchTerminationSignals();
// The pipe's read end; -1 before a watch.
int TerminationSignalFd();
// Empties the pipe; true when a signal had arrived.
bool TakeTerminationSignals();
// Sleeps for ms milliseconds, or less when a termination signal arrives (it stays to be taken); true when
// a signal ended the sleep. Without a watch it just sleeps.
bool SleepUnlessTerminated(int64_t ms);

} // namespace os
