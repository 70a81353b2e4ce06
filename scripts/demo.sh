#!/usr/bin/env bash
# Builds the program and runs it in a demo folder against SQLite common and store databases and the
# rewards platform sandbox on loopback.
#
#   scripts/demo.sh            in a window when there is a display, else offscreen until every trigger
#                              has its outcome, for DEMO_SECONDS (default 20) at most
#   DEMO_SECONDS=60 scripts/demo.sh
#   DEMO_DIR=/tmp/demo scripts/demo.sh
#   JOBS=2 scripts/demo.sh     two compile jobs at once (default: Ninja's, two more than the processors)
#
# The demo folder may be missing or empty; a folder that a demo run made (it holds the marker file) is
# cleared and used again. Any other folder is refused, so that nothing of the user's is deleted.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

demo=${DEMO_DIR:-$root/demo}
case $demo in
/*) ;;
*) demo=$caller/$demo ;;
esac
seconds=${DEMO_SECONDS:-20}
marker=.vtaTSOSvr-demo
jobs=${JOBS:-}
case $jobs in
'') ;;
*[!0-9]* | 0*)
    echo "demo: JOBS=$jobs is not a whole number above 0" >&2
    exit 2
    ;;
esac

refuse() {
    echo "demo: $demo $1; nothing was deleted. Name a missing or empty folder in DEMO_DIR." >&2
    exit 1
}
if [ -e "$demo" ] || [ -L "$demo" ]; then
    if [ ! -d "$demo" ]; then
        refuse "exists and is not a folder"
    fi
    if ! entries=$(ls -A -- "$demo"); then
        refuse "cannot be read"
    fi
    if [ -n "$entries" ]; then
        if [ ! -f "$demo/$marker" ] || [ -L "$demo/$marker" ]; then
            refuse "is not empty and was not made by the demo (it has no $marker file)"
        fi
        # The folder itself stays: it may be one that the user made empty for the demo.
        find -H "$demo" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} +
    fi
fi
mkdir -p "$demo"
# First, so that a run stopped half-way still leaves a folder that the next run may clear.
echo "Made by the vtaTSOSvr demo (scripts/demo.sh); the next demo run in this folder deletes all of it." \
    >"$demo/$marker"
mkdir -p "$demo/db" "$demo/sandbox"

scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -n "$jobs" ]; then
    echo "demo: building with $jobs jobs (JOBS=$jobs)"
    cmake --build build/release -j "$jobs" --target vtaTSOSvr rewards-sandbox
else
    echo "demo: building with Ninja's default number of jobs (set JOBS to choose)"
    cmake --build build/release --target vtaTSOSvr rewards-sandbox
fi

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

# Qt wants a private runtime folder and warns on stderr without one; the user's own is kept (a Wayland
# display lives in it).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$demo/runtime"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi

start_program() {
    "$@" &
    program_pid=$!
}
end_program() {
    status=0
    wait "$program_pid" || status=$?
    program_pid=
    echo "The service ended with exit code $status."
}

# Pending triggers in the store; empty when the store cannot be read just now.
pending() {
    sqlite3 -cmd '.timeout 2000' "$demo/db/store.db" "SELECT COUNT(*) FROM SvrVIPTrig WHERE Status = '0'" \
        2>/dev/null || true
}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
    echo "No display: running the service offscreen until every trigger has its outcome (at most $seconds s)."
    start_program env QT_QPA_PLATFORM=offscreen "$demo/vtaTSOSvr"
    started=$SECONDS
    while [ $((SECONDS - started)) -lt "$seconds" ] && kill -0 "$program_pid" 2>/dev/null; do
        if [ "$(pending)" = 0 ]; then
            echo "Every trigger has its outcome after $((SECONDS - started)) s."
            break
        fi
        sleep 0.5
    done
    if kill -0 "$program_pid" 2>/dev/null; then
        kill -TERM "$program_pid"
    fi
    end_program
else
    echo "Starting the service in a window; close it to end the demo."
    start_program "$demo/vtaTSOSvr"
    end_program
fi

echo "== $log =="
if [ -f "$log" ]; then
    cat "$log"
else
    echo "(no log file)"
fi

python3 - "$demo/db/store.db" "$demo/sandbox" <<'EOF2'
import json
import pathlib
import sqlite3
import sys

store, recorded = sys.argv[1], pathlib.Path(sys.argv[2])


def table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(str(v).ljust(w) for v, w in zip(r, widths)).rstrip())


print("== upload triggers in the store database ==")
meaning = {"0": "pending", "5": "failed", "9": "processed"}
con = sqlite3.connect(store)
rows = [
    (doc, kind, f"{status} {meaning.get(status, '?')}", f"{date} {time}".strip() or "-", msg or "-")
    for doc, kind, status, date, time, msg in con.execute(
        "SELECT DocNo, Text1, Status, ProcessDate, ProcessTime, substr(ReturnMsg, 1, 60) "
        "FROM SvrVIPTrig ORDER BY RecID")
]
con.close()
if rows:
    table(("Document", "Type", "Status", "Processed at", "Message"), rows)
else:
    print("(no triggers)")


def money(x):
    return f"{x:.2f}"


print("== batches received by the rewards sandbox ==")
bodies = sorted(recorded.glob("*-body.txt"))
if not bodies:
    print("(none)")
for body in bodies:
    number = body.name.split("-")[0]
    try:
        path = json.loads((recorded / f"{number}-request.json").read_text(encoding="utf-8"))["path"]
    except (OSError, ValueError, KeyError):
        path = "?"
    try:
        transactions = json.loads(body.read_text(encoding="utf-8"))["transactions"]
    except (OSError, ValueError, KeyError, TypeError) as e:
        print(f"Batch {number} to {path}: not a transaction batch ({e})")
        continue
    print(f"Batch {number} to {path}: {len(transactions)} documents")
    rows = []
    total = 0.0
    lines = 0
    for t in transactions:
        tenders = ", ".join(
            f"{d.get('sourceTenderType', '?')} {money(d.get('amount', 0))}"
            + (f" (change {money(d['change'])})" if d.get("change") else "")
            for d in t.get("transactionTenders", []))
        count = len(t.get("transactionLines", []))
        rows.append((t.get("transactionId", "?"), money(t.get("amount", 0)), count, tenders or "-"))
        total += t.get("amount", 0)
        lines += count
    rows.append(("Total", money(total), lines, ""))
    table(("  Document", "Amount", "Lines", "Tenders"), [("  " + str(r[0]),) + r[1:] for r in rows])
EOF2
