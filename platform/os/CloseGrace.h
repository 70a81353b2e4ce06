#pragma once

// Work that a close lets finish for a while, and what the close watch reads of it.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace os {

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
    // True once MayGoOn has answered false since the close request: work was given up for the close.
    static bool WorkGivenUp();

    // From when (monotonic nanoseconds) a close may be carried out by force: promptNs after the request or
    // after the end of the last grace that the close found, but no later than promptNs after that grace's
    // own time ran out; while a grace is in force, promptNs after its time runs out. notes: the notes of the
    // graces in force, the innermost first.
    static int64_t ForcedCloseAtNs(int64_t promptNs, QStringList& notes);

private:
    int64_t fGraceMs;
    QString fNote;
    CloseGrace* fOuter;
};

} // namespace os
