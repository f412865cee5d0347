#!/usr/bin/env python3
"""Scores the hint elements that text recognition finds on drawn screens
against their targets, in one process per core (elements_view), for tuning
the layout quickly; targets_bench.py measures the same through the real
daemon, with times and core counts.

For each set of screens (kind) and scale: targets, found as their own
element, read right (as targets_bench.py scores them), and the worst screen
(the lowest share read right). --misses lists what each screen misses;
--save keeps the answers, and --against compares them with kept ones,
listing the targets whose score changed.

Usage: targets_score.py BUILD_DIR SCREEN_DIR... [--jobs N] [--only REGEX]
                        [--misses] [--save OUT.json] [--against OLD.json]
"""
import argparse
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from targets_bench import load_screens, percent, score  # noqa: E402


def scan(tool, paths, core):
    """The answers of elements_view over the screens at paths, on one core."""
    out = subprocess.run(["taskset", "-c", str(core), tool] + paths, capture_output=True, text=True)
    if out.returncode != 0 and not out.stdout:
        raise SystemExit("elements_view failed: " + out.stderr)
    return [json.loads(line) for line in out.stdout.splitlines() if line.strip()]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("dirs", nargs="+")
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--only", help="screens whose name matches this")
    ap.add_argument("--misses", action="store_true")
    ap.add_argument("--save")
    ap.add_argument("--against")
    args = ap.parse_args()
    tool = os.path.join(args.build, "bench", "vision", "elements_view")
    screens = [s for d in args.dirs for s in load_screens(d)]
    if args.only:
        screens = [s for s in screens if re.search(args.only, s["name"])]
    paths = {s["name"]: os.path.join(os.path.dirname(s["path"]), s["name"] + ".json") for s in screens}
    # Largest first, dealt out one screen at a time.
    order = sorted(screens, key=lambda s: -s.get("scale", 2))
    cores = sorted(os.sched_getaffinity(0))[:args.jobs]
    answers = {}
    with ThreadPoolExecutor(len(cores)) as pool:
        batches = [order[k::len(cores)] for k in range(len(cores))]
        futures = [pool.submit(scan, tool, [paths[s["name"]] for s in batch], cores[k])
                   for k, batch in enumerate(batches) if batch]
        for f in futures:
            for a in f.result():
                answers[a["name"]] = a
    old = {}
    if args.against:
        with open(args.against) as f:
            old = json.load(f)
    groups = {}
    kept = {}
    for s in screens:
        a = answers.get(s["name"], {"elements": []})
        r = score(s["targets"], a["elements"])
        kept[s["name"]] = {"found": r["found"], "read": r["read"], "elements": a["elements"]}
        key = (s.get("set", "screens"), s.get("scale", 2))
        g = groups.setdefault(key, {"targets": 0, "found": 0, "read": 0, "worst": None})
        n = len(s["targets"])
        g["targets"] += n
        g["found"] += len(r["found"])
        g["read"] += len(r["read"])
        mine = (len(r["read"]) / n if n else 1, s["name"])
        g["worst"] = min(g["worst"], mine) if g["worst"] else mine
        if args.misses:
            for i, t in enumerate(s["targets"]):
                if i in r["read"]:
                    continue
                hits = r["hits"][i]
                print("%s: %r %s%s" % (s["name"], t["text"], "read " if hits else "not found",
                                       " / ".join(repr(h) for h in hits) if hits else
                                       nearest(t, a["elements"])))
        if s["name"] in old:
            before = old[s["name"]]
            for i, t in enumerate(s["targets"]):
                was, now = i in before["read"], i in r["read"]
                if was != now:
                    print("%s %s: %r (%s)" % ("+" if now else "-", s["name"], t["text"],
                                              " / ".join(repr(h) for h in r["hits"][i]) or
                                              nearest(t, a["elements"])))
    print("| screens | px/pt | targets | found | read right | worst screen |")
    print("|---|---|---|---|---|---|")
    totals = {}
    for (kind, scale), g in sorted(groups.items()):
        print("| %s | %d | %d | %s | %s | %s: %.1f%% |" % (kind, scale, g["targets"], percent(g["found"], g["targets"]),
                                                          percent(g["read"], g["targets"]), g["worst"][1],
                                                          100 * g["worst"][0]))
        t = totals.setdefault(scale, [0, 0, 0])
        t[0] += g["targets"]
        t[1] += g["found"]
        t[2] += g["read"]
    for scale, (n, found, read) in sorted(totals.items()):
        print("| all | %d | %d | %s | %s | |" % (scale, n, percent(found, n), percent(read, n)))
    if args.save:
        with open(args.save, "w") as f:
            json.dump(kept, f)


def nearest(target, elements):
    """The titles of the elements nearest the target's centre."""
    x, y, w, h = target["box"]
    cx, cy = x + w / 2, y + h / 2

    def distance(e):
        ex, ey = e["x"] + e["width"] / 2, e["y"] + e["height"] / 2
        return abs(ex - cx) + abs(ey - cy)
    return "near " + " / ".join(repr(e["title"]) for e in sorted(elements, key=distance)[:2])


if __name__ == "__main__":
    main()
