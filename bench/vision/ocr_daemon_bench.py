#!/usr/bin/env python3
"""Hints by text recognition, measured from outside on the real daemon.

Runs the program over a stand-in desktop whose screen shows a picture
(window-2880x1800.png beside this file, or --image), each daemon in a private
home and temporary directory:

  labels   `mivo hints --strategy vision --capture-scope screen`, from the
           request to the labels on screen (the stand-in's control socket
           `layers` op shows them), over a 1440 x 900 screen at two pixels
           per point, so the capture is the picture itself. The first round
           starts the recognition engines and is reported apart; the median
           and spread of the others follow. The anchor, in the same run, is
           the `tesseract` command over the same picture (Debian's
           tesseract-ocr: one engine over the whole picture, one thread, as
           OMP_THREAD_LIMIT=1 keeps its OpenMP threads from spinning against
           each other on a busy machine), and the ratio labels / tesseract is
           the figure that counts.
  deadline the same request over a screen of the same points at four pixels
           per point, so the stand-in scales the picture to 5760 x 3600 at
           each capture. The hints mode gives its scan 5 s; every scan must
           end by then plus 100 ms, whether or not it read everything. The
           daemon logs each scan's duration ("Vision detection finished" or
           the failure), and the round trip of the request is shown beside.

Usage: ocr_daemon_bench.py <path to mivo> [--rounds N] [--deadline-rounds N]
                           [--anchor-runs N] [--image PNG]
Aims: labels at most 0.3 x the tesseract run on 8 cores (0.6 x on 2); every
scan within its deadline plus 100 ms.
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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from picture_daemon import PictureDaemon, tesseract_run  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCAN_DEADLINE_S = 5.0
SCAN_SLACK_S = 0.1


def allowed_cores():
    return len(os.sched_getaffinity(0))


class Daemon(PictureDaemon):
    def __init__(self, mivo, root, image, scale):
        super().__init__(mivo, root, image, scale=scale, log_level="debug")

    def labels(self):
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.control)
            f = s.makefile("rw")
            f.write(json.dumps({"op": "layers"}) + "\n")
            f.flush()
            reply = json.loads(f.readline())
        return reply["layers"]["text"].count('item hint "')

    def hints(self):
        """Requests hints; answers (seconds to the labels, or to the reply when
        none came, labels shown, seconds to the reply). The layer tree is
        asked for only once the request has been answered, so that polling
        takes no processor time from the scan."""
        t0 = time.perf_counter()
        subprocess.run([self.mivo, "hints", "--strategy", "vision", "--capture-scope", "screen"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t_reply = time.perf_counter() - t0
        shown, t_shown = 0, None
        until = time.monotonic() + 2
        while time.monotonic() < until:
            shown = self.labels()
            if shown:
                t_shown = time.perf_counter() - t0
                break
            time.sleep(0.002)
        subprocess.run([self.mivo, "idle"], env=self.env, capture_output=True)
        while self.labels():
            time.sleep(0.01)
        return (t_shown if t_shown is not None else t_reply), shown, t_reply

    def scans(self):
        """(scan seconds, labels) of each hints activation, as the daemon
        logged them, timed from the start of the scan's deadline."""
        return [(parse_duration(m.group(2)), int(m.group(1)))
                for m in re.finditer(r"Hints generated total_hints=(\d+) elapsed=(\S+)", self.text())]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.log.close()


def parse_duration(text):
    units = {"ns": 1e-9, "µs": 1e-6, "us": 1e-6, "ms": 1e-3, "s": 1.0, "m": 60.0}
    total = 0.0
    for value, unit in re.findall(r"([0-9.]+)(ns|µs|us|ms|s|m)", text):
        total += float(value) * units[unit]
    return total


def spread(values):
    return "median %.2f s, min %.2f, max %.2f over %d" % (statistics.median(values), min(values), max(values),
                                                            len(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mivo")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--deadline-rounds", type=int, default=5)
    ap.add_argument("--anchor-runs", type=int, default=3)
    ap.add_argument("--image", default=os.path.join(HERE, "window-2880x1800.png"))
    args = ap.parse_args()
    mivo = os.path.abspath(args.mivo)
    image = os.path.abspath(args.image)
    if shutil.which("tesseract") is None:
        raise SystemExit("the anchor needs the tesseract command (Debian's tesseract-ocr)")
    print("allowed cores: %d; load average %s" % (allowed_cores(), open("/proc/loadavg").read().split()[0]))

    with tempfile.TemporaryDirectory(prefix="mivo-ocr-bench-") as root:
        d = Daemon(mivo, os.path.join(root, "labels"), image, 2)
        d.start()
        cold, cold_shown, _ = d.hints()
        shown_times, anchors, counts = [], [], []
        for i in range(args.rounds):
            # Anchor runs interleaved with ours, so both meet the same load.
            if i < args.anchor_runs:
                t, words = tesseract_run(image)
                anchors.append(t)
            t, shown, _ = d.hints()
            shown_times.append(t)
            counts.append(shown)
        d.stop()
        print("labels, first round (engines start): %.2f s, %d labels" % (cold, cold_shown))
        print("labels: %s; labels shown %s" % (spread(shown_times), sorted(set(counts))))
        print("anchor, `tesseract` over the same picture (one thread, %d words): %s" % (words, spread(anchors)))
        print("ratio labels / tesseract: %.2f (aim: 0.3 on 8 cores, 0.6 on 2)" %
              (statistics.median(shown_times) / statistics.median(anchors)))

        d = Daemon(mivo, os.path.join(root, "deadline"), image, 4)
        d.start()
        trips = []
        for _ in range(args.deadline_rounds):
            _, shown, trip = d.hints()
            trips.append((trip, shown))
        scans = d.scans()
        d.stop()
        print("deadline, 5760 x 3600: %d scans, deadline %.1f s" % (len(trips), SCAN_DEADLINE_S))
        for i, (trip, shown) in enumerate(trips):
            scan = "%.3f s" % scans[i][0] if i < len(scans) else "not logged"
            print("  scan %s, round trip %.2f s, %d labels" % (scan, trip, shown))
        late = [s for s, _ in scans if s > SCAN_DEADLINE_S + SCAN_SLACK_S]
        worst = max(s for s, _ in scans) if scans else float("nan")
        print("longest scan %.3f s; %d past the deadline + %d ms" % (worst, len(late), SCAN_SLACK_S * 1000))


if __name__ == "__main__":
    sys.exit(main())
