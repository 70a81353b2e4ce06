#pragma once

// The process's close: SIGTERM, SIGINT and SIGHUP through a pipe (the handler only notes the time and
// writes a byte, so that the program can take the signal in its own time: an event loop watching the
// pipe, a pause that ends on it at once), or the program's own close. A watch thread carries out by force
// a close that the program has not carried out in time, whatever it waits on.

#include <QString>
#include <cstdint>

namespace os {

// Installs the handlers once, lets the calling thread take the three signals (a launcher may have held
// them back) and ignores SIGPIPE, so that a write to a pipe whose reader has gone fails instead of ending
// the process. False when the pipe cannot be made (the handlers are not installed).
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
// Forgets the close request (tests that close the program's objects and go on).
void ForgetCloseRequest();

// Work that a close lets finish for a while: for graceMs after the close request. Graces nest; the
// innermost rules. The note names what a close carried out by force during the grace leaves undone.
class CloseGrace {
public:
    explicit CloseGrace(int64_t graceMs, QString note = QString());
    ~CloseGrace();
    CloseGrace(const CloseGrace&) = delete;
    CloseGrace& operator=(const CloseGrace&) = delete;

    // True when no close was asked for, or while the innermost grace has time left; false after a close
    // outside any grace.
    static bool MayGoOn();

private:
    friend void StartCloseWatch(int64_t promptMs, int exitCode);
    int64_t fGraceMs;
    QString fNote;
    CloseGrace* fOuter;
};

// From now on, a close that has not ended the process within promptMs of the request (or of the end of
// the last grace) ends it from a thread of its own: the notes of the graces in force and a line saying so
// go to stderr, then the process exits with exitCode. A grace never holds it beyond its graceMs plus
// promptMs after the request.
void StartCloseWatch(int64_t promptMs, int exitCode);

} // namespace os
