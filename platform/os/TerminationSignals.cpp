#include "platform/os/TerminationSignals.h"

#include "platform/rtl/Clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace os {

namespace {

// The event loop's pipe and the close watch's: a signal writes to both.
int gPipe[2] = {-1, -1};
int gNoticePipe[2] = {-1, -1};

// Monotonic nanoseconds of the first close request; 0 while there is none.
std::atomic<int64_t> gCloseAt{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the signal handler writes it");
// The first termination signal that came; 0 while none.
std::atomic<int> gFirstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler writes it");

void NoteClose() {
    int64_t none = 0;
    gCloseAt.compare_exchange_strong(none, MonotonicNs());
}

void Poke(int fd) {
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

void OnTerminationSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    gFirstSignal.compare_exchange_strong(none, signal);
    NoteClose();
    Poke(gPipe[1]);
    Poke(gNoticePipe[1]);
    errno = savedErrno;
}

void ClosePipe(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
}

} // namespace

int64_t MonotonicNs() {
    return rtl::MonotonicNs();
}

bool WatchTerminationSignals() {
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true)) {
        // A reader of stderr that has gone must not end the program; the write fails and is dropped.
        std::signal(SIGPIPE, SIG_IGN);
        const bool piped =
            ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) == 0 && ::pipe2(gNoticePipe, O_CLOEXEC | O_NONBLOCK) == 0;
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (piped) {
            action.sa_handler = OnTerminationSignal;
        } else {
            // Nothing would take a signal from a pipe: each keeps its default action, which ends the process.
            ClosePipe(gPipe);
            ClosePipe(gNoticePipe);
            action.sa_handler = SIG_DFL;
        }
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            sigaction(signal, &action, nullptr);
            sigaddset(&held, signal);
        }
        // They may have been held back until now: one that came meanwhile is taken here.
        pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    }
    return gPipe[0] >= 0;
}

int TerminationSignalFd() {
    return gPipe[0];
}

int CloseNoticeFd() {
    return gNoticePipe[0];
}

bool TakeTerminationSignals() {
    bool drained = false;
    char bytes[64];
    while (gPipe[0] >= 0 && ::read(gPipe[0], bytes, sizeof bytes) > 0) {
        drained = true;
    }
    return drained;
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
    Poke(gNoticePipe[1]);
}

bool CloseRequested() {
    return gCloseAt.load() != 0;
}

int64_t CloseRequestedAtNs() {
    return gCloseAt.load();
}

int64_t MsSinceCloseRequested() {
    const int64_t at = gCloseAt.load();
    return at == 0 ? -1 : (MonotonicNs() - at) / 1000000;
}

void ForgetCloseRequest() {
    gCloseAt.store(0);
    gFirstSignal.store(0);
}

int FirstTerminationSignal() {
    return gFirstSignal.load();
}

} // namespace os
