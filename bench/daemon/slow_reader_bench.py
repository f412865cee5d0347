#!/usr/bin/env python3
"""The daemon's memory across a burst of clients that never read their reply.

Runs the real program over the stand-in's default desktop, in a private home
and temporary directory, with a configuration of --macros macros, so that a
`config` reply is large (about 460 KB for 9,000) and fills the socket. Then
--clients clients at once send `config` and read nothing: each reply's write
runs out of time (5 s) and the connection is closed. The daemon's resident
memory (VmRSS, with its anonymous and file-backed parts) is read from
outside before the burst (the anchor, in the same run), while the writes
wait, at its peak, and --settle seconds after the last write has failed
(every client's failure logged, or a minute gone); the daemon gives freed
memory back once two of its 5 s samples find it quiet, so 15 s is enough.
The daemon's log is counted for the lines the burst left and for
stack-trace lines.

Usage: slow_reader_bench.py <path to mivo> [--clients N] [--macros N] [--settle S]
Aim: memory once settled within a few MB of the anchor; the time-outs logged
as such, without stack traces.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def memory(pid):
    """VmRSS, RssAnon and RssFile of the process, in kB."""
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon", "RssFile"):
                out[key] = int(value.split()[0])
    return out


def shown(m):
    return "%.1f MB (anonymous %.1f, file %.1f)" % (m["VmRSS"] / 1024, m["RssAnon"] / 1024, m["RssFile"] / 1024)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mivo")
    parser.add_argument("--clients", type=int, default=70)
    parser.add_argument("--macros", type=int, default=9000)
    parser.add_argument("--settle", type=float, default=15)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="mivo-slow-reader-")
    proc = None
    try:
        for sub in ("home", "tmp"):
            os.makedirs(os.path.join(root, sub))
        config = os.path.join(root, "config.toml")
        with open(config, "w") as f:
            f.write("[macros]\n")
            for i in range(args.macros):
                f.write('macro_number_%05d = ["action left_click", "idle"]\n' % i)
        env = dict(os.environ, HOME=os.path.join(root, "home"), TMPDIR=os.path.join(root, "tmp"),
                   MIVO_MACSHIM_CONTROL=os.path.join(root, "control.sock"),
                   MIVO_MACSHIM_RECORD=os.path.join(root, "record.jsonl"))
        for key in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "MIVO_MACSHIM_DESKTOP", "MIVO_MACSHIM_LOG_KEEP"):
            env.pop(key, None)
        log_path = os.path.join(root, "daemon.log")
        with open(log_path, "w") as log:
            proc = subprocess.Popen([args.mivo, "launch", "--config", config], env=env, stdout=log,
                                    stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while "Mivo is running" not in open(log_path).read():
            if proc.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("the daemon did not start:\n" + open(log_path).read())
            time.sleep(0.05)
        path = os.path.join(root, "tmp", "mivo-%d" % os.getuid(), "mivo.sock")

        # One reply read in full: its size, and the path warmed.
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(path)
            s.sendall(b'{"action":"config","args":[]}\n')
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = s.recv(1 << 20)
                if not chunk:
                    break
                reply += chunk
        time.sleep(1)
        lines_before = open(log_path).read().count("\n")
        before = memory(proc.pid)

        clients = []
        for _ in range(args.clients):
            s = socket.socket(socket.AF_UNIX)
            s.connect(path)
            s.sendall(b'{"action":"config","args":[]}\n')
            clients.append(s)
        def burst_log():
            return "\n".join(open(log_path).read().split("\n")[lines_before:])

        def failed_writes():
            text = burst_log()
            return text.count("Timed out writing response") + text.count("Failed to encode response")

        start = time.monotonic()
        waiting, peak, ended = None, 0, None
        while True:
            time.sleep(0.25)
            now = time.monotonic()
            m = memory(proc.pid)
            peak = max(peak, m["VmRSS"])
            if waiting is None and now - start >= 3:
                waiting = m
            if ended is None and (failed_writes() >= args.clients or now - start > 60):
                ended = now
            if ended is not None and now - ended >= args.settle:
                break
        settled = memory(proc.pid)
        for s in clients:
            s.close()

        log_text = burst_log()
        print("reply: %d bytes; %d clients that do not read it" % (len(reply), args.clients))
        print("before (anchor):   " + shown(before))
        print("writes waiting:    " + shown(waiting))
        print("peak:              %.1f MB" % (peak / 1024))
        print("settled (+%.0f s):  %s, %+.1f MB on the anchor" %
              (args.settle, shown(settled), (settled["VmRSS"] - before["VmRSS"]) / 1024))
        print("log: %d \"Timed out writing response\", %d \"Failed to encode response\", %d stack-trace lines" %
              (log_text.count("Timed out writing response"), log_text.count("Failed to encode response"),
               log_text.count("\n\t")))
    finally:
        if proc is not None and proc.poll() is None:
            proc.terminate()
            proc.wait(timeout=20)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
