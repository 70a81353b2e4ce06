#!/usr/bin/env bash
# Builds the program and runs it in a demo folder against SQLite common and store databases and the
# rewards platform sandbox on loopback.
#
#   scripts/demo.sh            in a window when $DISPLAY is set, else offscreen for DEMO_SECONDS
#   DEMO_SECONDS=60 scripts/demo.sh
#   DEMO_DIR=/tmp/demo scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release --target vtaTSOSvr rewards-sandbox

demo=${DEMO_DIR:-$root/demo}
seconds=${DEMO_SECONDS:-20}
rm -rf "$demo"
mkdir -p "$demo/db" "$demo/sandbox"

sandbox_pid=
program_pid=
cleanup() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill -TERM "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$sandbox_pid" ] && kill -0 "$sandbox_pid" 2>/dev/null; then
        kill -TERM "$sandbox_pid" 2>/dev/null || true
        wait "$sandbox_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# The sandbox picks a free port and prints it.
build/release/tools/rewards-sandbox/rewards-sandbox --port 0 --base /rewards/api --record "$demo/sandbox" \
    >"$demo/sandbox.out" 2>&1 &
sandbox_pid=$!
port=
for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on \([0-9][0-9]*\)$/\1/p' "$demo/sandbox.out")
    [ -n "$port" ] && break
    if ! kill -0 "$sandbox_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "demo: the rewards sandbox did not start:" >&2
    cat "$demo/sandbox.out" >&2
    exit 1
fi
base_url="http://127.0.0.1:$port/rewards/api"
echo "Rewards sandbox on $base_url (requests recorded in $demo/sandbox)"

# The databases, from the schema and the demo seed.
python3 - "$root/db/sqlite" "$demo/db" "$base_url" <<'EOF'
import pathlib
import sqlite3
import sys

schema, folder, base_url = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
replacements = {"@STOREHOST@": str(folder), "@BASEURL@": base_url}


def build(name, files):
    con = sqlite3.connect(folder / (name + ".db"))
    try:
        for f in files:
            text = (schema / f).read_text(encoding="utf-8")
            for key, value in replacements.items():
                text = text.replace(key, value.replace("'", "''"))
            con.executescript(text)
        con.commit()
    finally:
        con.close()


build("common", ["common.sql", "demo-common.sql"])
build("store", ["store.sql", "demo-store.sql"])
EOF

cat >"$demo/vtaTSOSvr.conf" <<EOF
[Service]
UserCode=TRSVR
Password=service-secret
ConfigFolder=$demo

[Database]
Engine=SQLite
EOF

cat >"$demo/MSHelp16.cnf" <<EOF
[Common]
Host=$demo/db
DBName=common
User=sa
Pswd=common-secret
EOF

cp build/release/vtaTSOSvr "$demo/"
log="$demo/LOGS/vtaTSOSvr.log"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the service in a window; close it to end the demo."
    "$demo/vtaTSOSvr" &
    program_pid=$!
    wait "$program_pid" || true
    program_pid=
else
    echo "No display: running the service offscreen for $seconds seconds."
    QT_QPA_PLATFORM=offscreen "$demo/vtaTSOSvr" &
    program_pid=$!
    for _ in $(seq 1 "$seconds"); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 1
    done
    if kill -0 "$program_pid" 2>/dev/null; then
        kill -TERM "$program_pid"
    fi
    status=0
    wait "$program_pid" || status=$?
    program_pid=
    echo "The service ended with exit code $status."
fi

echo "== $log =="
if [ -f "$log" ]; then
    cat "$log"
else
    echo "(no log file)"
fi

echo "== upload triggers in the store database =="
python3 - "$demo/db/store.db" <<'EOF2'
import sqlite3
import sys

con = sqlite3.connect(sys.argv[1])
for row in con.execute("SELECT DocNo, Text1, Status, ProcessDate, ProcessTime, substr(ReturnMsg, 1, 60) "
                       "FROM SvrVIPTrig ORDER BY RecID"):
    print("  ".join(str(v) for v in row))
con.close()
EOF2
echo "== batches received by the rewards sandbox =="
ls "$demo/sandbox" 2>/dev/null | sed 's/^/  /' || true
