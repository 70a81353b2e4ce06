/*
 * Keeps the program's lock-wait hook and report settings in function-local statics, and a chain of
 * running statements through gCurrent. Each RunningStatement pushes itself on construction and
 * restores the outer one on destruction, so these scopes must nest. An engine calls
 * LockWaitMayGoOn before each pause, which marks the innermost statement as waiting and reports it
 * once the wait reaches afterMs. The destructor then reports how that reported wait ended.
 */
#include "platform/db/LockWait.h"

#include <exception>

#include "platform/db/engines/SqlText.h"
#include "platform/rtl/Clock.h"

namespace db {

namespace {

LockWaitHook& Hook() {
    static LockWaitHook hook;
    return hook;
}

struct LockWaitReporting {
    LockWaitReport report;
    int64_t afterMs = 0;
};
LockWaitReporting& Reporting() {
    static LockWaitReporting reporting;
    return reporting;
}

RunningStatement* gCurrent = nullptr;

// Milliseconds since a tick count, across its wrap.
int64_t MsSince(uint32_t tick) {
    // The unsigned subtraction wraps, so a start tick of 4294967290 and a current tick of 10 give
    // 16 ms.
    return int64_t(uint32_t(rtl::GetTickCount() - tick));
}

} // namespace

void SetLockWaitHook(LockWaitHook hook) {
    Hook() = std::move(hook);
}

void SetLockWaitReport(LockWaitReport report, int64_t afterMs) {
    Reporting() = LockWaitReporting{std::move(report), afterMs};
}

bool LockWaitMayGoOn() {
    if (gCurrent != nullptr && Reporting().report) {
        gCurrent->Waiting();
    }
    const LockWaitHook& hook = Hook();
    return !hook || hook();
}

RunningStatement::RunningStatement(const Connection& connection, QStringView text)
    : fConnection(connection), fText(text), fOuter(gCurrent), fExceptions(std::uncaught_exceptions()) {
    gCurrent = this;
}

RunningStatement::~RunningStatement() {
    gCurrent = fOuter;
    if (fReported && Reporting().report) {
        // If uncaught_exceptions has risen above the count taken at construction, the scope is
        // being left by a throw, which is reported as GaveUp; otherwise it is GotLock.
        const LockWaitNotice::Phase phase =
            std::uncaught_exceptions() > fExceptions ? LockWaitNotice::GaveUp : LockWaitNotice::GotLock;
        Report(phase);
    }
}

void RunningStatement::Waiting() {
    if (!fWaiting) {
        fWaiting = true;
        fSince = rtl::GetTickCount();
    }
    if (!fReported && MsSince(fSince) >= Reporting().afterMs) {
        fReported = true;
        Report(LockWaitNotice::Waiting);
    }
}

void RunningStatement::Report(LockWaitNotice::Phase phase) const {
    // Its kind and table, never its values: the report goes where the store's data may not.
    const QString what = fText.startsWith(u'<') ? fText.toString() : sqltext::Summary(fText);
    Reporting().report(LockWaitNotice{phase, &fConnection, what, MsSince(fSince)});
}

} // namespace db
