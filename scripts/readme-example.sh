#!/usr/bin/env bash
# Runs the README's first SQLite run as it stands there, in a fresh home folder, three times:
#   1. with port 18080 taken (the port an earlier version of the example used): every trigger ends with
#      status "9", and nothing reaches port 18080;
#   2. with the trial's program still running and serving: the example ends at once with exit status 1,
#      says so, prints no outcome and leaves the program, its databases and its executable as they were;
#   3. with a file in the lock's folder's place: the example's program is refused, and the example ends
#      with exit status 1, naming exit code 3 and the refusal.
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

# 2. The trial's program still running, started by hand in the trial folder with the trial's own settings:
# it holds the lock and serves the store. The example must change nothing of it, say so, and print no
# outcome; the program goes on.
state() { stat -c '%i %s %Y' "$trial/db/common.db" "$trial/db/store.db" "$trial/vtaTSOSvr"; sha256sum "$trial"/db/*.db; }
rm -f "$trial/LOGS/vtaTSOSvr.log"
(cd "$trial" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$home/runtime exec ./vtaTSOSvr 2>"$home/hand.txt") &
hand=$!
for _ in $(seq 1 300); do
    grep -qs 'Connected to Common DB' "$trial/LOGS/vtaTSOSvr.log" && break
    kill -0 "$hand" 2>/dev/null || fail "the program started by hand ended: $(cat "$home/hand.txt")"
    sleep 0.1
done
before=$(state)
run_example
[ "$status" = 1 ] || fail "with the trial's program still running the example ended with exit status $status, not 1"
grep -qxF "The trial's program still runs (process $hand): end it (kill $hand), then run the trial again." \
    "$home/out.txt" || fail "the example does not say that the trial's program still runs"
! grep -q '|9|' "$home/out.txt" || fail "the example printed outcomes"
[ "$(state)" = "$before" ] || fail "the example changed the running trial's databases or program"
kill -0 "$hand" 2>/dev/null || fail "the trial's program ended: $(cat "$home/hand.txt")"
echo "readme-example: with the trial's program still running, the example changed nothing and said so (${took} s)"
kill "$hand"
wait "$hand" || true
hand=

# 3. Something in the lock's place: the example's own program is refused, and the example says so with
# the program's refusal.
rm -rf "$trial/db/vtaTSOSvr-lock"
touch "$trial/db/vtaTSOSvr-lock"
run_example
[ "$status" = 1 ] || fail "with its program refused the example ended with exit status $status, not 1"
grep -q '^The program ended with exit code 3 ' "$home/out.txt" || fail "the example does not name exit code 3"
grep -qF "The instance lock for the common database \"common\" on \"db\" cannot be taken" "$home/out.txt" ||
    fail "the example does not show the program's refusal"
! grep -q '|9|' "$home/out.txt" || fail "the example printed outcomes"
echo "readme-example: with its program refused, the example ended after ${took} s, naming exit code 3"
