#!/usr/bin/env python3
"""The daemon's start-up time, idle memory and memory across hint rounds.

Runs the real program over the stand-in's default desktop, each daemon in a
private home and temporary directory:

  start   launch to the "Mivo is running" line (the step before "ready" is
          published), the median of --starts launches; the anchor, in the
          same run, is a bare process of the same executable (`mivo
          --version`), so the ratio shows what the daemon's start-up adds to
          merely starting the program;
  idle    resident memory (VmRSS) of the daemon --idle seconds after it is
          ready;
  hints   the bytes the daemon's allocator has in use after warming, after
          half of --rounds hint activations and after the other half, each
          `mivo hints --action left_click` followed by a label typed through
          the control socket and the click it posts. The stand-in desktop
          lives in the daemon's process; it keeps none of its log in memory
          here (MIVO_MACSHIM_LOG_KEEP=0; the record on disk gets every
          entry), so what grows is mivo's own. gdb reads the allocator's
          figures from outside (malloc_stats), a few seconds after the last
          round, once the deadlines the rounds started have passed. The
          anchor, in the same run, is a second daemon warmed the same way
          that then plays the same events while no mode runs (the pointer
          moved to the element the label names, a click there and a typed
          key: the stand-in handles them, mivo does nothing). Skipped with
          --rounds 0, and where gdb cannot call into a process (some virtual
          machines refuse it the registers it restores after the call);
  load    --clients clients at once drive vim mode over the socket
          (--requests each: keys fed to the mode, and status queries); once
          the daemon is quiet again, its resident memory against the bytes
          its allocator has in use (the daemon's "Memory settled after work"
          line, at debug level). The anonymous part (heaps, stacks) is what
          the aim is about; the rest is the program's and the recognition
          engine's code, shared with the page cache. A burst of 300 at once
          is beyond the 64 requests the daemon runs plus the 64 it lets
          wait, so its ERR_BUSY refusals of the rest are counted apart from
          failures.

Usage: daemon_bench.py <path to mivo> [--starts N] [--idle SECONDS] [--rounds N]
                       [--clients N] [--requests N]
Aims: start under 50 ms; idle under 25 MB; no growth across the rounds
beyond noise; after the load, anonymous resident memory at most twice the
bytes in use.
"""
import argparse
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def rss_kb(pid):
    return status_kb(pid, "VmRSS")


class Daemon:
    def __init__(self, mivo, root, config="", env=None):
        self.mivo = mivo
        self.proc = None
        os.makedirs(os.path.join(root, "home"))
        os.makedirs(os.path.join(root, "tmp"))
        self.root = root
        self.control = os.path.join(root, "control.sock")
        self.record = os.path.join(root, "record.jsonl")
        self.config = os.path.join(root, "config.toml")
        self.log_path = os.path.join(root, "daemon.log")
        with open(self.config, "w") as f:
            f.write(config)
        self.env = dict(os.environ, HOME=os.path.join(root, "home"), TMPDIR=os.path.join(root, "tmp"),
                        MIVO_MACSHIM_CONTROL=self.control, MIVO_MACSHIM_RECORD=self.record)
        for key in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "MIVO_MACSHIM_DESKTOP", "MIVO_MACSHIM_LOG_KEEP"):
            self.env.pop(key, None)
        self.env.update(env or {})

    def start(self):
        log_path = self.log_path
        self.log = open(log_path, "w")
        t0 = time.perf_counter()
        self.proc = subprocess.Popen([self.mivo, "launch", "--config", self.config], env=self.env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        with open(log_path) as reader:
            seen = ""
            while "Mivo is running" not in seen:
                chunk = reader.read()
                if chunk:
                    seen += chunk
                elif self.proc.poll() is not None:
                    raise SystemExit("the daemon ended: " + seen)
                else:
                    time.sleep(0.0002)
        return time.perf_counter() - t0

    def control_request(self, request):
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.control)
            f = s.makefile("rw")
            f.write(json.dumps(request) + "\n")
            f.flush()
            return json.loads(f.readline())

    def request(self, action, args=()):
        """One request on the daemon's own socket, as the command line sends it."""
        path = os.path.join(self.root, "tmp", "mivo-%d" % os.getuid(), "mivo.sock")
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(path)
            s.sendall((json.dumps({"action": action, "args": list(args)}) + "\n").encode())
            return json.loads(s.makefile("r").readline())

    def logged(self):
        with open(self.record) as f:
            return sum(1 for _ in f)

    def fields(self, skip):
        """The entries and their fields in the log past its first `skip` entries."""
        with open(self.record) as f:
            lines = f.readlines()[skip:]
        return len(lines), sum(len(json.loads(line)) for line in lines)

    def clicks(self):
        n = 0
        with open(self.record) as f:
            for line in f:
                if '"leftMouseUp"' in line:
                    n += 1
        return n

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)
        self.log.close()


def settled_lines(d):
    """The daemon's "Memory settled after work" lines, as dictionaries."""
    out = []
    with open(d.log_path) as f:
        for line in f:
            if "Memory settled after work" in line:
                out.append(dict(w.split("=", 1) for w in line.split() if "=" in w))
    return out


def hint_round(d, mivo):
    subprocess.run([mivo, "hints", "--action", "left_click"], env=d.env, capture_output=True, check=True)
    clicks = d.clicks()
    d.control_request({"op": "type", "text": "a"})
    deadline = time.monotonic() + 5
    while d.clicks() == clicks and time.monotonic() < deadline:
        time.sleep(0.002)


def warm(d, mivo):
    d.control_request({"op": "activate", "bundle_id": "com.example.files"})
    for _ in range(10):  # the first rounds warm the caches
        hint_round(d, mivo)
    time.sleep(0.5)


DEBUG = '[logging]\nlog_level = "debug"\n'
# The daemon's admission limits: requests it runs at once, and requests it
# lets wait beyond them before it refuses with ERR_BUSY.
MAX_RUNNING, MAX_WAITING = 64, 64


def settled(d, before):
    """Waits for a "Memory settled after work" line after the first `before`
    ones; answers it, or None after a minute."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        lines = settled_lines(d)
        if len(lines) > before:
            return lines[-1]
        time.sleep(0.5)
    return None


class GdbCallFailed(Exception):
    pass


def allocator_in_use_kb(d):
    """The bytes the daemon's allocator has in use now, in KB, read from
    outside: gdb has the daemon print malloc_stats() to its standard error
    (the daemon's log here), whose last "in use bytes" is the total."""
    before = os.path.getsize(d.log_path)
    gdb = subprocess.run(["gdb", "-p", str(d.proc.pid), "-batch", "-nx", "-ex", "call (void)malloc_stats()"],
                         capture_output=True, text=True)
    if gdb.returncode != 0 or d.proc.poll() is not None:
        # Some virtual machines refuse gdb the registers it restores after
        # a call, and the daemon then dies of the broken wait it was in.
        why = [line for line in gdb.stderr.splitlines() if line.strip()][-1:] or ["exit %d" % gdb.returncode]
        raise GdbCallFailed(why[0])
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        with open(d.log_path) as f:
            f.seek(before)
            found = re.findall(r"in use bytes\s*=\s*(\d+)", f.read())
        if len(found) >= 2:
            return int(found[-1]) / 1024
        time.sleep(0.05)
    raise SystemExit("the daemon printed no allocator figures")


# Longer than any deadline a hint round starts (the scan's and the focused
# application's): a context waiting for its deadline is still held.
SETTLE_S = 6


def hint_rounds(mivo, root, args):
    # Both daemons keep none of the stand-in's log in memory (the record on
    # disk still gets every entry), so what grows is the daemon's own. The
    # anchor is a second daemon brought to the same point that then plays
    # the same events while no mode runs: the pointer moved to the element
    # the label names, a click there and a typed key.
    if args.rounds <= 0:
        print("across hint rounds: skipped (--rounds 0)")
        return
    if not shutil.which("gdb"):
        print("across hint rounds: skipped (gdb reads the allocator's figures; it is not installed)")
        return
    env = {"MIVO_MACSHIM_LOG_KEEP": "0"}
    d = Daemon(mivo, os.path.join(root, "hints"), config=DEBUG, env=env)
    a = Daemon(mivo, os.path.join(root, "anchor"), config=DEBUG, env=env)
    try:
        measure_hint_rounds(mivo, d, a, args)
    except GdbCallFailed as e:
        for daemon in (d, a):
            if getattr(daemon, "proc", None) is not None:
                daemon.stop()
        print("across hint rounds: skipped (gdb could not call into the daemon here: %s)" % e)


def measure_hint_rounds(mivo, d, a, args):
    halves = max(1, args.rounds // 2)
    figures = {}
    point = None  # where the hint rounds clicked, for the anchor
    for daemon in (d, a):
        daemon.start()
        warm(daemon, mivo)
        daemon.request("vim")  # vim's first start loads what it keeps
        daemon.request("idle")
        samples = []
        for half in range(3):
            time.sleep(SETTLE_S)
            samples.append((allocator_in_use_kb(daemon), rss_kb(daemon.proc.pid)))
            if half == 2:
                break
            for _ in range(halves):
                if daemon is d:
                    hint_round(d, mivo)
                else:
                    a.control_request(dict(point, op="move"))
                    a.control_request(dict(point, op="click"))
                    a.control_request({"op": "type", "text": "a"})
            if daemon is d and point is None:
                with open(d.record) as f:
                    last_up = [json.loads(line) for line in f if '"leftMouseUp"' in line][-1]
                point = {"x": last_up["x"], "y": last_up["y"]}
        figures[daemon] = samples
        if daemon is d:
            clicks = d.clicks()
        daemon.stop()
    for name, daemon in (("hint rounds", d), ("anchor, the same events with no mode", a)):
        (h0, r0), (h1, r1), (h2, r2) = figures[daemon]
        print("%s: bytes in use %.0f KB, after %d rounds %+.1f KB, after %d more %+.1f KB"
              " (%+.2f and %+.2f KB per round; resident %.1f MB to %.1f MB)" %
              (name, h0, halves, h1 - h0, halves, h2 - h1, (h1 - h0) / halves, (h2 - h1) / halves,
               r0 / 1024, r2 / 1024))
    (h0, _), (h1, _), (h2, _) = figures[d]
    (a0, _), (a1, _), (a2, _) = figures[a]
    print("  growth per round over the second %d, beyond the anchor's: %+.2f KB (aim: flat)" %
          (halves, ((h2 - h1) - (a2 - a1)) / halves))
    print("clicks posted: %d" % clicks)


def load(mivo, root, args):
    d = Daemon(mivo, root, config=DEBUG)
    d.start()
    d.control_request({"op": "activate", "bundle_id": "com.example.files"})
    if not d.request("vim").get("success"):
        raise SystemExit("vim mode did not start")
    keys = ["j", "k", "w", "b", "e", "l", "h", "0", "$", "j"]
    failures, busy = [], []
    gate = threading.Barrier(args.clients)

    def client(i):
        gate.wait()
        for n in range(args.requests):
            try:
                if n % 5 == 4:
                    reply = d.request("status")
                else:
                    reply = d.request("action", ["feed", "--mode", keys[(i + n) % len(keys)]])
                if reply.get("code") == "ERR_BUSY":
                    busy.append(reply.get("message"))
                elif not reply.get("success"):
                    failures.append(reply.get("message"))
            except OSError as e:
                failures.append(str(e))

    threads = [threading.Thread(target=client, args=(i,)) for i in range(args.clients)]
    before_load = len(settled_lines(d))
    t0 = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.perf_counter() - t0
    d.request("idle")
    peak = status_kb(d.proc.pid, "VmHWM")
    print("load: %d clients at once, %d requests each, in %.1f s; %d refused with ERR_BUSY, %d failed" %
          (args.clients, args.requests, took, len(busy), len(failures)))
    if busy:
        print("  (the refusals are the daemon's admission limit at work, not failures: it runs %d requests"
              " and lets %d more wait, and refuses the rest of a burst with ERR_BUSY)" % (MAX_RUNNING, MAX_WAITING))
    for message in sorted(set(failures))[:5]:
        print("  failed: %s" % message)
    # Quiet again: the daemon's next "settled" line after the load, or, when
    # it went quiet (and said so) while the last clients were still ending,
    # its last line since the load began.
    line = settled(d, len(settled_lines(d))) or (settled_lines(d)[before_load:] or [None])[-1]
    rss, anon = rss_kb(d.proc.pid), status_kb(d.proc.pid, "RssAnon")
    print("  resident at the peak %.1f MB; once quiet %.1f MB, of it anonymous %.1f MB" %
          (peak / 1024, rss / 1024, anon / 1024))
    if line:
        in_use = int(line["heap_inuse_kb"])
        print("  bytes in use %.1f MB (trimmed: %s): anonymous resident %.2fx, whole resident %.2fx"
              " (aim: at most 2x)" % (in_use / 1024, line.get("trimmed"), anon / in_use, rss / in_use))
    else:
        print("  the daemon logged no settled memory line")
    d.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mivo")
    ap.add_argument("--starts", type=int, default=15)
    ap.add_argument("--idle", type=float, default=60)
    ap.add_argument("--rounds", type=int, default=100)
    ap.add_argument("--clients", type=int, default=300)
    ap.add_argument("--requests", type=int, default=3)
    args = ap.parse_args()
    mivo = os.path.abspath(args.mivo)

    with tempfile.TemporaryDirectory(prefix="mivo-bench-") as root:
        starts, anchors = [], []
        for i in range(args.starts):
            t0 = time.perf_counter()
            subprocess.run([mivo, "--version"], capture_output=True, check=True)
            anchors.append(time.perf_counter() - t0)
            d = Daemon(mivo, os.path.join(root, "s%d" % i))
            starts.append(d.start())
            d.stop()
        start_ms = statistics.median(starts) * 1000
        anchor_ms = statistics.median(anchors) * 1000
        print("start to running: median %.1f ms over %d launches (aim: under 50 ms)" % (start_ms, len(starts)))
        print("anchor, a bare `mivo --version`: median %.1f ms; ratio %.1f" % (anchor_ms, start_ms / anchor_ms))

        d = Daemon(mivo, os.path.join(root, "idle"))
        d.start()
        time.sleep(args.idle)
        idle = rss_kb(d.proc.pid)
        print("idle resident memory after %.0f s: %.1f MB (aim: under 25 MB)" % (args.idle, idle / 1024))
        d.stop()
        hint_rounds(mivo, root, args)

        if args.clients > 0:
            load(mivo, os.path.join(root, "load"), args)


if __name__ == "__main__":
    sys.exit(main())
