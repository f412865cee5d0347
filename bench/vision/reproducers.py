#!/usr/bin/python3
"""The fixed pictures of app_screens.py (--reproducer), each drawn natively
(text hinted at the picture's resolution) with its targets, at two pixels per
point and at one:

  selection  areproducer-<scale>x: on grey 250, a row filled (30, 100, 220)
             from the left edge, 500 points wide and 31 high, with "Details
             Invitations" on it in white, and four dark labels below it, in
             DejaVu Sans at 15 points.
  menus      areproducer-menus-<face>-<gap>-<scale>x: a 1440 x 200 picture of
             grey 250 under a menu bar (236, 236, 238) 24 points high; in
             13-point DejaVu Serif or Liberation Serif, ink (20, 20, 20),
             centred on the bar, "Files" in bold at x = 46, then File, Edit,
             View, History, Window and Help, each starting <gap> points (16,
             18 or 20) after the advance of the one before ends; at the right
             end (12 points in) "26%" and "Fri 8:58" as far apart.
  table      areproducer-table-<face>-<rules>-<scale>x: on white, a table of
             six columns 120, 60, 100, 80, 70 and 100 points wide (the second
             and fourth right-aligned, 10 points of padding on the aligned
             side, at least 3 on the other), rows 24 points
             high, a 1-pixel rule after every cell and row in (215, 215, 220)
             (faint) or (200, 200, 205) (clear), drawn over the fills; a header
             row filled (236, 236, 238) with bold 13-point labels "Name Time
             Created Progress Share Owner", two plain rows and one filled
             (40, 150, 80) with white text; in Liberation Sans and DejaVu Sans.
  toolbar    areproducer-toolbar-<face>-<scale>x: a 900 x 60 toolbar
             (246, 246, 248) of six items, each a 16-point icon drawn in
             (60, 60, 66) with 2-point strokes (a plus; a magnifier: a ring and
             a handle 3 points thick; a gear: a ring of radius 4 points and
             eight bars 2.2 x 2.8 points around it) and its 12-point label in
             (25, 25, 25) starting 22 points after the icon's left edge: plus
             "Add", magnifier "Resize", gear "Configure", gear "Clear", plus
             "Reject", magnifier "Find"; the first at x = 16, each next one
             20 points after the end of the label before; in DejaVu Sans,
             Liberation Sans, Roboto and Lato.
  capitals   areproducer-capitals-<face>-<scale>x: bands 300 points wide and
             22 high, 30 points between one and the next, each with one bold
             11-point capital word at x = 16, centred: STARRED, SURVEYS,
             TEMPLATES, TICKETS, TAGS, DEVICES, INBOX, REPORTS; in DejaVu Serif
             Bold in (90, 90, 100) on gradients from (235, 235, 240) to
             (215, 215, 222) over grey 250, and in DejaVu Sans Bold and Roboto
             Bold in (200, 200, 210) on gradients from (60, 60, 68) to
             (40, 40, 46) over (30, 30, 32).

The set of the first is "reproducer", of the others "<name> reproducer".
"""
import random

import app_screens as app
from app_screens import DEJAVU_SANS, FAMILIES, AppScreen
from bar_drawing import gradient, icon

FACES = {f[0]: f for f in FAMILIES}


def slug(family):
    return family[0].lower().replace(" ", "")


def picture(name, set_name, size, scale, ground):
    s = AppScreen(name, set_name, size, scale, "native", "light", random.Random(0))
    s.im.paste(ground, (0, 0, s.im.width, s.im.height))
    return s


def selection(scale):
    """A coloured row from the left edge with white text, four dark labels
    below, on grey 250."""
    s = picture("areproducer-%dx" % scale, "reproducer", app.FULL, scale, (250, 250, 250))
    k = scale / 2.0  # the figures are those of the two-pixel picture
    f = s.font(DEJAVU_SANS, 15)
    s.d.rectangle([0, round(100 * k), round(1000 * k) - 1, round(162 * k) - 1], fill=(30, 100, 220))

    def draw(x, y, text, color):
        # Pillow's own origin: the left of the advance, the top of the ascender.
        at = (round(x * k), round(y * k))
        s.d.text(at, text, font=f.pil, fill=color)
        l, t, r, b = s.d.textbbox(at, text, font=f.pil)
        s.chars[(DEJAVU_SANS, False, 15)] = s.chars.get((DEJAVU_SANS, False, 15), 0) + len("".join(text.split()))
        ascent, descent = f.pil.getmetrics()
        return [l / scale, t / scale, (r - l) / scale, (b - t) / scale], (at[1] + (ascent + descent) / 2) / scale

    ink, _ = draw(60, 112, "Details Invitations", (255, 255, 255))
    s.target("Details Invitations", "row", [0, 50, 500, 31], ink=ink)
    for y, text in zip((190, 250, 310, 370), ("Display list", "Find", "Terminal", "Apply all")):
        ink, middle = draw(60, y, text, (25, 25, 25))
        s.target(text, "label", [ink[0], middle - 15 * 1.3 / 2, ink[2], 15 * 1.3], ink=ink)
    return s


def menus(family, gap, scale):
    s = picture("areproducer-menus-%s-%d-%dx" % (slug(family), gap, scale), "menus reproducer", (1440, 200), scale,
                (250, 250, 250))
    bar_h, ink = 24, (20, 20, 20)
    s.rect(0, 0, 1440, bar_h, fill=(236, 236, 238))
    x = 46.0
    for i, title in enumerate(["Files", "File", "Edit", "View", "History", "Window", "Help"]):
        f = s.font(family, 13, bold=i == 0)
        box = s.text(x, bar_h / 2, title, f, ink, anchor="lm")
        s.target(title, "menu", [box[0], 0, box[2], bar_h], ink=box)
        x += f.width(title) + gap
    f = s.font(family, 13)
    x = 1440 - 12.0
    for item in ["Fri 8:58", "26%"]:
        x -= f.width(item)
        box = s.text(x, bar_h / 2, item, f, ink, anchor="lm")
        s.target(item, "status", [box[0], 0, box[2], bar_h], ink=box)
        x -= gap
    return s


TABLE_COLUMNS = [(120, "left"), (60, "right"), (100, "left"), (80, "right"), (70, "left"), (100, "left")]
TABLE_ROWS = [["Name", "Time", "Created", "Progress", "Share", "Owner"],
              ["Reykjavik", "12:40", "2024-11-11", "84%", "Public", "Anna Berg"],
              ["Video Notes", "8:05", "2024-10-02", "100%", "Team", "Tom Ito"],
              ["Survey Draft", "9:58", "2024-11-12", "37%", "Private", "Lena Holm"]]


def table(family, rules, scale):
    rule = {"faint": (215, 215, 220), "clear": (200, 200, 205)}[rules]
    x0, y0, rh, pad = 20.0, 20.0, 24.0, 10.0
    width = sum(w for w, _ in TABLE_COLUMNS)
    s = picture("areproducer-table-%s-%s-%dx" % (slug(family), rules, scale), "table reproducer",
                (round(x0 * 2 + width), round(y0 * 2 + rh * len(TABLE_ROWS))), scale, (255, 255, 255))
    px = 1.0 / scale
    s.rect(x0, y0, width, rh, fill=(236, 236, 238))
    s.rect(x0, y0 + 3 * rh, width, rh, fill=(40, 150, 80))
    for r in range(len(TABLE_ROWS)):
        s.hline(x0, y0 + (r + 1) * rh - px, width, rule)
    x = x0
    for w, _ in TABLE_COLUMNS:
        x += w
        s.vline(x - px, y0, rh * len(TABLE_ROWS), rule)
    for r, row in enumerate(TABLE_ROWS):
        f = s.font(family, 13, bold=r == 0)
        color = (255, 255, 255) if r == 3 else (20, 20, 20)
        y, x = y0 + r * rh, x0
        for text, (w, align) in zip(row, TABLE_COLUMNS):
            # A wide bold label may eat into the padding on its far side.
            if f.width(text) > w - pad - 3:
                raise SystemExit("%s: %r is wider than its cell" % (s.name, text))
            if align == "right":
                box = s.text(x + w - pad - px, y + rh / 2, text, f, color, anchor="rm")
            else:
                box = s.text(x + pad, y + rh / 2, text, f, color, anchor="lm")
            s.target(text, "header" if r == 0 else "cell", [box[0], y + 1, box[2], rh - 2], ink=box)
            x += w
    return s


TOOL_ITEMS = [("plus", "Add"), ("magnifier", "Resize"), ("gear", "Configure"), ("gear", "Clear"),
              ("plus", "Reject"), ("magnifier", "Find")]


def toolbar(family, scale):
    s = picture("areproducer-toolbar-%s-%dx" % (slug(family), scale), "toolbar reproducer", (900, 60), scale,
                (246, 246, 248))
    f = s.font(family, 12)
    x, cy = 16.0, 30.0
    for glyph, label in TOOL_ITEMS:
        icon(s, glyph, x, cy - 8, 16, (60, 60, 66), stroke=2.0, handle=3.0)
        box = s.text(x + 22, cy, label, f, (25, 25, 25), anchor="lm")
        w, h = 22 + f.width(label), max(16, f.pt * 1.3) + 4
        s.target(label, "tool", [x, cy - h / 2, w, h], ink=box)
        x += w + 20
    return s


CAPITAL_WORDS = ["STARRED", "SURVEYS", "TEMPLATES", "TICKETS", "TAGS", "DEVICES", "INBOX", "REPORTS"]
CAPITAL_GROUNDS = {"light": ((250, 250, 250), (235, 235, 240), (215, 215, 222), (90, 90, 100)),
                   "dark": ((30, 30, 32), (60, 60, 68), (40, 40, 46), (200, 200, 210))}


def capitals(family, ground, scale):
    back, top, bottom, ink = CAPITAL_GROUNDS[ground]
    band_h, gap, y0 = 22.0, 30.0, 20.0
    n = len(CAPITAL_WORDS)
    s = picture("areproducer-capitals-%s-%dx" % (slug(family), scale), "capitals reproducer",
                (300, round(2 * y0 + n * band_h + (n - 1) * gap)), scale, back)
    f = s.font(family, 11, bold=True)
    for i, word in enumerate(CAPITAL_WORDS):
        y = y0 + i * (band_h + gap)
        gradient(s, 0, y, 300, band_h, top, bottom)
        box = s.text(16, y + band_h / 2, word, f, ink, anchor="lm")
        s.target(word, "heading", [box[0], y + 1, box[2], band_h - 2], ink=box)
    return s


def pictures(name):
    """The pictures of one reproducer, two pixels per point first."""
    out = []
    for scale in (2, 1):
        if name == "selection":
            out.append(selection(scale))
        elif name == "menus":
            out += [menus(FACES[face], gap, scale) for face in ("DejaVu Serif", "Liberation Serif")
                    for gap in (16, 18, 20)]
        elif name == "table":
            out += [table(FACES[face], rules, scale) for face in ("Liberation Sans", "DejaVu Sans")
                    for rules in ("faint", "clear")]
        elif name == "toolbar":
            out += [toolbar(FACES[face], scale) for face in ("DejaVu Sans", "Liberation Sans", "Roboto", "Lato")]
        elif name == "capitals":
            out += [capitals(FACES[face], ground, scale) for face, ground in
                    (("DejaVu Serif", "light"), ("DejaVu Sans", "dark"), ("Roboto", "dark"))]
        else:
            raise ValueError(name)
    return out


NAMES = ["selection", "menus", "table", "toolbar", "capitals"]
