#pragma once

// A watch thread that carries out by force a close that the program has not carried out in time,
// whatever it waits on, and the exit code that stands for the process, which the watch ends it with.

#include <cstdint>

namespace os {

// The code the process is to end with, as the program's state changes; it stands until set again.
void SetExitCode(int code);
// Back to none set.
void ClearExitCode();
// The code that stands; fallback while none is set.
int ExitCode(int fallback = 0);

// From now on, a close that has not ended the process within promptMs of the request (or of the end of
// the last grace) ends it from a thread of its own: the notes of the graces in force and a line saying so
// go to stderr, then the process exits with the code that stands, or exitCode when none is set. A grace
// never holds it beyond its graceMs plus promptMs after the request.
void StartCloseWatch(int64_t promptMs, int exitCode);

} // namespace os
