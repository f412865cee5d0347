#!/usr/bin/python3
"""What the kinds of bar_screens.py and the fixed pictures of reproducers.py
draw with, beside app_screens.AppScreen: vertical gradients, icons drawn in
strokes (plus, cross, magnifier, gear, arrows, trash can, chevrons, disc,
ring), letter-spaced text, the desktop and a window that may run past the
picture's edges; and the choice of a face and of a screen's size.

Everything is drawn in points on an AppScreen, natively or smoothly as the
screen is drawn, and depends on the screen's generator alone.
"""
import math
import random

from PIL import Image, ImageDraw

import app_screens as app
from app_screens import FAMILIES, FULL, NEW_FAMILIES

MONO_FAMILIES = [f for f in FAMILIES + NEW_FAMILIES if "Mono" in f[0] or f[0] == "Cousine"]


def pick_family(rng, bold_needed=False):
    """A face: one the earlier kinds never draw with half the time."""
    families = NEW_FAMILIES if rng.random() < 0.5 else FAMILIES
    if bold_needed:
        families = [f for f in families if f[2] != f[3]]
    return rng.choice(families)


def gradient(s, x, y, w, h, top, bottom, radius=0.0, outline=None):
    """Fills the box with a vertical gradient from `top` to `bottom`, one
    colour per row of pixels, rounded by `radius` (smoothed), and outlines
    it one pixel wide when asked."""
    x, y = s.snap(x), s.snap(y)
    x0, y0, x1, y1 = s.px(x), s.px(y), s.px(x + w), s.px(y + h)
    if x1 <= x0 or y1 <= y0:
        return
    n = y1 - y0
    strip = Image.new("RGB", (1, n))
    strip.putdata([tuple(round(a + (b - a) * (i + 0.5) / n) for a, b in zip(top, bottom)) for i in range(n)])
    fill = strip.resize((x1 - x0, n), Image.NEAREST)
    if radius > 0:
        k = 4 if s.drawing == "native" else 1
        mask = Image.new("L", ((x1 - x0) * k, n * k), 0)
        ImageDraw.Draw(mask).rounded_rectangle([0, 0, (x1 - x0) * k - 1, n * k - 1],
                                               radius=round(radius * s.res * k), fill=255)
        s.im.paste(fill, (x0, y0), mask.reduce(k) if k > 1 else mask)
    else:
        s.im.paste(fill, (x0, y0))
    if outline is not None:
        s.rect(x, y, w, h, outline=outline, width_pt=1.0 / s.scale, radius=radius)


def polygon(s, points, color):
    xs, ys = [a for a, _ in points], [b for _, b in points]
    s.paint(min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys), color,
            lambda d, p, sz, c: d.polygon([p(a, b) for a, b in points], fill=c))


def ring(s, cx, cy, r, color, stroke):
    """A ring whose stroke is centred on the radius r."""
    s.circle(cx, cy, r + stroke / 2, outline=color, width_pt=stroke)


ICONS = ["plus", "magnifier", "gear", "arrow", "back", "upload", "trash", "chevron", "disc", "cross", "ring"]


def icon(s, kind, x, y, size, color, stroke=2.0, handle=None):
    """Draws an icon in the size x size box at (x, y), in strokes `stroke`
    points wide: plus, cross, magnifier (a ring and a handle `handle` points
    thick, the stroke when None), gear (a ring and eight bars around it),
    arrow, back, upload (arrows right, left and up), trash (a can with its
    lid), chevron (pointing down), chevron-right, disc, ring."""
    k = size / 16.0
    cx, cy = x + size / 2, y + size / 2
    if kind == "plus":
        s.polyline([(cx - 6 * k, cy), (cx + 6 * k, cy)], color, stroke)
        s.polyline([(cx, cy - 6 * k), (cx, cy + 6 * k)], color, stroke)
    elif kind == "cross":
        for sign in (-1, 1):
            s.polyline([(cx - 4.5 * k, cy - sign * 4.5 * k), (cx + 4.5 * k, cy + sign * 4.5 * k)], color, stroke)
    elif kind == "magnifier":
        r = 4.6 * k
        mx, my = x + 6.6 * k, y + 6.6 * k
        ring(s, mx, my, r, color, stroke)
        a = (r + stroke / 2) / math.sqrt(2)
        s.polyline([(mx + a, my + a), (x + 15 * k, y + 15 * k)], color, handle or stroke)
    elif kind == "gear":
        r = 4.0 * k
        ring(s, cx, cy, r, color, stroke)
        r0, length, half = r + stroke / 2 - 0.2 * k, 2.8 * k, 1.1 * k
        for i in range(8):
            t = i * math.pi / 4
            u, v = (math.cos(t), math.sin(t)), (-math.sin(t), math.cos(t))
            polygon(s, [(cx + u[0] * r0 + v[0] * half * sign, cy + u[1] * r0 + v[1] * half * sign)
                        for sign in (-1, 1)] +
                    [(cx + u[0] * (r0 + length) + v[0] * half * sign, cy + u[1] * (r0 + length) + v[1] * half * sign)
                     for sign in (1, -1)], color)
    elif kind in ("arrow", "back", "upload"):
        def turn(a, b):
            # Points of a right arrow about the centre, turned for the others.
            if kind == "back":
                return cx - a, cy + b
            if kind == "upload":
                return cx + b, cy - a
            return cx + a, cy + b
        s.polyline([turn(-6 * k, 0), turn(6 * k, 0)], color, stroke)
        s.polyline([turn(1.5 * k, -4.5 * k), turn(6 * k, 0), turn(1.5 * k, 4.5 * k)], color, stroke)
    elif kind == "trash":
        s.polyline([(x + 2 * k, y + 3.8 * k), (x + 14 * k, y + 3.8 * k)], color, stroke)
        s.polyline([(x + 6 * k, y + 3.8 * k), (x + 6.3 * k, y + 1.5 * k), (x + 9.7 * k, y + 1.5 * k),
                    (x + 10 * k, y + 3.8 * k)], color, stroke * 0.75)
        s.polyline([(x + 3.8 * k, y + 5.5 * k), (x + 4.6 * k, y + 15 * k), (x + 11.4 * k, y + 15 * k),
                    (x + 12.2 * k, y + 5.5 * k)], color, stroke)
    elif kind == "chevron":
        s.polyline([(cx - 4.5 * k, cy - 2.2 * k), (cx, cy + 2.5 * k), (cx + 4.5 * k, cy - 2.2 * k)], color, stroke)
    elif kind == "chevron-right":
        s.polyline([(cx - 2.2 * k, cy - 4.5 * k), (cx + 2.5 * k, cy), (cx - 2.2 * k, cy + 4.5 * k)], color, stroke)
    elif kind == "disc":
        s.circle(cx, cy, 5 * k, fill=color)
    elif kind == "ring":
        ring(s, cx, cy, 5.5 * k, color, stroke)
    else:
        raise ValueError(kind)


def icon_grey(s):
    return (60, 60, 66) if s.theme == "light" else (200, 200, 206)


def forget_under(s, box):
    """Drops the targets that something drawn over `box` hides in part."""
    bx, by, bw, bh = box

    def meets(b):
        return b[0] < bx + bw and bx < b[0] + b[2] and b[1] < by + bh and by < b[1] + b[3]
    s.targets = [t for t in s.targets if not meets(t["box"]) and not meets(t["ink"])]


def spaced(s, x, y, text, f, color, tracking):
    """Text centred on y from x, each letter `tracking` points farther from
    the last than the face sets it, as small capital headings are; answers
    the ink box in points."""
    if not tracking:
        return s.text(x, y, text, f, color, anchor="lm")
    boxes = []
    for ch in text:
        if ch != " ":
            boxes.append(s.text(x, y, ch, f, color, anchor="lm"))
        x += f.width(ch) + tracking
    left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
    right, bottom = max(b[0] + b[2] for b in boxes), max(b[1] + b[3] for b in boxes)
    return [left, top, right - left, bottom - top]


def spaced_width(text, f, tracking):
    return f.width(text) + tracking * (len(text) - 1) if tracking else f.width(text)


def desktop(s, top):
    gradient(s, 0, top, s.W, s.H - top, s.p["desktop_top"], s.p["desktop_bottom"])


def window(s, x, y, w, h, f, bold, ch, blocks):
    """A window at (x, y) that may run past the picture's right and bottom
    edges: a title bar, sometimes a row of buttons, blocks of content. Only
    what lies wholly inside the picture is a target."""
    rng = s.rng
    s.rect(x, y, w, h, fill=s.p["window"], radius=10)
    s.rect(x, y, w, 28, fill=s.p["titlebar"], radius=10)
    s.rect(x, y + 14, w, 14, fill=s.p["titlebar"])
    s.hline(x, y + 28 - 1.0 / s.scale, w, s.p["rule"])
    s.rect(x, y, w, h, outline=s.p["border"], width_pt=1.0 / s.scale, radius=10)
    for i, color in enumerate([(255, 95, 87), (254, 188, 46), (40, 200, 64)]):
        s.circle(x + 20 + 20 * i, y + 14, 6, fill=color)
    right, bottom = min(x + w, s.W), min(y + h, s.H)
    title = s.fitting(lambda: s.title(1, 3), bold, w - 200)
    if title and x + (w + bold.width(title)) / 2 < right - 10:
        s.label(x + (w - bold.width(title)) / 2, y + 14, title, bold)
    x0, x1, cy = x + 24, right - 24, y + 28 + 16
    if x1 - x0 < 200:
        return
    if rng.random() < 0.5 and cy + ch < bottom - 12:
        s.button_row(x0, cy, x1 - x0, f, ch, rng.choice(["bordered", "filled", "shaded"]), rng.choice([8, 12]),
                     bg=s.p["window"])
        cy += ch + 20
    app.content(s, x0, cy, x1, bottom - 12, f, ch, blocks=blocks)


def screen_size(kind, seed, full_share):
    """Full-sized (or one of the smaller screens) `full_share` of the
    time, else window-sized; depends on the kind and seed alone."""
    rng = random.Random("%s-size-%d" % (kind, seed))
    if rng.random() < full_share:
        return rng.choice([FULL, FULL, (1280, 800), (1024, 640)])
    return app.window_size(rng)
