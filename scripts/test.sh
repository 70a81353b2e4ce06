#!/usr/bin/env bash
# Builds the project and runs every test, then again in a build with the address and
# undefined-behaviour sanitizers. Exits non-zero on any failure.
#
#   scripts/test.sh            as many compile jobs and tests at once as the machine has processors
#   JOBS=2 scripts/test.sh     two of each: on a machine with little memory or one that others share
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
if [ -n "${JOBS:-}" ]; then why="JOBS=$jobs"; else why="one per processor; JOBS sets another number"; fi
case $jobs in
'' | *[!0-9]* | 0*)
    echo "test: JOBS=$jobs is not a whole number above 0" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen

run_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    echo "test: building $dir with $jobs jobs ($why)"
    cmake --build "$dir" -j "$jobs"
    echo "test: running the tests of $dir with $jobs jobs ($why)"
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
