#pragma once

// The process's close: SIGTERM, SIGINT and SIGHUP through a pipe (the handler only notes the time and
// writes a byte, so that the program can take the signal in its own time: an event loop watching the
// pipe, a pause that ends on it at once), or the program's own close.

#include <cstdint>

namespace os {

// Installs the handlers once, lets the calling thread take the three signals (they may have been held
// back until now) and ignores SIGPIPE, so that a write to a pipe whose reader has gone fails instead of
// ending the process. False when the pipes cannot be made: then the three signals keep their default
// actions, and are let through, so that they still end the process.
bool WatchTerminationSignals();
// The pipe's read end; -1 before a watch.
int TerminationSignalFd();
// Empties the pipe; true when a signal had arrived.
bool TakeTerminationSignals();
// Sleeps for ms milliseconds, or less when a termination signal arrives (it stays to be taken); true when
// a signal ended the sleep. Without a watch it just sleeps.
bool SleepUnlessTerminated(int64_t ms);

// The program asks for its own close (its window closes): counted as a signal is.
void RequestClose();
// True once a termination signal arrived or RequestClose was called.
bool CloseRequested();
// Milliseconds since the first close request; -1 before any.
int64_t MsSinceCloseRequested();
// The first termination signal that arrived (SIGTERM, SIGINT or SIGHUP); 0 while none did.
int FirstTerminationSignal();
// Forgets the close request (tests that close the program's objects and go on).
void ForgetCloseRequest();

// The monotonic clock in nanoseconds, and when the first close request came by it (0 while none).
int64_t MonotonicNs();
int64_t CloseRequestedAtNs();
// A second read end that every close request wakes, for a watch of the close on a thread of its own;
// -1 before a watch. Its reader empties it.
int CloseNoticeFd();

} // namespace os
