/*
 * Holds the exit code the process is to end with in an atomic, and runs a detached thread that
 * sleeps on the close notice descriptor. Once a close is requested, the thread wakes every 50 ms
 * and asks CloseGrace for the earliest forced-close time. When that time has passed, it writes the
 * grace notes and one line to stderr and ends the process with _exit.
 */
#include "platform/os/CloseWatch.h"

#include "platform/os/CloseGrace.h"
#include "platform/os/TerminationSignals.h"
#include "platform/rtl/Debug.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <climits>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace os {

namespace {

// INT_MIN means that no code is set, so SetExitCode(INT_MIN) reads back as the fallback.
constexpr int kNoExitCode = INT_MIN;
std::atomic<int> gExitCode{kNoExitCode};

// Goes to the stderr descriptor straight through write, without any stream buffer in between. A
// failed or short write is ignored.
void WriteLine(const QString& text) {
    const QByteArray line = rtl::DebugLine(text).toUtf8() + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
}

} // namespace

void SetExitCode(int code) {
    gExitCode.store(code);
}

void ClearExitCode() {
    gExitCode.store(kNoExitCode);
}

int ExitCode(int fallback) {
    const int code = gExitCode.load();
    return code == kNoExitCode ? fallback : code;
}

void StartCloseWatch(int64_t promptMs, int exitCode) {
    const int notice = CloseNoticeFd();
    // Without a notice descriptor there is nothing to wake on, so no watch starts.
    if (notice < 0) {
        return;
    }
    std::thread([promptMs, exitCode, notice] {
        // Converts milliseconds to nanoseconds for comparison with MonotonicNs; for example, 2000
        // ms becomes 2,000,000,000 ns.
        const int64_t prompt = promptMs * 1000000;
        for (;;) {
            // Before a close, the poll waits with no timeout. After one, it wakes every 50 ms,
            // because the deadline passes without any new byte arriving.
            pollfd p{notice, POLLIN, 0};
            ::poll(&p, 1, CloseRequested() ? 50 : -1);
            char bytes[64];
            // Empties the pending notices so that the next poll waits for fresh ones.
            while (::read(notice, bytes, sizeof bytes) > 0) {
            }
            if (!CloseRequested()) {
                continue;
            }
            QStringList notes;
            // Recomputed at each wake, because graces that start or end move the deadline.
            if (MonotonicNs() < CloseGrace::ForcedCloseAtNs(prompt, notes)) {
                continue;
            }
            for (const QString& note : notes) {
                WriteLine(note);
            }
            WriteLine(QStringLiteral("The close was not carried out within %1 ms: the program ends without "
                                     "waiting any longer.")
                          .arg(MsSinceCloseRequested()));
            ::_exit(ExitCode(exitCode));
        }
    }).detach();
}

} // namespace os
