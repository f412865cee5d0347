#!/usr/bin/python3
"""Draws application screens as applications and captures give them, with
known targets, beside screens.py and random_screens.py, for
targets_bench.py.

Where random_screens.py mixes five DejaVu faces on one busy screen, every
screen here is of one kind, set in the faces applications use:

  one face  a whole application (title bar, a toolbar of buttons, tabs or a
            segmented control, a sidebar list with a selection, blocks of
            paragraphs, labels, links, buttons, fields and check boxes, a
            status bar) in one face, regular and bold, at one size of 10 to
            17 points;
  sparse    a list whose selected row is filled from the picture's left edge
            (and sometimes to the list's right edge), beside one to four
            lines of text, sometimes under a heading, and little else;
  edges     selections, section headers, table headers, header bars and
            panels filled with a colour or a grey out to the picture's
            edges, with text on them;
  faint     buttons, segmented controls, toolbar items and list rows filled
            only 4 to 24 grey levels off what is around them, without a
            border, as close as 4 to 8 points to their neighbours, and the
            inactive (grey) selection, each block in a face of its own;
  window    a window alone (480 to 1100 x 320 to 760 points) laid out as one
            of the kinds above.

bar_screens.py draws five more kinds whose items stand side by side on a
line or a shaded fill (menus, tables, toolbars, gradients, capitals), in
these faces and in Gentium Plus, Linux Libertine and Biolinum, B612 and
Quattrocento beside them; see that script.

Sparse and edges screens are window-sized or full-sized (1440 x 900 points);
one face and faint screens are full-sized. Each screen is light or dark, at
one or two pixels per point, and drawn one of two ways, chosen per screen:

  native  text and shapes drawn at the picture's own resolution, the text
          hinted by FreeType as applications draw it, rectangles on whole
          pixels and rounded shapes smoothed;
  smooth  everything drawn at four pixels per point and reduced, as
          random_screens.py draws.

The faces come from Debian's font packages (see scripts/packages.txt):
DejaVu, Liberation, FreeFont, Open Sans, Lato, Arimo, Tinos, Cousine,
Carlito, Roboto, Noto Sans Mono, Cantarell and Inter. Words come from the
lists of random_screens.py. Every text is drawn at a contrast of at least
3:1 with what lies under it (checked as it is drawn).

For every screen NAME it writes NAME.png and NAME.json in the format of
screens.py (name, set: the kind, size in points, scale, image, targets with
text, kind, bordered, box and ink), and also:

  x_height  the height in pixels, at the picture's scale, of the ink of "x"
            in the face and size that draw most of the screen's characters
            (the rows of that glyph, drawn alone at that size, that are at
            least half covered)
  face      that face and size, e.g. "Lato Regular 13"
  drawing   native or smooth
  theme     light or dark
  layout    for a window, the kind it is laid out as

Targets follow screens.py: a button, tab, segment, field or list row is its
own box (kinds button, tab, segment, field, row); a check box is its box
with its label; a label, link, heading, status item or line of text is its
ink's extent across and its line's height down (kinds label, link, heading,
status, text). No target's box holds another target's centre (checked).

The drawing depends on the seed alone: the same seed draws the same pixels.

--reproducer draws fixed pictures instead (those of reproducers.py), each
at two pixels per point and at one: all of them, or those named. The first,
`selection`: on grey 250, a row filled (30, 100, 220) from the left edge,
500 points wide and 31 high, with "Details Invitations" on it in white, and
four dark labels below it, in DejaVu Sans at 15 points; then `menus` (menu
bars with titles 16, 18 and 20 points apart), `table` (a table with a
1-pixel grid), `toolbar` (icons beside their labels) and `capitals` (capital
headings on gradient bands), each in the faces reproducers.py names.

Usage: app_screens.py DIR [--seed N] [--count N] [--scales 1,2]
                          [--kinds one-face,sparse,edges,faint,window,
                                   menus,tables,toolbars,gradients,capitals]
                          [--reproducer [selection,menus,table,toolbar,
                                         capitals]]
Screens are named a<kind>-<seed>-<scale>x (e.g. asparse-7-2x); --seed 7
--count 4 draws seeds 7 to 10 of every kind (every kind unless --kinds names
some), each at every scale asked for. The reproducers' pictures are
areproducer-2x and areproducer-1x, then areproducer-<name>-...-<scale>x.
"""
import argparse
import functools
import json
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont, ImageStat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from random_screens import BUTTONS, FILLS, LABELS, LINKS, LONG_WORDS, WORDS  # noqa: E402
from screens import DARK, LIGHT, Screen  # noqa: E402

FONT_ROOT = "/usr/share/fonts"
SS = 4                      # pixels per point of a smoothly drawn screen
FULL = (1440, 900)          # a full screen, in points

# (name, Debian package, regular, bold), the files under FONT_ROOT.
FAMILIES = [
    ("DejaVu Sans", "fonts-dejavu-core", "truetype/dejavu/DejaVuSans.ttf", "truetype/dejavu/DejaVuSans-Bold.ttf"),
    ("DejaVu Serif", "fonts-dejavu-core", "truetype/dejavu/DejaVuSerif.ttf",
     "truetype/dejavu/DejaVuSerif-Bold.ttf"),
    ("DejaVu Sans Mono", "fonts-dejavu-core", "truetype/dejavu/DejaVuSansMono.ttf",
     "truetype/dejavu/DejaVuSansMono-Bold.ttf"),
    ("Liberation Sans", "fonts-liberation2", "truetype/liberation2/LiberationSans-Regular.ttf",
     "truetype/liberation2/LiberationSans-Bold.ttf"),
    ("Liberation Serif", "fonts-liberation2", "truetype/liberation2/LiberationSerif-Regular.ttf",
     "truetype/liberation2/LiberationSerif-Bold.ttf"),
    ("Liberation Mono", "fonts-liberation2", "truetype/liberation2/LiberationMono-Regular.ttf",
     "truetype/liberation2/LiberationMono-Bold.ttf"),
    ("FreeSans", "fonts-freefont-ttf", "truetype/freefont/FreeSans.ttf", "truetype/freefont/FreeSansBold.ttf"),
    ("FreeSerif", "fonts-freefont-ttf", "truetype/freefont/FreeSerif.ttf", "truetype/freefont/FreeSerifBold.ttf"),
    ("Open Sans", "fonts-open-sans", "truetype/open-sans/OpenSans-Regular.ttf",
     "truetype/open-sans/OpenSans-Bold.ttf"),
    ("Lato", "fonts-lato", "truetype/lato/Lato-Regular.ttf", "truetype/lato/Lato-Bold.ttf"),
    ("Arimo", "fonts-croscore", "truetype/croscore/Arimo-Regular.ttf", "truetype/croscore/Arimo-Bold.ttf"),
    ("Tinos", "fonts-croscore", "truetype/croscore/Tinos-Regular.ttf", "truetype/croscore/Tinos-Bold.ttf"),
    ("Cousine", "fonts-croscore", "truetype/croscore/Cousine-Regular.ttf", "truetype/croscore/Cousine-Bold.ttf"),
    ("Carlito", "fonts-crosextra-carlito", "truetype/crosextra/Carlito-Regular.ttf",
     "truetype/crosextra/Carlito-Bold.ttf"),
    ("Roboto", "fonts-roboto-unhinted", "truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
     "truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"),
    ("Noto Sans Mono", "fonts-noto-mono", "truetype/noto/NotoSansMono-Regular.ttf",
     "truetype/noto/NotoSansMono-Bold.ttf"),
    ("Cantarell", "fonts-cantarell", "opentype/cantarell/Cantarell-Regular.otf",
     "opentype/cantarell/Cantarell-Bold.otf"),
    ("Inter", "fonts-inter", "opentype/inter/Inter-Regular.otf", "opentype/inter/Inter-Bold.otf"),
]
DEJAVU_SANS = FAMILIES[0]
# Faces only the kinds of bar_screens.py draw with, beside those above (kept
# apart so that the kinds above draw the same pixels for a seed as they
# always have). Quattrocento has no bold: its bold texts are set in its
# regular face.
NEW_FAMILIES = [
    ("Gentium Plus", "fonts-sil-gentiumplus", "truetype/gentiumplus/GentiumPlus-Regular.ttf",
     "truetype/gentiumplus/GentiumPlus-Bold.ttf"),
    ("Linux Libertine", "fonts-linuxlibertine", "opentype/linux-libertine/LinLibertine_R.otf",
     "opentype/linux-libertine/LinLibertine_RB.otf"),
    ("Linux Biolinum", "fonts-linuxlibertine", "opentype/linux-libertine/LinBiolinum_R.otf",
     "opentype/linux-libertine/LinBiolinum_RB.otf"),
    ("B612", "fonts-b612", "opentype/b612/B612-Regular.otf", "opentype/b612/B612-Bold.otf"),
    ("B612 Mono", "fonts-b612", "opentype/b612/B612Mono-Regular.otf", "opentype/b612/B612Mono-Bold.otf"),
    ("Quattrocento", "fonts-quattrocento", "opentype/quattrocento/Quattrocento-Regular.otf",
     "opentype/quattrocento/Quattrocento-Regular.otf"),
]

# Fills of accent buttons and coloured selections, with the text on them.
ACCENTS = [((0, 106, 220), (255, 255, 255)), ((30, 100, 220), (255, 255, 255)), ((0, 122, 255), (255, 255, 255)),
           ((88, 86, 214), (255, 255, 255))] + FILLS
LINK = {"light": (0, 90, 200), "dark": (90, 160, 255)}

# Lines a person finds beside a list: what applications say in an empty or
# quiet pane.
QUIET_LINES = [
    "No items selected", "Select an item to see its details", "Nothing to show here yet", "No messages",
    "Drop files here to upload", "Last synced today at 09:41", "All changes saved", "No results found",
    "Choose a folder on the left", "This list is empty", "Sign in to see your files", "Updated just now",
    "Invitations appear here when someone shares a calendar", "Your library is up to date",
]
KINDS = {"one-face": "one face", "sparse": "sparse", "edges": "edges", "faint": "faint", "window": "window"}


@functools.lru_cache(maxsize=None)
def truetype(path, size_px):
    if not os.path.exists(path):
        package = next((f[1] for f in FAMILIES + NEW_FAMILIES if path.endswith(f[2]) or path.endswith(f[3])), "?")
        raise SystemExit("app_screens.py: %s is missing (Debian's %s; scripts/bootstrap installs it)" %
                         (path, package))
    return ImageFont.truetype(path, size_px)


class Font:
    """A face of a family at a size in points, as drawn at `res` pixels per
    point."""

    def __init__(self, family, bold, pt, res):
        self.family = family
        self.bold = bold
        self.pt = pt
        self.res = res
        self.path = os.path.join(FONT_ROOT, family[3 if bold else 2])
        self.pil = truetype(self.path, round(pt * res))
        # Widths are measured at four pixels per point whatever the drawing,
        # so that a seed lays out the same at every scale.
        self.measure = truetype(self.path, round(pt * SS))

    def width(self, text):
        return self.measure.getlength(text) / SS

    def name(self):
        bold = self.bold and self.family[3] != self.family[2]
        return "%s %s %d" % (self.family[0], "Bold" if bold else "Regular", self.pt)


def luminance(c):
    def channel(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in c[:3])
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def shifted(c, delta):
    return tuple(max(0, min(255, v + delta)) for v in c)


def x_height(path, pt, scale):
    """The height in pixels of the ink of "x" drawn at pt points and `scale`
    pixels per point: its rows at least half covered."""
    f = truetype(path, round(pt * scale))
    mask = Image.new("L", (f.size * 3, f.size * 3), 0)
    ImageDraw.Draw(mask).text((f.size, f.size), "x", font=f, fill=255)
    rows = [y for y in range(mask.height) if max(mask.crop((0, y, mask.width, y + 1)).getdata()) >= 128]
    return rows[-1] - rows[0] + 1 if rows else 0


class AppScreen:
    """A picture in points, drawn natively or smoothly, and its targets."""

    def __init__(self, name, set_name, size, scale, drawing, theme, rng):
        self.name = name
        self.set = set_name
        self.W, self.H = size
        self.scale = scale
        self.drawing = drawing
        self.theme = theme
        self.rng = rng
        self.res = scale if drawing == "native" else SS
        self.p = palette(theme, rng)
        self.im = Image.new("RGB", (self.W * self.res, self.H * self.res), self.p["window"])
        self.d = ImageDraw.Draw(self.im)
        self.targets = []
        self.chars = {}
        self.extra = {}

    def font(self, family, pt, bold=False):
        return Font(family, bold, pt, self.res)

    # Drawing, in points.
    def px(self, v):
        return math.floor(v * self.res + 0.5)

    def snap(self, v):
        """v on the drawing's pixel grid (whole pixels when drawn natively)."""
        return self.px(v) / self.res

    def paint(self, x, y, w, h, color, draw):
        """Paints in `color` what draw(d, p, s, fill) draws, where p maps a
        point (x, y) to the drawing's pixels and s a length. Natively drawn
        screens smooth the shape by drawing it four times finer alone."""
        if self.drawing == "smooth":
            draw(self.d, lambda a, b: (self.px(a), self.px(b)), self.px, color)
            return
        r = self.res
        x0, y0 = int(x * r) - 1, int(y * r) - 1
        x1, y1 = int((x + w) * r) + 2, int((y + h) * r) + 2
        mask = Image.new("L", ((x1 - x0) * 4, (y1 - y0) * 4), 0)
        draw(ImageDraw.Draw(mask), lambda a, b: (round((a * r - x0) * 4), round((b * r - y0) * 4)),
             lambda v: round(v * r * 4), 255)
        self.im.paste(color, (x0, y0, x1, y1), mask.reduce(4))

    def rect(self, x, y, w, h, fill=None, outline=None, width_pt=1.0, radius=0.0):
        if w <= 0 or h <= 0:
            return
        x, y = self.snap(x), self.snap(y)
        w, h = self.snap(x + w) - x, self.snap(y + h) - y
        if radius <= 0:
            box = [self.px(x), self.px(y), self.px(x + w) - 1, self.px(y + h) - 1]
            self.d.rectangle(box, fill=fill, outline=outline,
                             width=max(1, self.px(width_pt)) if outline is not None else 0)
            return

        def shape(d, p, s, color, filled):
            a, b = p(x, y), p(x + w, y + h)
            box = [a[0], a[1], b[0] - 1, b[1] - 1]
            if filled:
                d.rounded_rectangle(box, radius=s(radius), fill=color)
            else:
                d.rounded_rectangle(box, radius=s(radius), outline=color, width=max(1, s(width_pt)))
        if fill is not None:
            self.paint(x, y, w, h, fill, lambda d, p, s, c: shape(d, p, s, c, True))
        if outline is not None:
            self.paint(x, y, w, h, outline, lambda d, p, s, c: shape(d, p, s, c, False))

    def hline(self, x, y, w, color, width_pt=None):
        self.rect(x, y, w, width_pt or 1.0 / self.scale, fill=color)

    def vline(self, x, y, h, color, width_pt=None):
        self.rect(x, y, width_pt or 1.0 / self.scale, h, fill=color)

    def circle(self, cx, cy, radius, fill=None, outline=None, width_pt=1.0):
        def shape(d, p, s, color):
            a, b = p(cx - radius, cy - radius), p(cx + radius, cy + radius)
            if fill is not None:
                d.ellipse([a[0], a[1], b[0] - 1, b[1] - 1], fill=color)
            else:
                d.ellipse([a[0], a[1], b[0] - 1, b[1] - 1], outline=color, width=max(1, s(width_pt)))
        self.paint(cx - radius, cy - radius, 2 * radius, 2 * radius, fill if fill is not None else outline, shape)

    def polyline(self, points, color, width_pt):
        xs, ys = [a for a, _ in points], [b for _, b in points]
        self.paint(min(xs) - width_pt, min(ys) - width_pt, max(xs) - min(xs) + 2 * width_pt,
                   max(ys) - min(ys) + 2 * width_pt, color,
                   lambda d, p, s, c: d.line([p(a, b) for a, b in points], fill=c, width=max(1, s(width_pt)),
                                             joint="curve"))

    def text(self, x, y, text, f, color, anchor="ls"):
        """Draws text with its anchor at (x, y), on whole pixels of the
        drawing; answers the ink box in points. Refuses text a person could
        not read: less than 3:1 against the median of what it covers."""
        at = (self.px(x), self.px(y))
        l, t, r, b = self.d.textbbox(at, text, font=f.pil, anchor=anchor)
        under = self.im.crop((max(0, l), max(0, t), min(self.im.width, max(l + 1, r)),
                              min(self.im.height, max(t + 1, b))))
        background = tuple(ImageStat.Stat(under).median)
        if contrast(background, color) < 3.0:
            raise SystemExit("%s: %r in %s on %s reads at less than 3:1" % (self.name, text, color, background))
        self.d.text(at, text, font=f.pil, fill=color, anchor=anchor)
        key = (f.family, f.bold, f.pt)
        self.chars[key] = self.chars.get(key, 0) + len("".join(text.split()))
        return [l / self.res, t / self.res, (r - l) / self.res, (b - t) / self.res]

    def target(self, text, kind, box, bordered=False, ink=None):
        def rounded(b):
            return [round(v, 2) for v in b]
        self.targets.append({"text": text, "kind": kind, "bordered": bordered, "box": rounded(box),
                             "ink": rounded(ink or box)})

    def label(self, x, y, text, f, color=None, kind="label", anchor="lm", h=None):
        """A line of text centred on y; the target is its ink's extent across
        and its line's height (1.3 times the size, or h) down."""
        ink = self.text(x, y, text, f, color or self.p["text"], anchor=anchor)
        line_h = h if h is not None else f.pt * 1.3
        self.target(text, kind, [ink[0], y - line_h / 2, ink[2], line_h], ink=ink)
        return ink

    def check(self):
        Screen.check(self)

    def save(self, out_dir):
        self.check()
        im = self.im if self.drawing == "native" else self.im.reduce(SS // self.scale)
        assert im.size == (self.W * self.scale, self.H * self.scale)
        png = os.path.join(out_dir, self.name + ".png")
        im.save(png, optimize=True)
        (family, bold, pt), _ = max(self.chars.items(), key=lambda kv: (kv[1], kv[0][0][0], kv[0][1], kv[0][2]))
        data = {"name": self.name, "set": self.set, "size": [self.W, self.H], "scale": self.scale,
                "image": self.name + ".png", "targets": self.targets,
                "x_height": x_height(os.path.join(FONT_ROOT, family[3 if bold else 2]), pt, self.scale),
                "face": Font(family, bold, pt, 1).name(), "drawing": self.drawing, "theme": self.theme}
        data.update(self.extra)
        with open(os.path.join(out_dir, self.name + ".json"), "w") as f:
            json.dump(data, f, indent=1)
            f.write("\n")
        return png

    # Words.
    def words(self, lo, hi):
        return " ".join(self.rng.choice(WORDS) for _ in range(self.rng.randint(lo, hi)))

    def title(self, lo=1, hi=3):
        return " ".join(w.capitalize() for w in self.words(lo, hi).split())

    def fitting(self, make, f, width, tries=8):
        """A text from make() no wider than width points (None if none
        fits in a few tries)."""
        for _ in range(tries):
            text = make()
            if f.width(text) <= width:
                return text
        return None

    # Controls. Each answers its width in points.
    def button(self, x, y, text, f, h, style, pad, fill=None, kind="button", radius=None):
        """A button of a style: bordered, square, filled (fill is (colour,
        text colour)), shaded (the selection grey) or faint (fill is the
        colour, no border)."""
        w = f.width(text) + 2 * pad
        color = self.p["text"]
        bordered = style in ("bordered", "square")
        if style == "bordered":
            self.rect(x, y, w, h, fill=self.p["button"], outline=self.p["border"], radius=min(6, h / 4))
        elif style == "square":
            self.rect(x, y, w, h, fill=self.p["button"], outline=self.p["border"])
        elif style == "filled":
            fill, color = fill or self.rng.choice(ACCENTS)
            self.rect(x, y, w, h, fill=fill, radius=self.rng.choice([4, 6, h / 2]) if radius is None else radius)
            bordered = True
        elif style == "shaded":
            self.rect(x, y, w, h, fill=self.p["selection"], radius=5)
        else:
            self.rect(x, y, w, h, fill=fill, radius=self.rng.choice([0, 4, 6, h / 2]) if radius is None else radius)
        ink = self.text(x + w / 2, y + h / 2, text, f, color, anchor="mm")
        self.target(text, kind, [x, y, w, h], bordered=bordered, ink=ink)
        return w

    def field(self, x, y, w, text, f, h, placeholder=False):
        self.rect(x, y, w, h, fill=self.p["field"], outline=self.p["border"], radius=self.rng.choice([0, 3, 5]))
        color = self.p["secondary"] if placeholder else self.p["text"]
        ink = self.text(x + 7, y + h / 2, text, f, color, anchor="lm")
        self.target(text, "field", [x, y, w, h], bordered=True, ink=ink)

    def checkbox(self, x, y, text, f, checked, h):
        size = min(16.0, h - 4)
        by = y + (h - size) / 2
        if checked:
            self.rect(x, by, size, size, fill=self.p["accent"], radius=4)
            k = size / 16
            self.polyline([(x + 3.8 * k, by + 8.5 * k), (x + 6.8 * k, by + 11.8 * k), (x + 12.4 * k, by + 4.6 * k)],
                          self.p["on_accent"], 2.0 * k)
        else:
            self.rect(x, by, size, size, fill=self.p["field"], outline=self.p["border"], radius=4)
        ink = self.text(x + size + 8, y + h / 2, text, f, self.p["text"], anchor="lm")
        self.target(text, "checkbox", [x, y, ink[0] + ink[2] - x + 2, h], bordered=True, ink=ink)

    def icon(self, kind, cx, cy, size, color):
        """A list row's icon centred on (cx, cy): a folder (a body under a
        tab) or a disc (a tag's colour), filled as applications draw them."""
        if kind == "folder":
            w, h = size * 1.15, size * 0.8
            x, y = cx - w / 2, cy - h / 2 + size * 0.08
            self.rect(x, y - size * 0.16, w * 0.45, size * 0.3, fill=color, radius=size * 0.08)
            self.rect(x, y, w, h, fill=color, radius=size * 0.12)
        else:
            self.circle(cx, cy, size * 0.4, fill=color)

    def link(self, x, y, text, f, underline=True):
        """A link centred on y."""
        color = LINK[self.theme]
        ink = self.text(x, y, text, f, color, anchor="lm")
        if underline:
            # The baseline of text anchored at its middle, as Pillow sets it:
            # half the ascent less the descent below the middle.
            ascent, descent = f.pil.getmetrics()
            base = y + (ascent - descent) / 2.0 / self.res
            self.hline(x, base + max(1.0, f.pt * 0.08), ink[0] + ink[2] - x, color, max(1.0 / self.scale, f.pt * 0.07))
        line_h = f.pt * 1.3
        self.target(text, "link", [ink[0], y - line_h / 2, ink[2], line_h], ink=ink)
        return ink[0] + ink[2] - x

    def segments(self, x, y, names, f, h, style, gap=0.0, bg=None):
        """A segmented control: bordered (one outline, dividers, the chosen
        segment filled), joined (a faint track, the chosen segment filled
        with the window's colour) or apart (each segment filled faint, gap
        points apart, the chosen one a little darker)."""
        pad = self.rng.choice([10, 12, 14, 16])
        equal = self.rng.random() < 0.5
        widest = max(f.width(t) for t in names) + 2 * pad
        widths = [widest if equal else f.width(t) + 2 * pad for t in names]
        chosen = self.rng.randrange(len(names))
        total = sum(widths) + gap * (len(names) - 1)
        bg = bg or self.p["window"]
        lighter = luminance(bg) < 0.3
        if style == "bordered":
            self.rect(x, y, total, h, fill=self.p["tab"], radius=6)
        elif style == "joined":
            track = shifted(bg, self.rng.randint(6, 16) * (1 if lighter else -1))
            self.rect(x, y, total, h, fill=track, radius=self.rng.choice([5, 7, h / 2]))
        cx = x
        apart_delta, apart_radius = self.rng.randint(4, 16), self.rng.choice([4, 6, h / 2])
        for i, (t, w) in enumerate(zip(names, widths)):
            if style == "bordered":
                if i == chosen:
                    self.rect(cx + 1, y + 1, w - 1.5, h - 2, fill=self.p["tab_selected"], radius=5)
                if i > 0:
                    self.vline(cx - 0.5, y + 1, h - 2, self.p["border"], 1.0)
            elif style == "joined":
                if i == chosen:
                    self.rect(cx + 2, y + 2, w - 4, h - 4, fill=shifted(track, self.rng.randint(8, 16)), radius=5)
            else:
                self.rect(cx, y, w, h, fill=faint_fill(bg, apart_delta + (8 if i == chosen else 0), self.rng),
                          radius=apart_radius)
            ink = self.text(cx + w / 2, y + h / 2, t, f, self.p["text"], anchor="mm")
            self.target(t, "segment", [cx, y, w, h], bordered=style == "bordered", ink=ink)
            cx += w + gap
        if style == "bordered":
            self.rect(x, y, total, h, outline=self.p["border"], radius=6)
        return total

    def tabs(self, x, y, names, f, h):
        """Tabs that share their borders, one chosen."""
        tw = max(f.width(t) for t in names) + 32
        self.rect(x, y, tw * len(names), h, fill=self.p["tab"], radius=6)
        chosen = self.rng.randrange(len(names))
        for i, t in enumerate(names):
            tx = x + i * tw
            if i == chosen:
                self.rect(tx + 1, y + 1, tw - 1.5, h - 2, fill=self.p["tab_selected"], radius=5)
            if i > 0:
                self.vline(tx - 0.5, y + 1, h - 2, self.p["border"], 1.0)
            ink = self.text(tx + tw / 2, y + h / 2, t, f, self.p["text"], anchor="mm")
            self.target(t, "tab", [tx, y, tw, h], bordered=True, ink=ink)
        self.rect(x, y, tw * len(names), h, outline=self.p["border"], radius=6)
        return tw * len(names)

    def titlebar(self, w, f, h):
        self.rect(0, 0, w, h, fill=self.p["titlebar"])
        self.hline(0, h - 1.0 / self.scale, w, self.p["rule"])
        for i, color in enumerate([(255, 95, 87), (254, 188, 46), (40, 200, 64)]):
            self.circle(20 + 20 * i, h / 2, 6, fill=color)
        text = self.fitting(lambda: self.title(1, 4), f, w - 180)
        if text:
            self.label((w - f.width(text)) / 2, h / 2, text, f)
        return h

    def status_bar(self, f, h, x0=0.0):
        top = self.H - h
        self.rect(x0, top, self.W - x0, h, fill=self.p["statusbar"])
        self.hline(x0, top, self.W - x0, self.p["rule"])
        items = ["%d items" % self.rng.randint(2, 900), "%d selected" % self.rng.randint(1, 9),
                 "Page %d of %d" % (self.rng.randint(1, 9), self.rng.randint(10, 40)), self.title(1, 2)]
        x = x0 + 14
        for i, item in enumerate(items):
            if x + f.width(item) > self.W - 14:
                break
            ink = self.label(x, top + h / 2, item, f, color=self.p["secondary"], kind="status", h=h - 4)
            x = ink[0] + ink[2] + 14
            if i < len(items) - 1:
                self.vline(x, top + h / 2 - 7, 14, self.p["rule"], 1.0)
            x += 15
        return top

    def source_list(self, x0, top, bottom, width, f, head, rh, selection, bleed, fill=None, heads=True,
                    icons=None, rows_max=99, background=None, start=None):
        """A list of rows from x0 across width, under section heads. The
        selected row is filled `fill` ((colour, text colour), the grey
        selection when None) from x0 when bleed is "left" or "both" (to the
        list's right edge with "both", short of it with "left"), inset
        otherwise. Answers the selected row's index."""
        background = background or self.p["sidebar"]
        y = top + (start if start is not None else 12)
        n = 0
        selected = selection
        while y + rh + 8 <= bottom and n < rows_max:
            if heads and (n == 0 or self.rng.random() < 0.25) and y + 2 * rh + 8 <= bottom:
                text = self.rng.choice(LABELS)
                text = text.upper() if self.rng.random() < 0.3 else text
                self.label(x0 + 16, y + rh * 0.4, text, head, color=self.p["secondary"], h=rh * 0.8)
                y += rh * 0.8 + 4
            icon_size = min(14.0, rh * 0.55)
            tx = x0 + (16 + icon_size * 1.15 + 8 if icons else 16)
            text = self.fitting(lambda: self.rng.choice(WORDS).capitalize() + (
                "" if self.rng.random() < 0.6 else " " + self.rng.choice(WORDS).capitalize()), f, width - (tx - x0) - 12)
            if text is None:
                break
            color = self.p["text"]
            if n == selected:
                fc, color = fill if fill else (self.p["selection"], self.p["text"])
                if bleed == "both":
                    self.rect(x0, y, width, rh, fill=fc)
                elif bleed == "left":
                    self.rect(x0, y, width - self.rng.choice([6, 8, 10]), rh, fill=fc)
                else:
                    self.rect(x0 + 8, y, width - 16, rh, fill=fc, radius=self.rng.choice([4, 5, 6]))
            if icons:
                self.icon(icons, x0 + 16 + icon_size * 0.575, y + rh / 2, icon_size,
                          color if n == selected and fill else self.p["accent"])
            ink = self.text(tx, y + rh / 2, text, f, color, anchor="lm")
            box = [x0, y, width, rh] if bleed in ("both", "left") else [x0 + 8, y, width - 16, rh]
            self.target(text, "row", box, ink=ink)
            y += rh + (0 if bleed in ("both", "left") else 2)
            n += 1
        return y

    # Blocks of a content area; each answers the y below it.
    def paragraph(self, x, y, w, bottom, f):
        line_h = round(f.pt * self.rng.choice([1.35, 1.45, 1.6]))
        words = [self.rng.choice(WORDS) for _ in range(self.rng.randint(20, 60))]
        words[0] = words[0].capitalize()
        line, lines = "", []
        for word in words:
            trial = (line + " " + word).strip()
            if line and f.width(trial) > w:
                lines.append(line)
                line = word
            else:
                line = trial
        lines.append(line)
        for line in lines:
            if y + line_h > bottom:
                break
            ink = self.text(x, y + line_h / 2, line, f, self.p["text"], anchor="lm")
            self.target(line, "text", [ink[0], y, ink[2], line_h], ink=ink)
            y += line_h
        return y

    def labels(self, x, y, w, f, long_words=False):
        h = f.pt * 1.3
        cx = x
        while True:
            text = self.rng.choice(LONG_WORDS) if long_words else self.rng.choice(LABELS)
            if not long_words and self.rng.random() < 0.3:
                text += " " + self.rng.choice(WORDS)
            tw = f.width(text)
            if cx + tw > x + w:
                break
            self.label(cx, y + h / 2, text, f, h=h)
            cx += tw + self.rng.choice([3, 4, 5, 6]) * f.pt
        return y + h

    def links(self, x, y, w, f):
        h = f.pt * 1.3
        cx = x
        underline = self.rng.random() < 0.6
        for text in self.rng.sample(LINKS, len(LINKS)):
            tw = f.width(text)
            if cx + tw > x + w:
                break
            self.link(cx, y + h / 2, text, f, underline)
            cx += tw + self.rng.choice([2, 3, 4]) * f.pt
        return y + h

    def button_row(self, x, y, w, f, h, style, gap, fill=None, bg=None, kind="button"):
        cx = x
        pad = self.rng.choice([10, 12, 14, 16])
        if style == "filled" and fill is None:
            fill = self.rng.choice(ACCENTS)
        radius = self.rng.choice([0, 4, 6, h / 2])
        delta = self.rng.randint(4, 18)
        on = self.rng.randrange(12) if self.rng.random() < 0.4 else -1
        row_fill = faint_fill(bg, delta, self.rng) if style == "faint" else None
        for i, text in enumerate(self.rng.sample(BUTTONS, 12)):
            if cx + f.width(text) + 2 * pad > x + w:
                break
            if style == "faint":
                button_fill = faint_fill(bg, min(24, delta + 6), self.rng) if i == on else row_fill
                cx += self.button(cx, y, text, f, h, style, pad, fill=button_fill, kind=kind, radius=radius) + gap
            else:
                cx += self.button(cx, y, text, f, h, style, pad, fill=fill, kind=kind, radius=radius) + gap
        return y + h

    def form_rows(self, x, y, w, bottom, f, ch):
        lw = max(f.width(t + ":") for t in LABELS) + 10
        for _ in range(self.rng.randint(2, 4)):
            if y + ch + 8 > bottom or lw + 80 > w:
                break
            self.label(x + lw, y + ch / 2, self.rng.choice(LABELS) + ":", f, anchor="rm")
            fw = min(w - lw - 12, self.rng.choice([140, 200, 260]) * f.pt / 13)
            value = self.fitting(lambda: self.words(1, 3), f, fw - 16)
            if value:
                self.field(x + lw + 12, y, fw, value, f, ch)
            y += ch + 8
        for _ in range(self.rng.randint(0, 2)):
            if y + ch + 4 > bottom:
                break
            text = self.fitting(lambda: self.words(2, 4).capitalize(), f, w - lw - 40)
            if text:
                self.checkbox(x + lw + 12, y, text, f, self.rng.random() < 0.5, ch)
            y += ch + 4
        return y


def faint_fill(bg, delta, rng):
    """A fill delta grey levels off bg: darker on a light ground, lighter on
    a dark one; now and then a touch bluer, as (236, 236, 238) on 250."""
    fill = shifted(bg, delta if luminance(bg) < 0.3 else -delta)
    if rng.random() < 0.3:
        fill = fill[:2] + (min(255, fill[2] + 2),)
    return fill


def palette(theme, rng):
    p = dict(DARK if theme == "dark" else LIGHT)
    if theme == "dark":
        p["window"] = rng.choice([(30, 30, 32), (36, 36, 38), (28, 28, 30)])
        p["inactive"] = (62, 62, 66)
    else:
        p["window"] = rng.choice([(255, 255, 255), (250, 250, 250), (252, 252, 252)])
        p["inactive"] = (220, 220, 222)
    p["accent"], p["on_accent"] = rng.choice(ACCENTS[:4])
    return p


def new_screen(name, kind, seed, scale, size=None, set_name=None):
    """The screen of a kind and seed: its own generator, theme, drawing and
    (unless given) size; the same at every scale."""
    rng = random.Random("%s-%d" % (kind, seed))
    theme = "dark" if rng.random() < 0.4 else "light"
    drawing = "native" if rng.random() < 0.5 else "smooth"
    if size is None:
        size = FULL
        if kind in ("sparse", "edges") and rng.random() < 0.5:
            size = window_size(rng)
    return AppScreen(name, set_name or KINDS[kind], size, scale, drawing, theme, rng)


def window_size(rng):
    return rng.randint(480, 1100), rng.randint(320, 760)


def metrics(fs):
    """Control height, row height for text of fs points."""
    return round(fs * 1.7 + 2), round(fs * 1.8 + 4)


# The kinds.

def one_face(s, fs=None):
    """A whole application in one face."""
    rng = s.rng
    fam = rng.choice(FAMILIES)
    fs = fs or rng.randint(10, 17)
    ch, rh = metrics(fs)
    reg = s.font(fam, fs)
    bold = s.font(fam, fs, bold=True)
    small = s.font(fam, max(10, fs - 2))
    y = 0.0
    if rng.random() < 0.85:
        y = s.titlebar(s.W, bold, max(28, round(fs * 2)))
    # The toolbar: one style of button, the search field at its right end.
    tb_h = ch + 20
    s.rect(0, y, s.W, tb_h, fill=s.p["toolbar"])
    s.hline(0, y + tb_h - 1.0 / s.scale, s.W, s.p["rule"])
    style = rng.choice(["bordered", "bordered", "square", "filled", "shaded", "faint"])
    search_w = min(220.0, s.W * 0.25)
    x1 = s.W - 16 - search_w - 16
    s.button_row(14, y + 10, x1 - 14, reg, ch, style, rng.choice([6, 8, 12]), bg=s.p["toolbar"])
    s.field(s.W - 16 - search_w, y + 10, search_w, "Search", reg, ch, placeholder=True)
    top = y + tb_h
    bottom = s.H
    if rng.random() < 0.7:
        bottom = s.status_bar(small, max(22, round(fs * 1.8)))
    # The sidebar.
    x0 = 24.0
    if s.W >= 640:
        side_w = max(160.0, min(s.W * 0.3, rng.choice([180, 200, 220, 250]) * fs / 13))
        s.rect(0, top, side_w, bottom - top, fill=s.p["sidebar"])
        s.vline(side_w - 1.0 / s.scale, top, bottom - top, s.p["rule"])
        coloured = rng.random() < 0.5
        s.source_list(0, top, bottom, side_w, reg, s.font(fam, max(10, fs - 2), bold=True), rh,
                      rng.randrange(1, 8), rng.choice(["inset", "inset", "both", "left"]),
                      fill=rng.choice(ACCENTS) if coloured else None,
                      icons=rng.choice([None, "folder", "disc"]))
        x0 = side_w + 28
    # Tabs or a segmented control across the top of the content.
    y = top + 16
    names = [w.capitalize() for w in rng.sample(WORDS, rng.randint(3, 5))]
    while names and (max(reg.width(t) for t in names) + 32) * len(names) > s.W - x0 - 24:
        names.pop()
    if len(names) >= 2:
        if rng.random() < 0.5:
            s.tabs(x0 + rng.randint(0, 100), y, names, reg, ch)
        else:
            s.segments(x0 + rng.randint(0, 100), y, names, reg, ch, rng.choice(["bordered", "joined", "apart"]),
                       gap=rng.choice([4, 6, 8]))
        y += ch + 20
    if rng.random() < 0.6:
        head = s.font(fam, fs + rng.choice([4, 6, 9]), bold=True)
        text = s.fitting(lambda: s.title(2, 4), head, s.W - x0 - 24)
        if text:
            s.label(x0, y + head.pt * 0.65, text, head, kind="heading")
            y += head.pt * 1.3 + 12
    content(s, x0, y, s.W - 24, bottom - 10, reg, ch, blocks=["paragraph", "labels", "words", "links",
                                                               "buttons", "form"])


def content(s, x0, y, x1, bottom, f, ch, blocks):
    """Blocks in one or two columns between x0 and x1, from y down."""
    rng = s.rng
    columns = [(x0, x1)]
    if x1 - x0 > 700 and rng.random() < 0.6:
        columns = [(x0, (x0 + x1) / 2 - 20), ((x0 + x1) / 2 + 20, x1)]
    for cx0, cx1 in columns:
        cy = y
        order = rng.sample(blocks, len(blocks))
        while cy < bottom - 2 * ch:
            block = order.pop() if order else rng.choice(blocks)
            cy = content_block(s, block, cx0, cy, cx1 - cx0, bottom, f, ch)
            cy += rng.choice([14, 18, 24]) * f.pt / 13


def content_block(s, block, x, y, w, bottom, f, ch):
    """One block of content from (x, y), w wide, above bottom: paragraph,
    labels, words, links, buttons or form; answers the y below it."""
    if block == "paragraph":
        return s.paragraph(x, y, w, bottom, f)
    if block == "labels":
        return s.labels(x, y, w, f)
    if block == "words":
        return s.labels(x, y, w, f, long_words=True)
    if block == "links":
        return s.links(x, y, w, f)
    if block == "buttons":
        style = s.rng.choice(["bordered", "filled", "shaded", "faint"])
        return s.button_row(x, y, w, f, ch, style, s.rng.choice([8, 12, 20]), bg=s.p["window"])
    return s.form_rows(x, y, w, bottom, f, ch)


def sparse(s):
    """A list whose selection runs to the picture's left edge, beside a few
    lines of text."""
    rng = s.rng
    fam = rng.choice(FAMILIES)
    fs = rng.randint(10, 17)
    ch, rh = metrics(fs)
    rh = round(rh * rng.choice([1.0, 1.0, 1.2, 1.4]))
    reg = s.font(fam, fs)
    top = 0.0
    if rng.random() < 0.5:
        top = s.titlebar(s.W, s.font(fam, fs, bold=True), max(28, round(fs * 2)))
    list_w = float(min(s.W * 0.45, rng.choice([180, 220, 260, 320, 400, 500]) * max(1.0, fs / 13)))
    tinted = rng.random() < 0.5
    if tinted:
        s.rect(0, top, list_w, s.H - top, fill=s.p["sidebar"])
    if tinted or rng.random() < 0.5:
        s.vline(list_w - 1.0 / s.scale, top, s.H - top, s.p["rule"])
    fill = rng.choice(ACCENTS) if rng.random() < 0.6 else ((s.p["inactive"], s.p["text"]) if rng.random() < 0.5
                                                            else None)
    n_rows = rng.randint(1, 14)
    selected = rng.randrange(min(n_rows, 4))
    s.source_list(0, top, s.H - 8, list_w, reg, s.font(fam, max(10, fs - 2), bold=True), rh, selected,
                  "both" if rng.random() < 0.6 else "left", fill=fill, heads=rng.random() < 0.3,
                  icons=rng.choice([None, None, "folder", "disc"]), rows_max=n_rows, background=s.p["sidebar"] if tinted else s.p["window"],
                  start=rng.choice([0, 8, 12, 24, 50]))
    # Beside it: a heading sometimes, then one to four lines.
    x = list_w + rng.choice([24, 32, 48, 80])
    y = top + rng.choice([16, 24, 40, 80])
    room = s.W - x - 24
    if rng.random() < 0.5:
        head = s.font(fam, fs + rng.choice([3, 6, 10]), bold=True)
        text = s.fitting(lambda: s.title(1, 3), head, room)
        if text:
            s.label(x, y + head.pt * 0.65, text, head, kind="heading")
            y += head.pt * 1.3 + rng.choice([6, 10, 16])
    line_f = s.font(fam, min(17, fs + rng.choice([0, 0, 1, 2])))
    gap = rng.choice([1.4, 1.6, 2.0, 4.0])
    said = set()
    for _ in range(rng.randint(1, 4)):
        text = s.fitting(lambda: rng.choice(QUIET_LINES) if rng.random() < 0.5 else
                         s.words(2, 7).capitalize(), line_f, room)
        if text and text not in said and y + line_f.pt * gap < s.H - 8:
            said.add(text)
            s.label(x, y + line_f.pt * 0.65, text, line_f, kind="text", h=line_f.pt * 1.3)
        y += line_f.pt * gap
    if rng.random() < 0.25 and y + ch + 24 < s.H:
        s.button_row(x, y + 12, min(room, rng.choice([120, 200, 300]) * fs / 13), reg, ch,
                     rng.choice(["bordered", "filled"]), 12)


def edges(s):
    """Header bars, selections, section heads, a table's header and panels
    filled out to the picture's edges, with text on them."""
    rng = s.rng
    fam = rng.choice(FAMILIES)
    fs = rng.randint(10, 17)
    ch, rh = metrics(fs)
    reg, bold = s.font(fam, fs), s.font(fam, fs, bold=True)
    small_bold = s.font(fam, max(10, fs - 1), bold=True)
    top = 0.0
    if rng.random() < 0.4:
        top = s.titlebar(s.W, bold, max(28, round(fs * 2)))
    # A header bar across the whole width.
    bar_h = ch + rng.choice([12, 16, 24])
    bar, on_bar = rng.choice(ACCENTS) if rng.random() < 0.6 else (
        shifted(s.p["window"], -rng.choice([14, 24, 40]) if s.theme == "light" else rng.choice([14, 24, 40])),
        s.p["text"])
    s.rect(0, top, s.W, bar_h, fill=bar)
    head = s.font(fam, fs + rng.choice([2, 4]), bold=True)
    x = rng.choice([8, 12, 16])
    text = s.fitting(lambda: s.title(1, 3), head, s.W * 0.4)
    if text:
        ink = s.label(x, top + bar_h / 2, text, head, color=on_bar, kind="heading", h=head.pt * 1.3)
        x = ink[0] + ink[2] + 24
    # Its buttons, filled a shade off the bar, the last one near the right edge.
    names = rng.sample(BUTTONS, rng.randint(1, 3))
    right = s.W - rng.choice([6, 10, 14])
    shade = shifted(bar, 22 if luminance(bar) < 0.3 else -22)
    filled = contrast(shade, on_bar) >= 3.5 and rng.random() < 0.7
    radius = rng.choice([0, 4, 6])
    for name in names:
        w = reg.width(name) + 24
        if right - w < x:
            break
        right -= w
        if filled:
            s.rect(right, top + (bar_h - ch) / 2, w, ch, fill=shade, radius=radius)
        ink = s.text(right + w / 2, top + bar_h / 2, name, reg, on_bar, anchor="mm")
        s.target(name, "button", [right, top + (bar_h - ch) / 2, w, ch], ink=ink)
        right -= rng.choice([4, 6, 8]) if filled else rng.choice([12, 20])
    top += bar_h
    # Panels: a bottom one reaching the bottom edge, sometimes an inspector
    # reaching the right edge.
    bottom = s.H
    if rng.random() < 0.6:
        ph = ch + rng.choice([12, 20])
        panel = shifted(s.p["window"], -10 if s.theme == "light" else 14) if rng.random() < 0.7 else s.p["accent"]
        on_panel = s.p["on_accent"] if panel == s.p["accent"] else s.p["text"]
        s.rect(0, s.H - ph, s.W, ph, fill=panel)
        s.label(12, s.H - ph / 2, s.fitting(lambda: "%d items" % rng.randint(2, 400) if rng.random() < 0.5 else
                                            s.title(1, 3), reg, s.W / 3) or "4 items", reg, color=on_panel,
                kind="status", h=ph - 4)
        name = rng.choice(BUTTONS)
        w = reg.width(name) + 24
        s.button(s.W - 8 - w, s.H - ph / 2 - ch / 2, name, reg, ch, "bordered" if panel != s.p["accent"] else
                 "filled", 12, fill=(shifted(panel, 30), on_panel) if panel == s.p["accent"] else None)
        bottom = s.H - ph
    side_w = 0.0
    if s.W >= 600 and rng.random() < 0.8:
        side_w = max(150.0, min(s.W * 0.3, rng.choice([180, 220, 260]) * fs / 13))
        s.rect(0, top, side_w, bottom - top, fill=s.p["sidebar"])
        edge_sections(s, side_w, top, bottom, reg, small_bold, rh)
    right_edge = s.W
    if s.W - side_w > 700 and rng.random() < 0.4:
        iw = rng.choice([200, 240, 280])
        right_edge = s.W - iw
        s.rect(right_edge, top, iw, bottom - top, fill=s.p["sidebar"])
        s.vline(right_edge, top, bottom - top, s.p["rule"])
        y = top + 16
        s.label(right_edge + 14, y + fs * 0.65, "Details", bold, kind="heading")
        y += fs * 1.3 + 12
        for _ in range(rng.randint(2, 6)):
            if y + ch * 2 > bottom:
                break
            s.label(right_edge + 14, y + fs * 0.65, rng.choice(LABELS), small_bold, color=s.p["secondary"])
            y += fs * 1.3 + 2
            value = s.fitting(lambda: s.words(1, 3), reg, iw - 28)
            if value:
                s.label(right_edge + 14, y + fs * 0.65, value, reg)
            y += fs * 1.3 + 10
    table(s, side_w, top, right_edge, bottom, reg, small_bold, rh)


def edge_sections(s, width, top, bottom, f, head, rh):
    """A sidebar whose section heads are bands across its whole width and
    whose selection runs from the picture's left edge."""
    rng = s.rng
    y = top
    band = shifted(s.p["sidebar"], -12 if s.theme == "light" else 12)
    coloured = rng.random() < 0.6
    selected = rng.randrange(0, 6)
    indent = rng.choice([10, 12, 16])
    n = 0
    while y + 2 * rh < bottom:
        band_h = head.pt * 1.3 + 8
        s.rect(0, y, width, band_h, fill=band)
        s.label(indent, y + band_h / 2, rng.choice(LABELS).upper(), head, color=s.p["text"], h=band_h - 2)
        y += band_h
        for _ in range(rng.randint(3, 7)):
            if y + rh > bottom:
                break
            text = s.fitting(lambda: s.title(1, 2), f, width - 24)
            if text is None:
                break
            color = s.p["text"]
            if n == selected:
                fill, color = rng.choice(ACCENTS) if coloured else (s.p["inactive"], s.p["text"])
                s.rect(0, y, width, rh, fill=fill)
            ink = s.text(indent, y + rh / 2, text, f, color, anchor="lm")
            s.target(text, "row", [0, y, width, rh], ink=ink)
            y += rh
            n += 1


def table(s, x0, top, x1, bottom, f, head, rh):
    """A table from x0 to x1: a header band of column titles, striped rows,
    one selected across its whole width; cells are labels."""
    rng = s.rng
    cols = rng.randint(2, 5)
    width = x1 - x0
    col_w = width / cols
    band_h = head.pt * 1.3 + 10
    band = shifted(s.p["window"], -rng.choice([10, 16, 30]) if s.theme == "light" else rng.choice([10, 16, 30]))
    s.rect(x0, top, width, band_h, fill=band)
    titles = rng.sample(LABELS, cols)
    for i, t in enumerate(titles):
        if head.width(t) < col_w - 20:
            s.label(x0 + i * col_w + 10, top + band_h / 2, t, head, h=band_h - 2)
        if i:
            s.vline(x0 + i * col_w, top + 4, band_h - 8, s.p["rule"])
    y = top + band_h
    stripe = shifted(s.p["window"], -6 if s.theme == "light" else 6)
    selected = rng.randrange(0, 8)
    fill, on_fill = rng.choice(ACCENTS) if rng.random() < 0.7 else (s.p["inactive"], s.p["text"])
    n = 0
    while y + rh <= bottom - 4:
        color = s.p["text"]
        if n == selected:
            s.rect(x0, y, width, rh, fill=fill)
            color = on_fill
        elif n % 2 and rng.random() < 0.8:
            s.rect(x0, y, width, rh, fill=stripe)
        for i in range(cols):
            text = s.fitting(lambda: s.title(1, 2) if i == 0 else rng.choice(
                ["%d KB" % rng.randint(2, 900), "Today", "Yesterday", s.words(1, 2)]), f, col_w - 20)
            if text:
                s.label(x0 + i * col_w + 10, y + rh / 2, text, f, color=color, h=rh - 2)
        y += rh
        n += 1


def faint(s):
    """Buttons, segments, toolbar items and rows filled a few grey levels off
    their surroundings, without borders, close together, each block in a
    face of its own."""
    rng = s.rng
    bg = s.p["window"]
    lighter = luminance(bg) < 0.3
    fams = rng.sample(FAMILIES, 4)
    y = 0.0
    if rng.random() < 0.6:
        fam = fams[0]
        y = s.titlebar(s.W, s.font(fam, 13, bold=True), 28)
    # A toolbar strip of faint items.
    fam = fams[0]
    fs = rng.randint(10, 17)
    ch, rh = metrics(fs)
    f = s.font(fam, fs)
    strip = shifted(bg, (4 if lighter else -4) * rng.randint(0, 2))
    s.rect(0, y, s.W, ch + 16, fill=strip)
    s.button_row(10, y + 8, s.W - 20, f, ch, "faint", rng.choice([4, 6, 8]), bg=strip)
    y += ch + 16 + 20
    # A list of rows each filled faint, beside blocks of faint controls.
    list_w = 0.0
    if s.W >= 700:
        fam = fams[1]
        fs = rng.randint(10, 17)
        ch, rh = metrics(fs)
        f = s.font(fam, fs)
        list_w = max(180.0, min(s.W * 0.32, 260 * fs / 13))
        gap = rng.choice([4, 6, 8])
        ry = y
        chosen = rng.randrange(0, 6)
        inactive = rng.random() < 0.5
        row_delta, row_radius = rng.randint(4, 14), rng.choice([0, 4, 6])
        n = 0
        while ry + rh < s.H - 12:
            text = s.fitting(lambda: s.title(1, 2), f, list_w - 40)
            if inactive:
                # The inactive selection in a plain list: only the chosen
                # row is filled.
                if n == chosen:
                    s.rect(0, ry, list_w, rh, fill=shifted(bg, (1 if lighter else -1) * rng.randint(12, 24)))
                box = [0, ry, list_w, rh]
                step = rh
            else:
                delta = row_delta + (8 if n == chosen else 0)
                s.rect(12, ry, list_w - 24, rh, fill=shifted(bg, delta if lighter else -delta), radius=row_radius)
                box = [12, ry, list_w - 24, rh]
                step = rh + gap
            if text:
                ink = s.text(box[0] + 12, ry + rh / 2, text, f, s.p["text"], anchor="lm")
                s.target(text, "row", box, ink=ink)
            ry += step
            n += 1
    x0 = list_w + 32
    room = s.W - x0 - 24
    blocks = ["segments", "buttons", "chips", "grid", "segments", "buttons"]
    rng.shuffle(blocks)
    blocks += [rng.choice(blocks) for _ in range(10)]
    for i, block in enumerate(blocks):
        fam = fams[2 + i % 2]
        fs = rng.randint(10, 17)
        ch, rh = metrics(fs)
        f = s.font(fam, fs)
        if y + ch * 2 + 40 > s.H:
            break
        if rng.random() < 0.5:
            text = s.fitting(lambda: s.title(1, 3), f, room)
            if text:
                s.label(x0, y + fs * 0.65, text, f, color=s.p["secondary"])
            y += fs * 1.3 + 8
        if block == "segments":
            names = [w.capitalize() for w in rng.sample(WORDS, rng.randint(2, 5))]
            while names and sum(f.width(t) + 32 for t in names) + 8 * len(names) > room:
                names.pop()
            if len(names) >= 2:
                s.segments(x0, y, names, f, ch, rng.choice(["joined", "apart", "apart"]), gap=rng.choice([4, 6, 8]))
            y += ch
        elif block == "buttons":
            y = s.button_row(x0, y, room, f, ch, "faint", rng.choice([4, 6, 8]), bg=bg)
        elif block == "chips":
            cx = x0
            for _ in range(8):
                text = rng.choice(WORDS).capitalize()
                w = f.width(text) + 2 * ch / 2
                if cx + w > x0 + room:
                    break
                s.rect(cx, y, w, ch, fill=faint_fill(bg, rng.randint(4, 24), rng), radius=ch / 2)
                ink = s.text(cx + w / 2, y + ch / 2, text, f, s.p["text"], anchor="mm")
                s.target(text, "button", [cx, y, w, ch], ink=ink)
                cx += w + rng.choice([4, 6, 8])
            y += ch
        else:
            gap = rng.choice([4, 6, 8])
            for _ in range(rng.randint(2, 3)):
                if y + ch > s.H - 12:
                    break
                s.button_row(x0, y, room, f, ch, "faint", gap, bg=bg)
                y += ch + gap
            y -= gap
        y += rng.choice([20, 28, 40])


def window(s):
    """A window alone, laid out as one of the other kinds."""
    layout = s.rng.choice(["one-face", "sparse", "edges", "faint"])
    s.extra["layout"] = KINDS[layout]
    LAYOUTS[layout](s)


LAYOUTS = {"one-face": one_face, "sparse": sparse, "edges": edges, "faint": faint, "window": window}


def app_screen(kind, seed, scale):
    if kind in KINDS:
        name = "a%s-%d-%dx" % (kind, seed, scale)
        if kind == "window":
            rng = random.Random("window-size-%d" % seed)
            s = new_screen(name, kind, seed, scale, size=window_size(rng))
        else:
            s = new_screen(name, kind, seed, scale)
        LAYOUTS[kind](s)
        return s
    import bar_screens
    return bar_screens.bar_screen(kind, seed, scale)


def all_kinds():
    """The kinds this script draws: its own, then those of bar_screens.py."""
    import bar_screens
    return list(KINDS) + list(bar_screens.KINDS)


def main():
    import reproducers
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dir")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=4)
    ap.add_argument("--scales", default="1,2")
    ap.add_argument("--kinds", help="the kinds to draw (default: all)")
    ap.add_argument("--reproducer", nargs="?", const="all", metavar="NAMES",
                    help="fixed pictures instead: all of them, or some of " + ", ".join(reproducers.NAMES))
    args = ap.parse_args()
    scales = [int(v) for v in args.scales.split(",") if v]
    if any(v not in (1, 2) for v in scales):
        raise SystemExit("--scales: 1 or 2 pixels per point")
    known = all_kinds()
    kinds = [k for k in args.kinds.split(",") if k] if args.kinds else known
    unknown = [k for k in kinds if k not in known]
    if unknown:
        raise SystemExit("--kinds: unknown %s (known: %s)" % (", ".join(unknown), ", ".join(known)))
    os.makedirs(args.dir, exist_ok=True)
    if args.reproducer:
        names = reproducers.NAMES if args.reproducer == "all" else [n for n in args.reproducer.split(",") if n]
        unknown = [n for n in names if n not in reproducers.NAMES]
        if unknown:
            raise SystemExit("--reproducer: unknown %s (known: all, %s)" % (", ".join(unknown),
                                                                          ", ".join(reproducers.NAMES)))
        for name in names:
            for s in reproducers.pictures(name):
                print("%s: %d targets" % (s.save(args.dir), len(s.targets)))
        return
    for kind in kinds:
        for i in range(args.count):
            for scale in scales:
                s = app_screen(kind, args.seed + i, scale)
                print("%s: %d targets" % (s.save(args.dir), len(s.targets)))


if __name__ == "__main__":
    # The kinds of bar_screens.py and the fixed pictures of reproducers.py
    # build on this module by its name: run as that module, not a copy.
    import app_screens
    app_screens.main()
