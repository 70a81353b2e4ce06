#include "platform/os/TerminationSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace os {

namespace {

int gPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool WatchTerminationSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            gPipe[0] = gPipe[1] = -1;
            return;
        }
        struct sigaction action = {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    });
    return gPipe[0] >= 0;
}

int TerminationSignalFd() {
    return gPipe[0];
}

bool TakeTerminationSignals() {
    if (gPipe[0] < 0) {
        return false;
    }
    bool taken = false;
    char bytes[64];
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
        taken = true;
    }
    return taken;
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

} // namespace os
