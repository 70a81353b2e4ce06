#pragma once

// A file descriptor that closes itself.

#include <unistd.h>
#include <utility>

namespace os {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fFd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fFd(std::exchange(other.fFd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.fFd, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fFd; }
    bool Valid() const { return fFd >= 0; }
    explicit operator bool() const { return Valid(); }
    void Reset(int fd = -1) {
        if (fFd >= 0) {
            ::close(fFd);
        }
        fFd = fd;
    }
    // Closes it now, for the close's own result (a write may be reported only there).
    bool Close() {
        const int fd = std::exchange(fFd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fFd = -1;
};

} // namespace os
