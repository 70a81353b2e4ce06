#include "platform/os/CloseGrace.h"

#include "platform/os/TerminationSignals.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <mutex>

namespace os {

namespace {

// The graces in force, the innermost first; the close watch reads them from its thread.
std::mutex gGraceLock;
CloseGrace* gInnermost = nullptr;
// For the close made at gEndedFor: when the last grace that it found ended, and the latest end that
// grace's own time allowed. A close forgotten and made anew finds none of them.
int64_t gEndedFor = 0;
int64_t gGraceEndedAt = 0;
int64_t gGraceCapAt = 0;
// The close for which MayGoOn answered false.
int64_t gGivenUpFor = 0;

} // namespace

// The close watch writes the note straight to stderr: it is masked as every other line there.
CloseGrace::CloseGrace(int64_t graceMs, QString note)
    : fGraceMs(graceMs), fNote(note.isEmpty() ? QString() : rtl::MaskPasswords(note)) {
    const std::lock_guard<std::mutex> hold(gGraceLock);
    fOuter = gInnermost;
    gInnermost = this;
}

CloseGrace::~CloseGrace() {
    const std::lock_guard<std::mutex> hold(gGraceLock);
    gInnermost = fOuter;
    if (const int64_t at = CloseRequestedAtNs(); at != 0) {
        gEndedFor = at;
        gGraceEndedAt = MonotonicNs();
        gGraceCapAt = at + fGraceMs * 1000000;
    }
}

bool CloseGrace::MayGoOn() {
    const int64_t at = CloseRequestedAtNs();
    if (at == 0) {
        return true;
    }
    const int64_t since = (MonotonicNs() - at) / 1000000;
    const std::lock_guard<std::mutex> hold(gGraceLock);
    const bool goOn = gInnermost != nullptr && since < gInnermost->fGraceMs;
    if (!goOn) {
        gGivenUpFor = at;
    }
    return goOn;
}

bool CloseGrace::WorkGivenUp() {
    const int64_t at = CloseRequestedAtNs();
    const std::lock_guard<std::mutex> hold(gGraceLock);
    return at != 0 && gGivenUpFor == at;
}

int64_t CloseGrace::ForcedCloseAtNs(int64_t promptNs, QStringList& notes) {
    const int64_t at = CloseRequestedAtNs();
    const std::lock_guard<std::mutex> hold(gGraceLock);
    const bool ended = at != 0 && gEndedFor == at;
    int64_t deadline = std::max(at, ended ? gGraceEndedAt : 0) + promptNs;
    if (ended) {
        deadline = std::min(deadline, gGraceCapAt + promptNs);
    }
    if (gInnermost != nullptr) {
        deadline = at + gInnermost->fGraceMs * 1000000 + promptNs;
    }
    notes.clear();
    for (const CloseGrace* g = gInnermost; g != nullptr; g = g->fOuter) {
        if (!g->fNote.isEmpty()) {
            notes << g->fNote;
        }
    }
    return deadline;
}

} // namespace os
