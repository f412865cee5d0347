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
  hints   resident memory before and after --rounds hint activations, each
          `mivo hints --action left_click` followed by a label typed through
          the control socket and the click it posts. The stand-in desktop
          lives in the daemon's process and keeps every event it logs (the
          record's lines) in memory; its anchor, in the same run, types keys
          while no mode runs (the stand-in logs them, mivo does nothing),
          which gives the stand-in's memory per logged event, and the
          report subtracts that share from the hint rounds' growth.

Usage: daemon_bench.py <path to mivo> [--starts N] [--idle SECONDS] [--rounds N]
Aims: start under 50 ms; idle under 25 MB; no growth across the rounds
beyond noise.
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Daemon:
    def __init__(self, mivo, root):
        self.mivo = mivo
        os.makedirs(os.path.join(root, "home"))
        os.makedirs(os.path.join(root, "tmp"))
        self.root = root
        self.control = os.path.join(root, "control.sock")
        self.record = os.path.join(root, "record.jsonl")
        self.config = os.path.join(root, "config.toml")
        open(self.config, "w").close()
        self.env = dict(os.environ, HOME=os.path.join(root, "home"), TMPDIR=os.path.join(root, "tmp"),
                        MIVO_MACSHIM_CONTROL=self.control, MIVO_MACSHIM_RECORD=self.record)
        for key in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "MIVO_MACSHIM_DESKTOP"):
            self.env.pop(key, None)

    def start(self):
        log_path = os.path.join(self.root, "daemon.log")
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

    def logged(self):
        with open(self.record) as f:
            return sum(1 for _ in f)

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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mivo")
    ap.add_argument("--starts", type=int, default=15)
    ap.add_argument("--idle", type=float, default=60)
    ap.add_argument("--rounds", type=int, default=100)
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

        d.control_request({"op": "activate", "bundle_id": "com.example.files"})
        for _ in range(10):  # warm the event path
            d.control_request({"op": "type", "text": "z"})
        time.sleep(0.5)
        anchor_rss, anchor_logged = rss_kb(d.proc.pid), d.logged()
        for _ in range(args.rounds * 3):
            d.control_request({"op": "type", "text": "z"})
        time.sleep(0.5)
        per_entry_kb = (rss_kb(d.proc.pid) - anchor_rss) / max(1, d.logged() - anchor_logged)

        before = before_logged = None
        for i in range(args.rounds + 10):
            subprocess.run([mivo, "hints", "--action", "left_click"], env=d.env, capture_output=True, check=True)
            clicks = d.clicks()
            d.control_request({"op": "type", "text": "a"})
            deadline = time.monotonic() + 5
            while d.clicks() == clicks and time.monotonic() < deadline:
                time.sleep(0.002)
            if i == 9:  # the first rounds warm the caches
                time.sleep(0.2)
                before, before_logged = rss_kb(d.proc.pid), d.logged()
        time.sleep(0.2)
        after, entries = rss_kb(d.proc.pid), d.logged() - before_logged
        shim_kb = entries * per_entry_kb
        print("resident memory across %d hint rounds: %.1f MB to %.1f MB (growth %+.2f MB)" %
              (args.rounds, before / 1024, after / 1024, (after - before) / 1024))
        print("  the stand-in logged %d events meanwhile, %.2f KB each by the key-typing anchor: %.2f MB" %
              (entries, per_entry_kb, shim_kb / 1024))
        print("  growth beyond the stand-in's log: %+.2f MB (%+.1f KB per round)" %
              ((after - before - shim_kb) / 1024, (after - before - shim_kb) / args.rounds))
        print("clicks posted: %d" % d.clicks())
        d.stop()


if __name__ == "__main__":
    sys.exit(main())
