#!/usr/bin/env bash
# Builds the project and runs every test, then again in a build with the address and
# undefined-behaviour sanitizers. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

run_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== build and tests =="
run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== benchmark at small sizes (figures only, nothing is timed against a bound) =="
/usr/bin/python3 bench/bench.py --build build/release --quick

echo "== sanitizer build and tests =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVTA_SANITIZE=ON
