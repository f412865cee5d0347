#!/usr/bin/env python3
"""Hints against ground truth: which of a screen's known targets each
strategy finds, how many it reads right, and how long it takes, per core
count, measured from outside on the real daemon.

The screens are drawn by screens.py beside this file (into a temporary
directory, or read from --screens DIR): 1440 x 900 points at two pixels per
point, each with NAME.png and NAME.json listing its targets (text, kind,
bordered, box in points from the top left).

For each screen and each core count n, the daemon runs under
`taskset -c 0-(n-1)` (the stand-in's recognition reads its cores from the
affinity mask) over a stand-in desktop whose one screen shows the picture,
in a private home and temporary directory. For each strategy it is asked
`mivo query hints --strategy S --capture-scope screen --json`, timed from
the command's start to its end. The first request of each strategy starts
the engines and is reported apart; the median of the --rounds that follow is
the figure. The anchor is one `tesseract` run over the same picture under
the same taskset, with OMP_THREAD_LIMIT=1 (one thread, as in
ocr_daemon_bench.py), once per round, interleaved with the requests so that
both meet the same load; ratio = median request / median tesseract.

Scoring, per answer:
  found       targets for which some element has its centre inside the
              target's box while its own box holds no other target's centre
              (a line joined across two targets counts for neither)
  read right  found targets for which such an element's title, whitespace
              folded (and an ellipsis taken as three full stops), is the
              target's text ("—" for strategies that read no text)
  bordered    found targets among those drawn with a border of their own
              (buttons, tabs, fields, pop-up buttons, check boxes)
  identical   the elements (boxes and titles, sorted) equal those on the
              fewest cores measured, and equal across the rounds

Random screens (--random N): N screens drawn by random_screens.py from
--seed on, each at one and at two pixels per point (--scales), in place of
the hand-drawn four; --words adds the table of long words in three faces at
11 and 13 points. Application screens (--app N): N screens of each kind of
app_screens.py from --seed on (one face, sparse, edges, faint, window, and
those of bar_screens.py: menus, tables, toolbars, gradients, capitals; or
the kinds --kinds names), at each of --scales, drawn as applications and
captures give them; --reproducer adds that script's fixed pictures at two
and one pixels per point (all of them, or those named: selection, menus,
table, toolbar, capitals). These combine with each other and with --random
and --words. Each strategy then gets a summary beside the table of screens,
a row per set of screens (kind) and scale and one per scale over all sets:
targets found, read right, buttons and tabs not found, segments and list
rows not found, the items that stand side by side on a line or bar not
found (menu titles, status items, header cells, table cells, tool items),
the request's time per screen, the worst screen (the lowest share read
right, or found for strategies that read no text: its name, read right and
found), and the two reading anchors of anchors.py (with --anchors): the
`tesseract` command reading each whole picture, and reading each target cut
out alone. Drawn screens are not timed against the anchor (no tesseract run
per round); their times are shown alone.

Usage:
  targets_bench.py <path to mivo> [--screens DIR] [--cores 1,2,4,8]
                   [--strategies vision,contour,segment] [--rounds N]
                   [--random N] [--app N] [--kinds K,...] [--seed S]
                   [--scales 1,2] [--words] [--reproducer [NAMES]]
                   [--anchors] [--json OUT] [--misses]

--misses lists, for each screen on the fewest cores, the targets a strategy
did not find and the elements nearest to them.

Aims: with vision, at least 90% of every screen's targets found and read
right, and every bordered button and tab found, on 1, 2, 4 and 8 cores alike;
the same elements on every core count, for every strategy; contour and
segment keep their figures. On the random and application screens of every
kind, at each scale: at least 99% of the targets found and 98% read right,
the worst screen at least 95% read right, every button, tab, segment and row
found; every word of the word table found and read right. On the screens
of bar_screens.py's kinds, at each scale: at least 99% found and 98.5% read
right, the worst screen at least 95% read right, every menu title, header
cell, table cell, tool item and button found; every item of the
reproducers found and read right.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from picture_daemon import PictureDaemon, tesseract_run  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT_STRATEGIES = {"vision"}


# Scoring.

def centre(box):
    x, y, w, h = box
    return x + w / 2.0, y + h / 2.0


def holds(box, point):
    x, y, w, h = box
    px, py = point
    return x <= px <= x + w and y <= py <= y + h


def element_box(e):
    return [e["x"], e["y"], e["width"], e["height"]]


def fold(text):
    # An ellipsis reads the same as three full stops.
    return " ".join((text or "").replace("\u2026", "...").split())


def score(targets, elements):
    """Scores one answer. Answers a dict: found, read (indices of targets),
    and for each target the titles of the elements that found it."""
    centres = [centre(t["box"]) for t in targets]
    hits = [[] for _ in targets]
    for e in elements:
        box = element_box(e)
        inside = [i for i, c in enumerate(centres) if holds(box, c)]
        if len(inside) > 1:
            continue
        ec = centre(box)
        for i, t in enumerate(targets):
            if holds(t["box"], ec) and all(j == i for j in inside):
                hits[i].append(e.get("title", ""))
    found = [i for i, h in enumerate(hits) if h]
    read = [i for i in found if any(fold(title) == fold(targets[i]["text"]) for title in hits[i])]
    return {"found": found, "read": read, "hits": hits}


def signature(elements):
    return sorted((e["x"], e["y"], e["width"], e["height"], e.get("title", "")) for e in elements)


def differences(a, b, limit=6):
    """What two answers' signatures do not share, as two short lists."""
    sa, sb = set(a), set(b)
    only_a = sorted(sa - sb)
    only_b = sorted(sb - sa)
    return only_a[:limit], only_b[:limit], len(only_a), len(only_b)


# The daemon.

class Daemon(PictureDaemon):
    def __init__(self, mivo, root, image, cores, scale, size):
        super().__init__(mivo, root, image, scale=scale, cores=cores, size=size)

    def hints(self, strategy):
        """(seconds, elements) of one request."""
        t0 = time.perf_counter()
        out = subprocess.run([self.mivo, "query", "hints", "--strategy", strategy, "--capture-scope", "screen",
                              "--json"], env=self.env, capture_output=True, text=True)
        elapsed = time.perf_counter() - t0
        if out.returncode != 0:
            raise SystemExit("mivo query hints --strategy %s failed (%d): %s%s" %
                             (strategy, out.returncode, out.stdout, out.stderr))
        return elapsed, json.loads(out.stdout).get("hints") or []

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.log.close()


# The run.

# The drawing and the anchors need Pillow from Debian's python3-pil, which a
# Python of one's own may not see.
PIL_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def draw_screens(out_dir):
    subprocess.run([PIL_PYTHON, os.path.join(HERE, "screens.py"), out_dir], check=True, stdout=subprocess.DEVNULL)


def draw_generated(script, out_dir, seed, count, scales, fixed, extra=()):
    """`count` screens of a generator from `seed` on (with its arguments
    `extra`), and its fixed pages (the word table, the reproducers) when
    `fixed` holds their arguments."""
    base = [PIL_PYTHON, os.path.join(HERE, script), out_dir, "--seed", str(seed), "--scales", scales]
    if count:
        subprocess.run(base + ["--count", str(count)] + list(extra), check=True, stdout=subprocess.DEVNULL)
    if fixed:
        subprocess.run(base + list(fixed), check=True, stdout=subprocess.DEVNULL)


def read_anchors(screens_dir):
    """The anchors of the screens, read once and kept beside them (they
    depend on the pictures alone)."""
    out = os.path.join(screens_dir, "anchors.json")
    if not os.path.exists(out):
        subprocess.run([PIL_PYTHON, os.path.join(HERE, "anchors.py"), screens_dir, out], check=True)
    with open(out) as f:
        return json.load(f)


def load_screens(directory):
    screens = []
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".json") or name == "anchors.json":
            continue
        with open(os.path.join(directory, name)) as f:
            data = json.load(f)
        data["path"] = os.path.join(directory, data["image"])
        screens.append(data)
    order = {"browser": 0, "dialog": 1, "form": 2, "dark": 3}
    screens.sort(key=lambda s: (order.get(s["name"], 99), s.get("scale", 2), s["name"]))
    return screens


def measure(mivo, screen, cores, strategies, rounds, root, timed=True):
    d = Daemon(mivo, os.path.join(root, "%s-%d" % (screen["name"], cores)), screen["path"], cores,
               screen.get("scale", 2), screen.get("size"))
    d.start()
    try:
        result = {s: {"first": None, "times": [], "answers": []} for s in strategies}
        for s in strategies:
            t, elements = d.hints(s)
            result[s]["first"] = t
            result[s]["first_answer"] = elements
        anchors = []
        for _ in range(rounds):
            if timed:
                anchors.append(tesseract_run(screen["path"], cores)[0])
            for s in strategies:
                t, elements = d.hints(s)
                result[s]["times"].append(t)
                result[s]["answers"].append(elements)
    finally:
        d.stop()
    return result, anchors


def fmt_count(n, total):
    return "%d/%d" % (n, total)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mivo")
    ap.add_argument("--screens", help="a directory of screens drawn by screens.py (default: draw them afresh)")
    ap.add_argument("--cores", default="1,2,4,8")
    ap.add_argument("--strategies", default="vision,contour,segment")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--json", dest="json_out", help="write the raw results here")
    ap.add_argument("--misses", action="store_true", help="list the targets not found on the fewest cores")
    ap.add_argument("--random", type=int, default=0, metavar="N", help="N random screens at each scale")
    ap.add_argument("--app", type=int, default=0, metavar="N",
                    help="N application screens of each kind at each scale")
    ap.add_argument("--kinds", help="the kinds of application screens (default: every kind of app_screens.py)")
    ap.add_argument("--seed", type=int, default=1, help="the first random or application screen's seed")
    ap.add_argument("--scales", default="1,2", help="pixels per point of the random and application screens")
    ap.add_argument("--words", action="store_true", help="add the table of long words")
    ap.add_argument("--reproducer", nargs="?", const="all", metavar="NAMES",
                    help="add the fixed pictures of app_screens.py (all, or some of selection, menus, table, "
                    "toolbar, capitals)")
    ap.add_argument("--anchors", action="store_true", help="read every screen with the tesseract command too")
    args = ap.parse_args()
    mivo = os.path.abspath(args.mivo)
    cores_list = sorted(int(c) for c in args.cores.split(","))
    strategies = [s for s in args.strategies.split(",") if s]
    if args.rounds < 1:
        raise SystemExit("--rounds must be at least 1")
    if shutil.which("tesseract") is None:
        raise SystemExit("the anchor needs the tesseract command (Debian's tesseract-ocr)")
    available = len(os.sched_getaffinity(0))
    if max(cores_list) > available:
        raise SystemExit("asked for %d cores; this process may use %d" % (max(cores_list), available))

    drawn = bool(args.random or args.words or args.app or args.reproducer)
    with tempfile.TemporaryDirectory(prefix="mivo-targets-bench-") as root:
        screens_dir = args.screens
        if not screens_dir:
            screens_dir = os.path.join(root, "screens")
            if args.random or args.words:
                draw_generated("random_screens.py", screens_dir, args.seed, args.random, args.scales,
                               ["--words"] if args.words else None)
            if args.app or args.reproducer:
                draw_generated("app_screens.py", screens_dir, args.seed, args.app, args.scales,
                               ["--reproducer", args.reproducer] if args.reproducer else None,
                               ["--kinds", args.kinds] if args.kinds else ())
            if not drawn:
                draw_screens(screens_dir)
        screens = load_screens(screens_dir)
        if not screens:
            raise SystemExit("no screens in " + screens_dir)
        anchor_reads = read_anchors(screens_dir) if args.anchors else {}
        print("cores allowed: %d; load average at start %s; rounds %d" %
              (available, open("/proc/loadavg").read().split()[0], args.rounds))

        runs = []  # (screen, cores, result, anchors)
        for screen in screens:
            for cores in cores_list:
                result, anchors = measure(mivo, screen, cores, strategies, args.rounds, root, timed=not drawn)
                runs.append((screen, cores, result, anchors))
                print("  measured %s on %d core(s)" % (screen["name"], cores), file=sys.stderr)
        print("load average at end %s" % open("/proc/loadavg").read().split()[0])

    raw = []
    for strategy in strategies:
        reads = strategy in TEXT_STRATEGIES
        print()
        print("### %s" % strategy)
        print()
        print("| screen | cores | targets | found | read right | bordered found | time (first) | tesseract "
              "| ratio | identical |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        diffs = []
        reference = {}
        for screen, cores, result, anchors in runs:
            r = result[strategy]
            targets = screen["targets"]
            answer = r["answers"][0]
            sc = score(targets, answer)
            bordered = [i for i, t in enumerate(targets) if t.get("bordered")]
            bordered_found = [i for i in sc["found"] if targets[i].get("bordered")]
            sig = signature(answer)
            same_rounds = all(signature(a) == sig for a in r["answers"][1:] + [r["first_answer"]])
            key = screen["name"]
            if key not in reference:
                reference[key] = (cores, sig)
                identical = "reference"
            else:
                ref_cores, ref_sig = reference[key]
                if sig == ref_sig:
                    identical = "yes"
                else:
                    a, b, na, nb = differences(ref_sig, sig)
                    identical = "no (%d vs %d elements, %d not shared)" % (len(ref_sig), len(sig), na)
                    diffs.append((key, ref_cores, cores, a, b, na, nb))
            if not same_rounds:
                identical += "; rounds differ"
            t = statistics.median(r["times"])
            tt = statistics.median(anchors) if anchors else None
            print("| %s | %d | %d | %s | %s | %s | %.2f s (%.2f) | %s | %s | %s |" % (
                key, cores, len(targets), fmt_count(len(sc["found"]), len(targets)),
                fmt_count(len(sc["read"]), len(targets)) if reads else "\u2014",
                fmt_count(len(bordered_found), len(bordered)), t, r["first"],
                "%.2f s" % tt if tt else "\u2014", "%.2f" % (t / tt) if tt else "\u2014", identical))
            raw.append({"strategy": strategy, "screen": key, "cores": cores, "targets": len(targets),
                        "found": [targets[i]["text"] for i in sc["found"]],
                        "read": [targets[i]["text"] for i in sc["read"]] if reads else None,
                        "bordered": len(bordered), "bordered_found": len(bordered_found),
                        "times": r["times"], "first": r["first"], "tesseract": anchors,
                        "identical": identical, "elements": answer})
        summarise(strategy, runs, cores_list[0], anchor_reads, reads)
        for key, ref_cores, cores, a, b, na, nb in diffs:
            print()
            print("%s, %s: %d element(s) on %d core(s) only, %d on %d only; for example" %
                  (strategy, key, na, ref_cores, nb, cores))
            for e in a:
                print("  - %d core(s): %r at %d,%d %dx%d" % (ref_cores, e[4], e[0], e[1], e[2], e[3]))
            for e in b:
                print("  + %d core(s): %r at %d,%d %dx%d" % (cores, e[4], e[0], e[1], e[2], e[3]))
        if args.misses:
            print()
            for screen, cores, result, _ in runs:
                if cores != cores_list[0]:
                    continue
                print_misses(strategy, dict(screen, cores=cores), result[strategy]["answers"][0], reads)

    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump(raw, f, indent=1)
            f.write("\n")


def percent(n, total):
    return "%d/%d (%.1f%%)" % (n, total, 100.0 * n / total) if total else "\u2014"


# Kinds of targets that are controls with a box of their own: the first two
# counted apart since the first summaries, the others beside them.
BUTTON_KINDS = ("button", "tab")
SHAPE_KINDS = ("segment", "row")
# Kinds of items that stand side by side on one line or bar, each of which
# must be an element of its own, counted apart: (the kind, what the summary
# calls them).
ITEM_KINDS = (("menu", "menu titles"), ("status", "status items"), ("header", "header cells"),
              ("cell", "table cells"), ("tool", "tool items"))


def screen_stats(screen, answer, anchor, seconds):
    """The figures of one screen's answer that the summary adds up."""
    targets = screen["targets"]
    sc = score(targets, answer)
    found = set(sc["found"])
    buttons = [i for i, t in enumerate(targets) if t["kind"] in BUTTON_KINDS]
    shapes = [i for i, t in enumerate(targets) if t["kind"] in SHAPE_KINDS]
    items = {}
    for kind, _ in ITEM_KINDS:
        of_kind = [i for i, t in enumerate(targets) if t["kind"] == kind]
        items[kind] = [len(of_kind), sum(1 for i in of_kind if i not in found)]
    return {"name": screen["name"], "set": screen.get("set", ""), "scale": screen.get("scale", 2),
            "targets": len(targets), "found": len(found), "read": len(sc["read"]),
            "buttons": len(buttons), "buttons_missed": sum(1 for i in buttons if i not in found),
            "shapes": len(shapes), "shapes_missed": sum(1 for i in shapes if i not in found),
            "whole": sum(anchor["whole"]) if anchor else 0, "alone": sum(anchor["alone"]) if anchor else 0,
            "anchored": len(targets) if anchor else 0, "seconds": seconds, "items": items}


def share(n, total):
    return n / total if total else 1.0


def worst_screen(stats, reads):
    """The screen served worst: the lowest share of its targets read right
    (found, for a strategy that reads no text), then the lowest share found,
    then the first by name. A screen without targets counts as served."""
    return min(stats, key=lambda s: (share(s["read"] if reads else s["found"], s["targets"]),
                                     share(s["found"], s["targets"]), s["name"]))


def group(stats):
    """The sums of a group of screens' figures."""
    keys = ("targets", "found", "read", "buttons", "buttons_missed", "shapes", "shapes_missed", "whole", "alone",
            "anchored")
    out = {k: sum(s[k] for s in stats) for k in keys}
    out["screens"] = len(stats)
    out["items"] = {kind: [sum(s["items"][kind][0] for s in stats), sum(s["items"][kind][1] for s in stats)]
                    for kind, _ in ITEM_KINDS}
    times = sorted(s["seconds"] for s in stats)
    out["time_median"] = statistics.median(times)
    out["time_max"] = times[-1]
    return out


def items_not_found(items):
    """The items of ITEM_KINDS not found, of those drawn, e.g. "2 of 40 menu
    titles; 0 of 96 table cells" ("\u2014" when none is drawn)."""
    parts = ["%d of %d %s" % (items[kind][1], items[kind][0], name) for kind, name in ITEM_KINDS if items[kind][0]]
    return "; ".join(parts) or "\u2014"


def summarise(strategy, runs, cores, anchors, reads):
    """One row per set of screens and scale, over the screens measured on
    `cores` cores, and one per scale over all sets: targets found, read
    right, buttons and tabs not found, segments and rows not found, the
    items side by side not found, the time per screen, the worst screen,
    and the anchors."""
    stats = []
    for screen, c, result, _ in runs:
        if c != cores:
            continue
        r = result[strategy]
        stats.append(screen_stats(screen, r["answers"][0], anchors.get(screen["name"]),
                                  statistics.median(r["times"])))
    sets = {}
    for s in stats:
        sets.setdefault((s["set"], s["scale"]), []).append(s)
    if len(sets) < 2 and not anchors:
        return
    print()
    print("%s per scale, %d core(s):" % (strategy, cores))
    print()
    print("| screens | pixels per point | count | targets | found as their own element | read right | buttons and "
          "tabs not found | segments and rows not found | items side by side not found | time per screen, median "
          "(most) | worst screen: read right, found | tesseract, whole picture: read right | tesseract, each target "
          "alone: read right |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    rows = [(key, sets[key]) for key in sorted(sets)]
    for scale in sorted({s["scale"] for s in stats}):
        rows.append((("all", scale), [s for s in stats if s["scale"] == scale]))
    for key, members in rows:
        r = group(members)
        w = worst_screen(members, reads)
        print("| %s | %d | %d | %d | %s | %s | %d of %d | %d of %d | %s | %.2f s (%.2f) | %s: %s, %s | %s | %s |" % (
            key[0] or "\u2014", key[1], r["screens"], r["targets"], percent(r["found"], r["targets"]),
            percent(r["read"], r["targets"]) if reads else "\u2014", r["buttons_missed"], r["buttons"],
            r["shapes_missed"], r["shapes"], items_not_found(r["items"]), r["time_median"], r["time_max"], w["name"],
            "%.1f%%" % (100.0 * share(w["read"], w["targets"])) if reads else "\u2014",
            "%.1f%%" % (100.0 * share(w["found"], w["targets"])),
            percent(r["whole"], r["anchored"]), percent(r["alone"], r["anchored"])))


def print_misses(strategy, screen, answer, reads):
    """Each target not found, with the elements over its centre (or the
    nearest one); each found but misread, with what it was read as."""
    targets = screen["targets"]
    sc = score(targets, answer)
    found, read = set(sc["found"]), set(sc["read"])
    lines = []
    for i, t in enumerate(targets):
        if i in found:
            if i in read or not reads:
                continue
            lines.append("  %-9s misread  %r as %s" % (t["kind"], t["text"], " / ".join(repr(h) for h in sc["hits"][i])))
            continue
        c = centre(t["box"])
        near = [e for e in answer if holds(element_box(e), c)]
        if not near:
            near = sorted(answer, key=lambda e: (centre(element_box(e))[0] - c[0]) ** 2 +
                          (centre(element_box(e))[1] - c[1]) ** 2)[:1]
        what = "; ".join("%r %d,%d %dx%d" % (e.get("title", ""), e["x"], e["y"], e["width"], e["height"])
                         for e in near[:2])
        lines.append("  %-9s missed   %r; over it or nearest: %s" % (t["kind"], t["text"], what or "nothing"))
    print("%s, %s on %d core(s): %s" % (strategy, screen["name"], screen.get("cores", 0),
                                        "%d target(s) missed or misread" % len(lines) if lines else "all found"
                                        + (" and read right" if reads else "")))
    for line in lines:
        print(line)


if __name__ == "__main__":
    sys.exit(main())
