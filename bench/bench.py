#!/usr/bin/env python3
"""Benchmark of the upload service: the real program over generated stores against the rewards sandbox.

    bench.py --build build/release [--baseline OTHER_BUILD] [--repeat 3] [--quick]

For each build it prints
  - whole-process CPU per document while N pending documents of L lines are drained in one pass,
  - wall time per batch of that pass,
  - resident memory after the first 100 store visits and after all visits of a pass in which every
    visit uploads a batch (1,000 visits by default), and its peak,
  - peak memory of one batch of 10 documents of 500 lines, and what stays resident after that visit,
  - building and writing the text of one 10-document batch of 20 lines, in process (bench/vta_bench),
  - the processor time of a 16,000-row insert first in a batch of two statements against alone,
  - the pending-trigger selection with few and with a million processed triggers.

With --baseline both builds run the same scenarios on the same generated stores, one after the other in
each repetition, and the figures are medians over the repetitions. The outputs of the two builds are then
compared byte for byte: the request bodies and headers the sandbox received, the rows of SvrVIPTrig and
SysTamsoraLogs, and the service log (its time stamps aside); with --sql-trace also every statement text
that the program handed to its database engines, in order (time literals aside; a build that does not
record them shows none). A difference is reported and makes the run fail; timings never do.
"""

import argparse
import hashlib
import math
import os
import pathlib
import re
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import store  # noqa: E402

BASE_PATH = "/rewards/api"
PAGE_KB = os.sysconf("SC_PAGE_SIZE") / 1024
TICKS = os.sysconf("SC_CLK_TCK")


class Build:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder).resolve()
        self.program = self.folder / "vtaTSOSvr"
        self.sandbox = self.folder / "tools/rewards-sandbox/rewards-sandbox"
        self.bench = self.folder / "bench/vta_bench"
        self.schema = self._source() / "db/sqlite"
        for f in (self.program, self.sandbox, self.bench):
            if not f.exists():
                sys.exit("bench: %s is missing (build the targets vtaTSOSvr, rewards-sandbox, vta_bench)" % f)

    def _source(self):
        cache = self.folder / "CMakeCache.txt"
        for line in cache.read_text().splitlines():
            if line.startswith("vtaTSOSvr_SOURCE_DIR:"):
                return pathlib.Path(line.split("=", 1)[1])
        sys.exit("bench: no source folder in %s" % cache)


class Sandbox:
    def __init__(self, build, record_dir, status=None):
        args = [str(build.sandbox), "--port", "0", "--base", BASE_PATH, "--record", str(record_dir)]
        if status is not None:
            args += ["--status", str(status)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r"listening on (\d+)", line)
        if not m:
            self.proc.kill()
            sys.exit("bench: the sandbox did not start: " + line)
        self.url = "http://127.0.0.1:%s%s" % (m.group(1), BASE_PATH)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def proc_status(pid):
    """Resident and peak resident memory in MB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) / 1024
    return values.get("VmRSS", 0.0), values.get("VmHWM", 0.0)


def proc_times(pid):
    """User and system CPU of the whole process so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) / TICKS, int(fields[12]) / TICKS


def proc_cpu(pid):
    return sum(proc_times(pid))


# With --sql-trace, each run records the statement texts handed to the database engines (VTA_SQL_TRACE).
SQL_TRACE = False
TRACE_TIME = re.compile(r"'\d\d:\d\d:\d\d'")

STAMP_FILE = re.compile(r"^\[\d\d:\d\d:\d\d\] - ")
STAMP_LINE = re.compile(r"\[\d\d/\d\d-\d\d:\d\d:\d\d\]")


class Scenario:
    def __init__(self, name, documents, lines, visits, status=None, broken=False, milestone=100):
        self.name = name
        self.documents = documents
        self.lines = lines
        self.visits = visits
        self.status = status
        self.broken = broken
        self.milestone = min(milestone, visits)

    @property
    def batches(self):
        return math.ceil(self.documents / 10)


def run_program(build, scenario, folder, timeout):
    """Runs the program over a fresh store in `folder` until its pass has visited every store; answers the
    figures and the outputs of the run."""
    if folder.exists():
        shutil.rmtree(folder)
    db_folder = folder / "db"
    record = folder / "sandbox"
    db_folder.mkdir(parents=True)
    record.mkdir()
    sandbox = Sandbox(build, record, scenario.status)
    try:
        store.create_store(db_folder / "store.db", build.schema, sandbox.url, scenario.documents, scenario.lines,
                           broken=scenario.broken)
        store.create_common(db_folder / "common.db", build.schema, db_folder, scenario.visits)
        exe = folder / "vtaTSOSvr"
        shutil.copy2(build.program, exe)
        # An older build, from when the program was a launcher and a library, can still be the baseline.
        library = build.folder / "libvtaTSOSvr.so"
        if library.exists():
            shutil.copy2(library, folder / library.name)
        (folder / "vtaTSOSvr.conf").write_text(
            "[Service]\nUserCode=TRSVR\nPassword=service-secret\nConfigFolder=%s\n[Database]\nEngine=SQLite\n"
            % folder)
        (folder / "MSHelp16.cnf").write_text(
            "[Common]\nHost=%s\nDBName=common\nUser=sa\nPswd=common-secret\n" % db_folder)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env.pop("VTATSOSVR_CONF", None)
        # What earlier runs wrote (their stores, the copied program) goes to disk before this run starts:
        # left pending, it would be written out by this run's durable commits, and its cost counted as this
        # program's.
        os.sync()
        if SQL_TRACE:
            env["VTA_SQL_TRACE"] = str(folder / "sql-trace.txt")
        log_file = folder / "LOGS/vtaTSOSvr.log"
        with open(folder / "program-output.txt", "wb") as out:
            proc = subprocess.Popen([str(exe)], cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT)
        figures = watch(proc, log_file, scenario, timeout)
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    finally:
        sandbox.stop()
    return figures, outputs(folder, sandbox.url)


def watch(proc, log_file, scenario, timeout):
    drained_at = scenario.batches if scenario.documents else 0
    figures = {}
    visits = 0
    started = None
    pending = b""
    offset = 0
    deadline = time.monotonic() + timeout
    while True:
        if proc.poll() is not None:
            sys.exit("bench: the program ended early (exit %s); see %s" % (proc.returncode,
                                                                           log_file.parent.parent))
        if time.monotonic() > deadline:
            proc.kill()
            sys.exit("bench: the pass did not end within %d s" % timeout)
        try:
            with open(log_file, "rb") as f:
                f.seek(offset)
                chunk = f.read()
        except FileNotFoundError:
            chunk = b""
        offset += len(chunk)
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for line in lines:
            if started is None and b"------->> Processing Server: 1 of " in line:
                started = time.monotonic()
                figures["startup_cpu_s"] = proc_cpu(proc.pid)
            if b" ... DONE" in line or b"Processing ERROR: " in line:
                visits += 1
                now = time.monotonic()
                if visits == drained_at:
                    user, system = proc_times(proc.pid)
                    figures["drain_cpu_s"], figures["drain_sys_s"] = user + system, system
                    figures["drain_wall_s"] = now - started
                if visits == scenario.milestone:
                    figures["rss_milestone_mb"] = proc_status(proc.pid)[0]
        if visits >= scenario.visits:
            # Interval 0: the pass does not come again, so the process is idle from here on.
            time.sleep(0.2)
            figures["cpu_s"] = proc_cpu(proc.pid)
            figures["rss_end_mb"], figures["peak_mb"] = proc_status(proc.pid)
            return figures
        time.sleep(0.002)


def rows(db_file, sql, mask):
    con = sqlite3.connect(db_file)
    try:
        cur = con.execute(sql)
        names = [d[0] for d in cur.description]
        return [tuple(mask(n, v) for n, v in zip(names, row)) for row in cur]
    finally:
        con.close()


def outputs(folder, base_url):
    """What the run left, made independent of the run's port and clock."""
    port = base_url.split(":")[2].split("/")[0]

    def unport(text):
        return text.replace(base_url, "@BASEURL@").replace("127.0.0.1:" + port, "127.0.0.1:@PORT@")

    def mask(name, value):
        if name == "ProcessTime":
            return "@TIME@"
        return unport(value) if isinstance(value, str) else value

    record = folder / "sandbox"
    requests = [unport(p.read_text(encoding="utf-8", errors="replace"))
                for p in sorted(record.glob("*-request.json"))]
    bodies = [p.read_bytes() for p in sorted(record.glob("*-body.txt"))]
    log = (folder / "LOGS/vtaTSOSvr.log").read_bytes().decode("utf-8", errors="replace")
    log_lines = [unport(STAMP_LINE.sub("[@STAMP@]", STAMP_FILE.sub("[@TIME@] - ", line)))
                 for line in log.split("\r\n")]
    # The line that names what closed the program ends the log of a build that writes it, and a failed
    # batch has a line of its own there; builds before them write neither.
    while log_lines and (not log_lines[-1] or "]  Closing the service: " in log_lines[-1]):
        log_lines.pop()
    log_lines = [line for line in log_lines if "]  Transaction Batch failed: " not in line]
    store_db = folder / "db/store.db"
    texts = {}
    if SQL_TRACE:
        trace = folder / "sql-trace.txt"
        entries = trace.read_text(encoding="utf-8", errors="replace").split("\n<<<\n") if trace.exists() else []
        # A long text is kept as its head and its digest: a pass of a thousand visits records hundreds of MB.
        masked = (TRACE_TIME.sub("'@TIME@'", unport(e)) for e in entries)
        texts["SQL texts"] = [m if len(m) <= 2000 else "%s... (%d characters, sha256 %s)" % (
            m[:1000], len(m), hashlib.sha256(m.encode("utf-8", "replace")).hexdigest()) for m in masked]
        trace.unlink()
    return {**texts,
        "request bodies": bodies,
        "requests": requests,
        "SvrVIPTrig rows": rows(store_db, "SELECT * FROM SvrVIPTrig ORDER BY RecID", mask),
        "SysTamsoraLogs rows": rows(store_db, "SELECT * FROM SysTamsoraLogs ORDER BY RecID", mask),
        "log lines": log_lines,
        "SQL error files": sorted(p.name for p in (folder / "SQL").glob("*")) if (folder / "SQL").exists() else [],
    }


def compare(name, a, b):
    """Answers a list of differences between two runs' outputs."""
    problems = []
    for key in a:
        x, y = a[key], b[key]
        if x == y:
            continue
        if len(x) != len(y):
            problems.append("%s: %s: %d against %d" % (name, key, len(x), len(y)))
            continue
        i = next(i for i in range(len(x)) if x[i] != y[i])
        show = lambda v: (v if isinstance(v, (str, bytes)) else repr(v))[:300]  # noqa: E731
        problems.append("%s: %s differ first at item %d:\n    baseline: %s\n    this:     %s"
                        % (name, key, i, show(x[i]), show(y[i])))
    return problems


def summary(out):
    return "%d bodies (%s), %d trigger rows, %d upload-log rows, %d log lines" % (
        len(out["request bodies"]),
        hashlib.sha256(b"".join(out["request bodies"])).hexdigest()[:12],
        len(out["SvrVIPTrig rows"]), len(out["SysTamsoraLogs rows"]), len(out["log lines"]))


def run_bench(build, folder, what, repeat, optional=False):
    result = subprocess.run([str(build.bench), what, str(folder), str(repeat)], capture_output=True, text=True,
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if optional and result.returncode == 2:  # a build from before the figure
        return None
    if result.returncode != 0:
        sys.exit("bench: vta_bench %s failed: %s" % (what, result.stderr))
    return {k: float(v) for k, v in (line.split() for line in result.stdout.splitlines())}


def in_process(build, work, args):
    figures = {}
    folder = work / "inproc"
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    store.create_store(folder / "store.db", build.schema, "http://127.0.0.1:1" + BASE_PATH, 10, args.batch_lines)
    figures["build_write_ms"] = run_bench(build, folder, "batch", args.inproc_repeat)["batch_build_write_ms"]
    s = run_bench(build, folder, "statement", 1, optional=True)
    figures["statement_ratio"] = s["statement_in_batch_ms"] / s["statement_alone_ms"] if s else math.nan
    for processed in (10, args.processed):
        sel = work / ("select-%d-%s" % (processed, hashlib.sha1(str(build.schema).encode()).hexdigest()[:8]))
        if not (sel / "store.db").exists():  # the same for every repetition
            sel.mkdir(parents=True, exist_ok=True)
            store.create_store(sel / "store.db.tmp", build.schema, "http://127.0.0.1:1" + BASE_PATH, 10, 1,
                               processed=processed)
            os.replace(sel / "store.db.tmp", sel / "store.db")
        figures["select_%d_ms" % processed] = run_bench(build, sel, "select", args.inproc_repeat)["select_ms"]
    return figures


ROWS = [
    ("cpu_per_doc_ms", "whole-process CPU per document, {D} documents of {L} lines drained (ms)"),
    ("startup_cpu_ms", "  of which start-up, before the first visit (ms, whole run)"),
    ("sys_per_doc_ms", "  of which in the kernel, per document (ms)"),
    ("wall_per_batch_ms", "wall time per batch in that pass (ms)"),
    ("rss_milestone_mb", "resident memory after the first {M} of {V} visits, each a batch (MB)"),
    ("rss_end_mb", "resident memory after all {V} visits (MB)"),
    ("growth_mb", "  growth from visit {M} to visit {V} (MB)"),
    ("peak_mb", "  peak over that pass (MB)"),
    ("large_peak_mb", "peak memory, one batch of 10 documents of {LL} lines (MB)"),
    ("large_held_mb", "  still resident after that visit, above an idle visit (MB)"),
    ("large_held_small_mb", "  still resident after that visit, above a visit of one batch of 10 x {BL} (MB)"),
    ("build_write_ms", "building and writing one batch of 10 x {BL}, in process (ms)"),
    ("statement_ratio", "CPU of a 16,000-row insert first in a batch of two, against alone (ratio)"),
    ("select_10_ms", "pending-trigger selection, 10 processed rows (ms)"),
    ("select_P_ms", "pending-trigger selection, {P} processed rows (ms)"),
]


def collect(build, work, args, scenarios, runs):
    """One repetition for one build: answers its figures and the outputs of each scenario."""
    drain, visits, large, idle, small, checks = scenarios
    figures, outs = {}, {}
    f, outs[drain.name] = run_program(build, drain, work / "run", args.timeout)
    figures["cpu_per_doc_ms"] = f["drain_cpu_s"] * 1000 / drain.documents
    figures["startup_cpu_ms"] = f["startup_cpu_s"] * 1000
    figures["sys_per_doc_ms"] = f["drain_sys_s"] * 1000 / drain.documents
    figures["wall_per_batch_ms"] = f["drain_wall_s"] * 1000 / drain.batches
    f, outs[visits.name] = run_program(build, visits, work / "run", args.timeout)
    figures["rss_milestone_mb"] = f["rss_milestone_mb"]
    figures["rss_end_mb"] = f["rss_end_mb"]
    figures["growth_mb"] = f["rss_end_mb"] - f["rss_milestone_mb"]
    figures["peak_mb"] = f["peak_mb"]
    f_idle, _ = run_program(build, idle, work / "run", args.timeout)
    # A visit that posts holds the HTTP and TLS libraries from then on, whatever its batch held.
    f_small, _ = run_program(build, small, work / "run", args.timeout)
    f, outs[large.name] = run_program(build, large, work / "run", args.timeout)
    figures["large_peak_mb"] = f["peak_mb"]
    figures["large_held_mb"] = f["rss_end_mb"] - f_idle["rss_end_mb"]
    figures["large_held_small_mb"] = f["rss_end_mb"] - f_small["rss_end_mb"]
    p = in_process(build, work, args)
    figures["build_write_ms"] = p["build_write_ms"]
    figures["statement_ratio"] = p["statement_ratio"]
    figures["select_10_ms"] = p["select_10_ms"]
    figures["select_P_ms"] = p["select_%d_ms" % args.processed]
    if runs == 0:
        for check in checks:
            _, outs[check.name] = run_program(build, check, work / "run", args.timeout)
    return figures, outs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder of the program to measure")
    parser.add_argument("--baseline", help="build folder of another program to measure side by side")
    parser.add_argument("--repeat", type=int, default=3, help="repetitions; figures are medians")
    parser.add_argument("--documents", type=int, default=1000)
    parser.add_argument("--lines", type=int, default=20)
    parser.add_argument("--visits", type=int, default=1000, help="store visits of the memory pass")
    parser.add_argument("--visit-lines", type=int, default=2, help="lines of each document in the memory pass")
    parser.add_argument("--large-lines", type=int, default=500)
    parser.add_argument("--batch-lines", type=int, default=20)
    parser.add_argument("--processed", type=int, default=1000000)
    parser.add_argument("--inproc-repeat", type=int, default=30)
    parser.add_argument("--timeout", type=int, default=900, help="seconds a pass may take")
    parser.add_argument("--work", help="folder for the runs (default: a temporary folder)")
    parser.add_argument("--quick", action="store_true", help="small sizes, one repetition (proves it works)")
    parser.add_argument("--sql-trace", action="store_true",
                        help="record the statement texts handed to the database engines and compare them too")
    args = parser.parse_args()
    if args.quick:
        args.repeat, args.documents, args.lines, args.visits = 1, 30, 5, 6
        args.large_lines, args.processed, args.inproc_repeat = 40, 1000, 3

    global SQL_TRACE
    SQL_TRACE = args.sql_trace
    builds = [Build(args.build)]
    if args.baseline:
        builds.insert(0, Build(args.baseline))
    milestone = min(100, max(1, args.visits // 2))
    scenarios = (
        Scenario("drain", args.documents, args.lines, math.ceil(args.documents / 10)),
        Scenario("visits", 10 * args.visits, args.visit_lines, args.visits, milestone=milestone),
        Scenario("large", 10, args.large_lines, 1),
        Scenario("idle", 0, 1, 1),
        Scenario("small", 10, args.batch_lines, 1),
        [Scenario("mixed", 120, 6, 13, broken=True), Scenario("refused", 25, 4, 3, status=400)],
    )
    work = pathlib.Path(args.work or tempfile.mkdtemp(prefix="vta-bench-")).resolve()
    work.mkdir(parents=True, exist_ok=True)
    figures = [[] for _ in builds]
    first_outputs = [None for _ in builds]
    try:
        for r in range(args.repeat):
            for i, build in enumerate(builds):
                print("run %d/%d: %s" % (r + 1, args.repeat, build.folder), file=sys.stderr, flush=True)
                f, outs = collect(build, work, args, scenarios, r)
                figures[i].append(f)
                if r == 0:
                    first_outputs[i] = outs
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)

    names = {"D": args.documents, "L": args.lines, "M": milestone, "V": args.visits, "LL": args.large_lines,
             "BL": args.batch_lines, "P": "{:,}".format(args.processed)}
    width = max(len(text.format(**names)) for _, text in ROWS)
    head = ["baseline", "this build"] if args.baseline else ["this build"]
    print("%-*s  %s" % (width, "median of %d run(s)" % args.repeat, "  ".join("%12s" % h for h in head)))
    for key, text in ROWS:
        values = ["%12.3f" % statistics.median(run[key] for run in figures[i]) for i in range(len(builds))]
        print("%-*s  %s" % (width, text.format(**names), "  ".join(values)))

    print()
    for name, out in first_outputs[-1].items():
        print("%-8s %s" % (name + ":", summary(out)))
        if SQL_TRACE:
            print("%-8s %d SQL texts recorded" % ("", len(out["SQL texts"])))
    if args.baseline:
        problems = []
        for name in first_outputs[0]:
            problems += compare(name, first_outputs[0][name], first_outputs[1][name])
        if problems:
            print("\nOUTPUTS DIFFER between the builds:\n" + "\n".join(problems))
            return 1
        print("\noutputs identical between the builds: request bodies and headers, SvrVIPTrig and "
              "SysTamsoraLogs rows, log lines (time stamps aside)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
