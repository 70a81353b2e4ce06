#!/usr/bin/env bash
# Runs the README's first SQLite run as it stands there, in a fresh home folder, and checks that every
# trigger ends with status "9".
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
runner=
# The block's own process group: what it started and left running ends with it.
trap '[ -z "$runner" ] || kill -- -"$runner" 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -m 0700 "$home/runtime"

set -m
HOME=$home XDG_RUNTIME_DIR=$home/runtime bash -euo pipefail -c "$example" &
runner=$!
set +m
# The block waits until no trigger is pending; one that never gets there fails here.
for _ in $(seq 1 1200); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$runner" 2>/dev/null; then
    echo "readme-example: no outcome for every trigger within 120 s" >&2
    exit 1
fi
wait "$runner"

outcomes=$(sqlite3 "$home/vta-trial/db/store.db" "SELECT DISTINCT Status FROM SvrVIPTrig")
if [ "$outcomes" != 9 ]; then
    echo "readme-example: the triggers ended with status $outcomes, not 9" >&2
    cat "$home/vta-trial/LOGS/vtaTSOSvr.log" >&2 || true
    exit 1
fi
echo "readme-example: every trigger marked 9"
