#!/usr/bin/python3
"""The two reading anchors of targets_bench.py, over screens drawn by
screens.py or random_screens.py: which targets the `tesseract` command
(Debian's tesseract-ocr) reads right

  whole   reading the whole picture once: the words it finds whose middle
          lies in a target's box, in its reading order, are what it read of
          that target;
  alone   reading each target's text cut out alone (the box of its ink,
          its background white and its ink black, enlarged by a whole factor
          to at least 30 pixels high, on white with a margin of a third of its
          height), as one line (--psm 7).

"Read right" is scored as targets_bench.py scores an element's title: the
words, whitespace folded, are the target's text. Every run has one thread
(OMP_THREAD_LIMIT=1); the runs share out over --jobs processes.

Usage: anchors.py SCREENS_DIR OUT.json [--jobs N]
Writes {screen name: {"whole": [...], "alone": [...], "whole_seconds": s}},
one boolean per target, in the targets' order.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageOps

ENV = dict(os.environ, OMP_THREAD_LIMIT="1")


def fold(text):
    return " ".join((text or "").replace("\u2026", "...").split())


def tesseract(args):
    return subprocess.run(["tesseract"] + args, env=ENV, capture_output=True, text=True, check=True).stdout


def whole(screen):
    """One boolean per target: read right by one run over the picture."""
    import time
    t0 = time.perf_counter()
    tsv = tesseract([screen["path"], "-", "tsv"])
    seconds = time.perf_counter() - t0
    scale = screen["scale"]
    words = []
    for row in tsv.splitlines()[1:]:
        f = row.split("\t")
        if len(f) < 12 or f[0] != "5" or not f[11].strip():
            continue
        left, top, width, height = (int(v) / scale for v in f[6:10])
        order = tuple(int(v) for v in f[1:6])
        words.append((order, left + width / 2, top + height / 2, f[11]))
    words.sort()
    out = []
    for t in screen["targets"]:
        x, y, w, h = t["box"]
        inside = [text for _, cx, cy, text in words if x <= cx <= x + w and y <= cy <= y + h]
        out.append(fold(" ".join(inside)) == fold(t["text"]))
    return out, seconds


def alone(image, scale, target, directory, index):
    """Whether the target's text, cut out alone, is read right."""
    x, y, w, h = (v * scale for v in target.get("ink") or target["box"])
    box = (max(0, int(x) - 1), max(0, int(y) - 1), min(image.width, int(x + w) + 2), min(image.height, int(y + h) + 2))
    crop = ImageOps.grayscale(image.crop(box))
    # Dark on white: the commonest grey of the crop's edge is the background
    # and becomes white, the grey farthest from it black.
    edge = [crop.getpixel((i, 0)) for i in range(crop.width)] + [crop.getpixel((i, crop.height - 1))
                                                                 for i in range(crop.width)]
    background = max(set(edge), key=edge.count)
    lo, hi = crop.getextrema()
    ink = lo if background - lo >= hi - background else hi
    if ink != background:
        crop = crop.point(lambda v: max(0, min(255, (v - ink) * 255 // (background - ink))))
    # Small text reads far better enlarged: by a whole factor to at least
    # 30 pixels of ink.
    factor = max(1, -(-30 // max(1, round(h))))
    if factor > 1:
        crop = crop.resize((crop.width * factor, crop.height * factor), Image.LANCZOS)
    margin = max(4, crop.height // 3)
    page = Image.new("L", (crop.width + 2 * margin, crop.height + 2 * margin), 255)
    page.paste(crop, (margin, margin))
    path = os.path.join(directory, "%d.png" % index)
    page.save(path)
    return fold(tesseract([path, "-", "--psm", "7"])) == fold(target["text"])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("screens")
    ap.add_argument("out")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    args = ap.parse_args()
    screens = []
    for name in sorted(os.listdir(args.screens)):
        if name.endswith(".json"):
            with open(os.path.join(args.screens, name)) as f:
                s = json.load(f)
            s["path"] = os.path.join(args.screens, s["image"])
            screens.append(s)
    result = {}
    with tempfile.TemporaryDirectory(prefix="mivo-anchors-") as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        wholes = {s["name"]: pool.submit(whole, s) for s in screens}
        alones = {}
        for s in screens:
            image = Image.open(s["path"]).convert("RGB")
            directory = os.path.join(tmp, s["name"])
            os.makedirs(directory)
            alones[s["name"]] = [pool.submit(alone, image, s["scale"], t, directory, i)
                                 for i, t in enumerate(s["targets"])]
        for s in screens:
            read, seconds = wholes[s["name"]].result()
            result[s["name"]] = {"whole": read, "whole_seconds": seconds,
                                 "alone": [f.result() for f in alones[s["name"]]]}
            print("  anchors of %s" % s["name"], file=sys.stderr)
    with open(args.out, "w") as f:
        json.dump(result, f)
        f.write("\n")


if __name__ == "__main__":
    main()
