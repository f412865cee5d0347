#!/usr/bin/env python3
"""How fast abandoned recognition stops, measured from outside on the real
daemon.

The daemon runs over a stand-in desktop whose 1440 x 900 point screen (two
pixels per point) shows a picture of random noise, 2880 x 1800 pixels: a
page on which the layout finds nothing but speckle, the worst case for the
recogniser. `hints.vision.request_timeout_ms` is short, so every scan runs
out of time long before it could read such a picture.

  bursts   N clients at once ask `mivo query hints --strategy vision
           --capture-scope screen` (N = 4 and 20 by default, 300 ms); each
           is answered within its time limit.
  waves    4 waves of 30 clients (200 ms), each wave sent once the one
           before was answered.
  killed   one client, killed one second into a scan that may take 60 s.

After each, the daemon's processor time is sampled from /proc every 100 ms
until it stays under 5 % of one core for a second: "stops within" is the
time from the last answer (or the kill) to the start of that quiet second.
Peak threads and resident memory are shown beside, and both once quiet and
after a further idle pause, long enough for the native queue's idle workers
(2 s) and the idle engines (10 s) to go and the daemon's scavenger (every
5 s) to give memory back.

The anchor is the request's own time limit: "stops within" over it is the
ratio reported. Aims: every scan stops within about a second of its answer,
however many there were; threads and memory after the idle pause as after
one ordinary scan.

Usage: stop_bench.py <path to mivo> [--clients 4,20] [--waves 4x30]
                     [--cap 120] [--idle 16]
"""
import argparse
import os
import random
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from picture_daemon import PictureDaemon  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
QUIET_CORES = 0.05
QUIET_SECONDS = 1.0
SAMPLE_S = 0.1


def noise_png(path, width, height, seed=68):
    rng = random.Random(seed)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + rng.randbytes(width * 3) for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def threads_and_rss(pid):
    threads, rss = 0, 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                threads = int(line.split()[1])
            elif line.startswith("VmRSS:"):
                rss = int(line.split()[1]) // 1024
    return threads, rss


class Daemon(PictureDaemon):
    def __init__(self, mivo, root, image, timeout_ms):
        super().__init__(mivo, root, image, scale=2)
        with open(self.config, "a") as f:
            f.write("[hints.vision]\nrequest_timeout_ms = %d\n" % timeout_ms)

    def query(self):
        return subprocess.Popen([self.mivo, "query", "hints", "--strategy", "vision", "--capture-scope", "screen"],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def peaks(self):
        """Starts sampling threads and resident memory every 50 ms, the
        bursts included; settle() ends it."""
        self.peak = list(threads_and_rss(self.proc.pid))
        self.sampling = True

        def sample():
            while self.sampling:
                try:
                    threads, rss = threads_and_rss(self.proc.pid)
                except OSError:
                    return
                self.peak = [max(self.peak[0], threads), max(self.peak[1], rss)]
                time.sleep(0.05)

        self.sampler = threading.Thread(target=sample, daemon=True)
        self.sampler.start()

    def settle(self, since, cap):
        """Samples the processor time until a quiet second or cap seconds
        after since; answers (seconds from since to the quiet second or
        None, peak threads, peak MB since peaks())."""
        pid = self.proc.pid
        last_cpu, last_t = cpu_seconds(pid), time.monotonic()
        quiet_since, stopped = None, None
        while time.monotonic() - since < cap:
            time.sleep(SAMPLE_S)
            cpu, now = cpu_seconds(pid), time.monotonic()
            cores = (cpu - last_cpu) / (now - last_t)
            last_cpu, last_t = cpu, now
            if cores < QUIET_CORES:
                if quiet_since is None:
                    quiet_since = now - SAMPLE_S
                if now - quiet_since >= QUIET_SECONDS:
                    stopped = max(0.0, quiet_since - since)
                    break
            else:
                quiet_since = None
        self.sampling = False
        self.sampler.join()
        return stopped, self.peak[0], self.peak[1]


def report_settle(label, settled, d, idle, limit_ms=None):
    stopped, peak_threads, peak_rss = settled
    pid = d.proc.pid
    quiet_threads, quiet_rss = threads_and_rss(pid)
    time.sleep(idle)
    idle_threads, idle_rss = threads_and_rss(pid)
    if stopped is None:
        print("  %s: still busy at the cap" % label)
    elif limit_ms:
        print("  %s: stops within %.2f s (%.1f x the %d ms limit)" % (label, stopped, stopped * 1000 / limit_ms,
                                                                        limit_ms))
    else:
        print("  %s: stops within %.2f s" % (label, stopped))
    print("    peak %d threads, %d MB; quiet %d threads, %d MB; after %g s idle %d threads, %d MB" %
          (peak_threads, peak_rss, quiet_threads, quiet_rss, idle, idle_threads, idle_rss))


def ask(d, n):
    """n clients at once; answers (seconds to the last answer, the kinds of
    answer: exit status and first line)."""
    t0 = time.monotonic()
    clients = [d.query() for _ in range(n)]
    kinds = set()
    for c in clients:
        out, _ = c.communicate()
        kinds.add("%s %s" % (c.returncode, (out.strip().splitlines() or [""])[0][:60]))
    return time.monotonic() - t0, sorted(kinds)


def started(mivo, root, image, timeout_ms):
    d = Daemon(mivo, root, image, timeout_ms)
    d.start()
    time.sleep(0.5)
    threads, rss = threads_and_rss(d.proc.pid)
    print("daemon with request_timeout_ms = %d: %d threads, %d MB at the start" % (timeout_ms, threads, rss))
    return d


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mivo")
    ap.add_argument("--clients", default="4,20")
    ap.add_argument("--waves", default="4x30", help="waves x clients, at 200 ms; empty for none")
    ap.add_argument("--cap", type=float, default=120, help="give up waiting for quiet after this many seconds")
    ap.add_argument("--idle", type=float, default=16, help="pause before the last thread and memory reading")
    args = ap.parse_args()
    mivo = os.path.abspath(args.mivo)
    print("allowed cores: %d; load average %s" % (len(os.sched_getaffinity(0)), open("/proc/loadavg").read().split()[0]))
    with tempfile.TemporaryDirectory(prefix="mivo-stop-bench-") as root:
        image = os.path.join(root, "noise.png")
        noise_png(image, 2880, 1800)
        d = started(mivo, os.path.join(root, "bursts"), image, 300)
        try:
            for n in [int(x) for x in args.clients.split(",") if x]:
                d.peaks()
                took, kinds = ask(d, n)
                last = time.monotonic()
                print("%d clients at once: answered within %.2f s: %s" % (n, took, "; ".join(kinds)))
                report_settle("after the last answer", d.settle(last, args.cap), d, args.idle, 300)
        finally:
            d.stop()
        if args.waves:
            waves, n = (int(x) for x in args.waves.split("x"))
            d = started(mivo, os.path.join(root, "waves"), image, 200)
            try:
                d.peaks()
                t0 = time.monotonic()
                kinds = set()
                for _ in range(waves):
                    kinds.update(ask(d, n)[1])
                last = time.monotonic()
                print("%d waves of %d clients: answered within %.2f s: %s" % (waves, n, last - t0, "; ".join(sorted(kinds))))
                report_settle("after the last answer", d.settle(last, args.cap), d, args.idle, 200)
            finally:
                d.stop()
        # One client killed while its scan runs; its own time limit is long,
        # so only the kill can end the scan early.
        d = started(mivo, os.path.join(root, "killed"), image, 60_000)
        try:
            d.peaks()
            c = d.query()
            time.sleep(1)
            c.send_signal(signal.SIGKILL)
            c.wait()
            kill_t = time.monotonic()
            print("one client killed 1 s into a scan with a 60 s limit:")
            report_settle("after the kill", d.settle(kill_t, args.cap), d, args.idle)
        finally:
            d.stop()


if __name__ == "__main__":
    sys.exit(main())
