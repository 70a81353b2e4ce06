#pragma once

// Runs a function when the scope it was made in ends, however it ends.

#include <utility>

namespace rtl {

template <class F> class ScopeExit {
public:
    explicit ScopeExit(F f) : fF(std::move(f)) {}
    ~ScopeExit() { fF(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F fF;
};

} // namespace rtl
