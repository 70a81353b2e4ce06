#!/usr/bin/env bash
# Runs the README's first SQLite run as it stands there, in a fresh home folder, twice:
#   1. with port 18080 taken (the port an earlier version of the example used): every trigger ends with
#      status "9", and nothing reaches port 18080;
#   2. with the program of the trial folder already running: the example ends at once with exit status 1
#      and says that the program ended with exit code 3, with the program's refusal.
#
#   scripts/readme-example.sh [BUILD_FOLDER]   the build folder that the example's "build/release" means
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

example=$(awk '/^<!-- example: sqlite -->$/ {on = 1; next} /^<!-- end of example -->$/ {on = 0} on' README.md |
    sed -e 's/^    //')
if [ -z "$example" ]; then
    echo "readme-example: no example block in README.md" >&2
    exit 1
fi
if [ "$build" != build/release ]; then
    example=${example//build\/release/$build}
fi

home=$(mktemp -d)
trial=$home/vta-trial
runner=
busy=
hand=
# What this script started ends with it: the example's own process group, the port holder, the program
# started by hand.
cleanup() {
    [ -z "$runner" ] || kill -- -"$runner" 2>/dev/null || true
    for pid in $busy $hand; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$home"
}
trap cleanup EXIT
mkdir -m 0700 "$home/runtime"

fail() {
    echo "readme-example: $1" >&2
    [ ! -f "$home/out.txt" ] || sed 's/^/  | /' "$home/out.txt" >&2
    exit 1
}

# Runs the block in a process group of its own, as a reader's shell would, and sets $status and $took.
run_example() {
    local start=$SECONDS
    set -m
    HOME=$home XDG_RUNTIME_DIR=$home/runtime bash -euo pipefail -c "$example" >"$home/out.txt" 2>&1 &
    runner=$!
    set +m
    # The block gives up by itself; this only catches a block that does not.
    for _ in $(seq 1 1200); do
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$runner" 2>/dev/null; then
        fail "the example did not end within 120 s"
    fi
    status=0
    wait "$runner" || status=$?
    runner=
    took=$((SECONDS - start))
}

# 1. Port 18080 taken: held here unless something else holds it already.
"$build/tools/rewards-sandbox/rewards-sandbox" --port 18080 --base /rewards/api --record "$home/busy" \
    >"$home/busy.txt" 2>&1 &
busy=$!
mkdir -p "$home/busy"
for _ in $(seq 1 100); do
    grep -q '^listening on' "$home/busy.txt" && break
    kill -0 "$busy" 2>/dev/null || break
    sleep 0.1
done

run_example
[ "$status" = 0 ] || fail "the example ended with exit status $status"
outcomes=$(sqlite3 "$trial/db/store.db" "SELECT DISTINCT Status FROM SvrVIPTrig")
if [ "$outcomes" != 9 ]; then
    cat "$trial/LOGS/vtaTSOSvr.log" >&2 || true
    fail "the triggers ended with status $outcomes, not 9"
fi
if [ -n "$(ls -A "$home/busy")" ]; then
    fail "a request reached port 18080"
fi
echo "readme-example: with port 18080 taken, every trigger marked 9 (${took} s)"

# 2. The trial's program already running. It holds the lock with a run window that excludes this time of
# day, so that it sends nothing meanwhile.
if [ "$(date +%H)" -lt 12 ]; then hours=23; else hours=00; fi
printf '[Service]\nUserCode=TRSVR\nPassword=service-secret\nRunStart=%s:00:00\nRunEnd=%s:59:59\n[Database]\nEngine=SQLite\n' \
    "$hours" "$hours" >"$home/hand.conf"
rm -f "$trial/LOGS/vtaTSOSvr.log"
VTATSOSVR_CONF=$home/hand.conf QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$home/runtime "$trial/vtaTSOSvr" \
    2>"$home/hand.txt" &
hand=$!
for _ in $(seq 1 300); do
    grep -qs 'Connected to Common DB' "$trial/LOGS/vtaTSOSvr.log" && break
    kill -0 "$hand" 2>/dev/null || fail "the program started by hand ended: $(cat "$home/hand.txt")"
    sleep 0.1
done

run_example
[ "$status" = 1 ] || fail "with the program already running the example ended with exit status $status, not 1"
grep -q '^The program ended with exit code 3 ' "$home/out.txt" || fail "the example does not name exit code 3"
grep -qF "Another instance (process $hand) already serves the common database \"common\" on \"db\"" \
    "$home/out.txt" || fail "the example does not show the program's refusal"
echo "readme-example: with the program already running, the example ended after ${took} s, naming exit code 3"
