#include "platform/os/TerminationSignals.h"

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace os {

namespace {

// The event loop's pipe and the close watch's: a signal writes to both.
int gPipe[2] = {-1, -1};
int gWatchPipe[2] = {-1, -1};

// Monotonic nanoseconds of the first close request; 0 while there is none.
std::atomic<int64_t> gCloseAt{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the signal handler writes it");

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now); // safe in a signal handler
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void NoteClose() {
    int64_t none = 0;
    gCloseAt.compare_exchange_strong(none, NowNs());
}

void Poke(int fd) {
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

// Empties a pipe; true when it held anything.
bool Drain(int fd) {
    bool drained = false;
    char bytes[64];
    while (fd >= 0 && ::read(fd, bytes, sizeof bytes) > 0) {
        drained = true;
    }
    return drained;
}

void OnTerminationSignal(int) {
    const int savedErrno = errno;
    NoteClose();
    Poke(gPipe[1]);
    Poke(gWatchPipe[1]);
    errno = savedErrno;
}

// The graces in force, the innermost first; the watch thread reads them.
std::mutex gGraceLock;
CloseGrace* gInnermost = nullptr;
// When the last grace that a close found ended, and the latest end its own time allowed.
int64_t gGraceEndedAt = 0;
int64_t gGraceCapAt = 0;

void WriteLine(const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
}

} // namespace

bool WatchTerminationSignals() {
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true)) {
        // A reader of stderr that has gone must not end the program; the write fails and is dropped.
        std::signal(SIGPIPE, SIG_IGN);
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(gWatchPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            gPipe[0] = gPipe[1] = gWatchPipe[0] = gWatchPipe[1] = -1;
            return false;
        }
        struct sigaction action = {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            sigaction(signal, &action, nullptr);
            sigaddset(&held, signal);
        }
        // A launcher may have held them back until now: one that came meanwhile is taken here.
        pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    }
    return gPipe[0] >= 0;
}

int TerminationSignalFd() {
    return gPipe[0];
}

bool TakeTerminationSignals() {
    return Drain(gPipe[0]);
}

bool SleepUnlessTerminated(int64_t ms) {
    using Clock = std::chrono::steady_clock;
    if (ms <= 0) {
        return false;
    }
    if (gPipe[0] < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{gPipe[0], POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
        if (rc > 0) {
            return true;
        }
        if (rc < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
            return false;
        }
    }
}

void RequestClose() {
    NoteClose();
    Poke(gWatchPipe[1]);
}

bool CloseRequested() {
    return gCloseAt.load() != 0;
}

int64_t MsSinceCloseRequested() {
    const int64_t at = gCloseAt.load();
    return at == 0 ? -1 : (NowNs() - at) / 1000000;
}

void ForgetCloseRequest() {
    gCloseAt.store(0);
    const std::lock_guard<std::mutex> hold(gGraceLock);
    gGraceEndedAt = gGraceCapAt = 0;
}

CloseGrace::CloseGrace(int64_t graceMs, QString note) : fGraceMs(graceMs), fNote(std::move(note)) {
    const std::lock_guard<std::mutex> hold(gGraceLock);
    fOuter = gInnermost;
    gInnermost = this;
}

CloseGrace::~CloseGrace() {
    const std::lock_guard<std::mutex> hold(gGraceLock);
    gInnermost = fOuter;
    if (const int64_t at = gCloseAt.load(); at != 0) {
        gGraceEndedAt = NowNs();
        gGraceCapAt = at + fGraceMs * 1000000;
    }
}

bool CloseGrace::MayGoOn() {
    const int64_t since = MsSinceCloseRequested();
    if (since < 0) {
        return true;
    }
    const std::lock_guard<std::mutex> hold(gGraceLock);
    return gInnermost != nullptr && since < gInnermost->fGraceMs;
}

void StartCloseWatch(int64_t promptMs, int exitCode) {
    if (gWatchPipe[0] < 0) {
        return;
    }
    std::thread([promptMs, exitCode] {
        const int64_t prompt = promptMs * 1000000;
        for (;;) {
            pollfd p{gWatchPipe[0], POLLIN, 0};
            ::poll(&p, 1, CloseRequested() ? 50 : -1);
            Drain(gWatchPipe[0]);
            const int64_t at = gCloseAt.load();
            if (at == 0) {
                continue;
            }
            QStringList notes;
            {
                const std::lock_guard<std::mutex> hold(gGraceLock);
                int64_t deadline = std::max(at, gGraceEndedAt) + prompt;
                if (gGraceCapAt != 0) {
                    deadline = std::min(deadline, gGraceCapAt + prompt);
                }
                if (gInnermost != nullptr) {
                    deadline = at + gInnermost->fGraceMs * 1000000 + prompt;
                }
                if (NowNs() < deadline) {
                    continue;
                }
                for (const CloseGrace* g = gInnermost; g != nullptr; g = g->fOuter) {
                    if (!g->fNote.isEmpty()) {
                        notes << g->fNote;
                    }
                }
            }
            for (const QString& note : notes) {
                WriteLine(note);
            }
            WriteLine(QStringLiteral("The close was not carried out within %1 ms: the program ends without "
                                     "waiting any longer.")
                          .arg((NowNs() - at) / 1000000));
            ::_exit(exitCode);
        }
    }).detach();
}

} // namespace os
