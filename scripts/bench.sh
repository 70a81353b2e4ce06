#!/usr/bin/env bash
# Builds the program and the benchmark, then runs bench/bench.py (figures only; no timing is checked).
#
#   scripts/bench.sh                           this tree's figures
#   scripts/bench.sh --quick                   small sizes, one run: proves that the benchmark works
#   scripts/bench.sh --baseline build/other    side by side with another build folder of the project
#   scripts/bench.sh --baseline-rev <commit>   side by side with a commit, built in build/bench-baseline
#
#   JOBS=2 scripts/bench.sh                    two compile jobs at once (default 4)
#
# Any other option goes to bench/bench.py (--repeat, --documents, --lines, --visits, ...; see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# BENCH_JOBS is the older name.
jobs=${JOBS:-${BENCH_JOBS:-4}}
if [ -n "${JOBS:-}${BENCH_JOBS:-}" ]; then why="JOBS=$jobs"; else why="the default; JOBS sets another number"; fi
case $jobs in
'' | *[!0-9]* | 0*)
    echo "bench: JOBS=$jobs is not a whole number above 0" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh

targets=(vtaTSOSvr rewards-sandbox vta_bench)
build() {
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTA_BUILD_TESTS=OFF >/dev/null
    echo "bench: building $2 with $jobs jobs ($why)"
    cmake --build "$2" -j "$jobs" --target "${targets[@]}"
}

args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --baseline-rev)
        rev=$2
        shift 2
        source_dir=$root/build/bench-baseline/src
        # Objects of another revision would be linked with this one's.
        rm -rf "$root/build/bench-baseline"
        mkdir -p "$source_dir"
        git archive "$rev" | tar -x -C "$source_dir"
        build "$source_dir" "$root/build/bench-baseline/build"
        args+=(--baseline "$root/build/bench-baseline/build")
        ;;
    *)
        args+=("$1")
        shift
        ;;
    esac
done

build "$root" "$root/build/bench"
exec /usr/bin/python3 bench/bench.py --build "$root/build/bench" "${args[@]}"
